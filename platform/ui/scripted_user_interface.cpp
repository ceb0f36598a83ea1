// The scripted user interface: records calls and hands out the queued answers in order.
#include "platform/ui/scripted_user_interface.h"

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Stands in for a user: calls are recorded in FCalls, and questions take their answers from
// FAnswers. A question first records itself, then looks at the front answer through NextAnswer,
// and removes it only once it fits. All kinds of question share one queue, so a test must queue
// answers in the order in which the questions will be asked. A question without a fitting answer
// ends in Fail, which throws and leaves the queue as it was.
std::string ButtonName(TMessageButton button) {
  switch (button) {
    case mbOK: return "OK";
    case mbYes: return "Yes";
    case mbNo: return "No";
    case mbAll: return "All";
    case mbCancel: return "Cancel";
  }
  return "?";
}

// The other members keep their defaults, and the caller fills in those that belong to the kind.
TScriptedUserInterface::TCall CallOfKind(TScriptedUserInterface::TCallKind kind) {
  TScriptedUserInterface::TCall call;
  call.Kind = kind;
  return call;
}

}  // namespace

void TScriptedUserInterface::AnswerMessageBox(TMessageButton answer) {
  FAnswers.push_back(TAnswer{TQuestion::MessageBox, answer, std::nullopt});
}

void TScriptedUserInterface::AnswerInputQuery(std::optional<std::string> answer) {
  // The button is only a filler, since InputQuery reads Input alone.
  FAnswers.push_back(TAnswer{TQuestion::Input, mbOK, std::move(answer)});
}

void TScriptedUserInterface::AnswerPasswordQuery(std::optional<std::string> answer) {
  FAnswers.push_back(TAnswer{TQuestion::Password, mbOK, std::move(answer)});
}

TMessageButton TScriptedUserInterface::MessageBox(const std::string& text,
                                                  const std::string& caption, TMessageIcon icon,
                                                  TMessageButtons buttons) {
  TCall call = CallOfKind(TCallKind::MessageBox);
  call.Text = text;
  call.Caption = caption;
  call.Icon = icon;
  call.Buttons = buttons;
  // Recorded before an answer is sought, so a question that fails still appears in Calls().
  FCalls.push_back(call);
  // With no choice to make, the queue is left untouched, even if an answer is waiting.
  if (buttons == mbOK || buttons == 0) return mbOK;
  const std::string question = "message box \"" + text + "\"";
  TMessageButton answer = NextAnswer(TQuestion::MessageBox, question).Button;
  // Buttons are bits in a set: mbAll against mbYes | mbNo leaves 0 and is a fault. Fail throws
  // before the pop below, so the unfit answer stays queued.
  if ((buttons & answer) == 0) {
    Fail("Scripted user interface: the queued answer " + ButtonName(answer) +
         " is not a button of the " + question);
  }
  FAnswers.pop_front();
  return answer;
}

std::optional<std::string> TScriptedUserInterface::InputQuery(const std::string& caption,
                                                              const std::string& label,
                                                              const std::string& initial) {
  TCall call = CallOfKind(TCallKind::InputQuery);
  call.Text = label;
  call.Caption = caption;
  call.Initial = initial;
  FCalls.push_back(call);
  // The text is moved out before the pop, because NextAnswer returns a reference into the queue
  // that pop_front invalidates.
  std::optional<std::string> answer =
      std::move(NextAnswer(TQuestion::Input, "input prompt \"" + caption + "\"").Input);
  FAnswers.pop_front();
  return answer;
}

std::optional<TSecureString> TScriptedUserInterface::PasswordQuery(const std::string& caption,
                                                                   const std::string& label) {
  TCall call = CallOfKind(TCallKind::PasswordQuery);
  call.Text = label;
  call.Caption = caption;
  call.Masked = true;
  FCalls.push_back(call);
  TAnswer& queued = NextAnswer(TQuestion::Password, "password prompt \"" + caption + "\"");
  std::optional<TSecureString> answer;
  // Without a queued text the result stays std::nullopt, which is how Cancel reaches the caller.
  // The secure string must be built before the entry is popped.
  if (queued.Input) answer.emplace(*queued.Input);
  FAnswers.pop_front();
  return answer;
}

void TScriptedUserInterface::ProcessPendingEvents() {
  FCalls.push_back(CallOfKind(TCallKind::ProcessPendingEvents));
}

void TScriptedUserInterface::BeginIndexProgress(const std::string& caption) {
  TCall call = CallOfKind(TCallKind::BeginIndexProgress);
  call.Caption = caption;
  FCalls.push_back(call);
}

void TScriptedUserInterface::StepIndexProgress(int percent) {
  TCall call = CallOfKind(TCallKind::StepIndexProgress);
  call.Percent = percent;
  FCalls.push_back(call);
}

void TScriptedUserInterface::EndIndexProgress() {
  FCalls.push_back(CallOfKind(TCallKind::EndIndexProgress));
}

// Only the front entry is considered. A fitting answer further back is not searched for, so
// questions asked out of order are reported.
TScriptedUserInterface::TAnswer& TScriptedUserInterface::NextAnswer(TQuestion kind,
                                                                    const std::string& question) {
  // Fail does not return, so front() below is not reached with an empty queue.
  if (FAnswers.empty()) Fail("Scripted user interface: no answer queued for the " + question);
  const TQuestion queued = FAnswers.front().For;
  if (queued != kind) {
    const char* queuedName = queued == TQuestion::MessageBox ? "a message box"
                             : queued == TQuestion::Password ? "a password prompt"
                                                             : "an input prompt";
    Fail(std::string("Scripted user interface: ") + queuedName +
         " answer is queued, but asked the " + question);
  }
  return FAnswers.front();
}

// The message is stored before the throw, so it is in Faults() even when a caller catches the
// exception.
void TScriptedUserInterface::Fail(const std::string& message) {
  FFaults.push_back(message);
  throw Exception(message);
}

}  // namespace ferrox
