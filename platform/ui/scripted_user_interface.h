// A user interface for tests: it records every call in order and answers questions from
// a queue that the test fills beforehand. A question it has no fitting answer for throws,
// and is also kept in Faults() so that a caller swallowing the exception cannot hide it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/user_interface.h"

namespace ferrox {

class TScriptedUserInterface : public TUserInterface {
public:
  enum class TCallKind { MessageBox, InputQuery, PasswordQuery, ProcessPendingEvents,
                         BeginIndexProgress, StepIndexProgress, EndIndexProgress };

  // One recorded call; only the members of its kind are filled.
  struct TCall {
    TCallKind Kind = TCallKind::ProcessPendingEvents;
    std::string Text;     // message text, or the input or password prompt's label
    std::string Caption;  // message or prompt caption, or the index progress caption
    TMessageIcon Icon = TMessageIcon::Information;
    TMessageButtons Buttons = 0;
    std::string Initial;  // input prompt's initial text
    bool Masked = false;  // true for a password prompt
    int Percent = 0;      // StepIndexProgress
  };

  // Queues the answer to the next message box that offers a choice (more than OK).
  void AnswerMessageBox(TMessageButton answer);
  // Queues the answer to the next input prompt; std::nullopt stands for Cancel.
  void AnswerInputQuery(std::optional<std::string> answer);
  // Queues the answer to the next password prompt; std::nullopt stands for Cancel. An
  // input prompt never takes it, nor a password prompt an input answer.
  void AnswerPasswordQuery(std::optional<std::string> answer);

  const std::vector<TCall>& Calls() const { return FCalls; }
  const std::vector<std::string>& Faults() const { return FFaults; }
  std::size_t PendingAnswers() const { return FAnswers.size(); }

  // A message box with only the OK button is answered OK without using the queue.
  TMessageButton MessageBox(const std::string& text, const std::string& caption,
                            TMessageIcon icon, TMessageButtons buttons) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& label,
                                        const std::string& initial) override;
  std::optional<TSecureString> PasswordQuery(const std::string& caption,
                                             const std::string& label) override;
  void ProcessPendingEvents() override;
  void BeginIndexProgress(const std::string& caption) override;
  void StepIndexProgress(int percent) override;
  void EndIndexProgress() override;

private:
  enum class TQuestion { MessageBox, Input, Password };
  struct TAnswer {
    TQuestion For;                      // the kind of question it answers
    TMessageButton Button = mbOK;
    std::optional<std::string> Input;   // an input or a password
  };

  // The answer queued first, which must be for this kind of question; it stays queued.
  TAnswer& NextAnswer(TQuestion kind, const std::string& question);
  [[noreturn]] void Fail(const std::string& message);

  std::deque<TAnswer> FAnswers;      // answers not yet used, first one next
  std::vector<TCall> FCalls;         // every call, in order
  std::vector<std::string> FFaults;  // every question that could not be answered
};

}  // namespace ferrox
