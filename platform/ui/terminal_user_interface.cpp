// The terminal user interface: messages and prompts written to a stream, answers read line
// by line from a terminal, passwords with the terminal's echo switched off.
#include "platform/ui/terminal_user_interface.h"

#include <termios.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <cstdint>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

const char* IconTitle(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Information: return "Information";
    case TMessageIcon::Warning: return "Warning";
    case TMessageIcon::Error: return "Error";
    case TMessageIcon::Question: return "Question";
  }
  return "";
}

struct TButtonWord {
  TMessageButton Button;
  const char* Word;  // what is shown; its first letter is accepted too
};

const TButtonWord kButtonWords[] = {
    {mbYes, "Yes"}, {mbNo, "No"}, {mbAll, "All"}, {mbOK, "OK"}, {mbCancel, "Cancel"}};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Text as it may go to a terminal: names inside messages come from files and foreign
// databases, so control characters (escape sequences) are shown as "?"; a lone CR, which
// messages use as a line break, becomes a line break.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    const bool c1Control = c == 0xC2 && i + 1 < text.size() &&
                           static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                           static_cast<uint8_t>(text[i + 1]) <= 0x9F;
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') out.push_back('\n');
    } else if (c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back('?');
    } else if (c1Control) {
      out.push_back('?');
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The button the typed answer names among those offered, or 0.
TMessageButtons ButtonForAnswer(const std::string& answer, TMessageButtons buttons) {
  const std::string typed = Lowered(answer);
  for (const TButtonWord& word : kButtonWords) {
    if ((buttons & word.Button) == 0) continue;
    const std::string name = Lowered(word.Word);
    if (typed == name || typed == name.substr(0, 1)) return word.Button;
  }
  return 0;
}

// What end of input answers: the most cautious button offered.
TMessageButton AnswerAtEndOfInput(TMessageButtons buttons) {
  if ((buttons & mbCancel) != 0) return mbCancel;
  if ((buttons & mbNo) != 0) return mbNo;
  return mbOK;
}

// The signals that end a program at a prompt (Ctrl-C, Ctrl-\\, a kill, a closed terminal).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the signal handler restores: set only while echo is off. Plain globals, since a
// handler may touch nothing else; one prompt at a time is ever open.
int gEchoFd = -1;
termios gEchoSaved{};
struct sigaction gFormerActions[std::size(kEndingSignals)];

// Puts the echo back, then lets the signal do what it did before the prompt (end the
// program, or run the program's own handler): the signal is raised again under the
// former action once this handler returns.
void RestoreEchoOnSignal(int signal) {
  if (gEchoFd >= 0) tcsetattr(gEchoFd, TCSANOW, &gEchoSaved);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == signal) sigaction(signal, &gFormerActions[i], nullptr);
  raise(signal);
}

// Switches the terminal's echo off while it lives, and back on when it ends or when a
// signal ends the program first: a terminal must never be left without echo.
class TEchoOff {
public:
  explicit TEchoOff(int fd) : FFd(fd) {
    FActive = tcgetattr(fd, &FSaved) == 0;
    if (!FActive) return;
    gEchoSaved = FSaved;
    gEchoFd = fd;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoOnSignal;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      sigaction(kEndingSignals[i], &restore, &gFormerActions[i]);
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &quiet);
  }
  ~TEchoOff() {
    if (!FActive) return;
    tcsetattr(FFd, TCSANOW, &FSaved);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      sigaction(kEndingSignals[i], &gFormerActions[i], nullptr);
    gEchoFd = -1;
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

private:
  int FFd;
  bool FActive;
  termios FSaved{};
};

}  // namespace

TTerminalUserInterface::TTerminalUserInterface(int input, std::FILE* output)
    : FInput(input), FOutput(output) {}

TTerminalUserInterface::TTerminalUserInterface() : TTerminalUserInterface(STDIN_FILENO, stderr) {}

TMessageButton TTerminalUserInterface::MessageBox(const std::string& text,
                                                  const std::string& caption, TMessageIcon icon,
                                                  TMessageButtons buttons) {
  if (buttons == 0) buttons = mbOK;
  if (buttons != mbOK) RequireTerminal(text);
  std::fprintf(FOutput, "%s: %s\n%s\n", IconTitle(icon), Printable(caption).c_str(),
               Printable(text).c_str());
  if (buttons == mbOK) {
    std::fflush(FOutput);
    return mbOK;
  }
  std::string choices;
  for (const TButtonWord& word : kButtonWords) {
    if ((buttons & word.Button) == 0) continue;
    if (!choices.empty()) choices += "/";
    choices += word.Word;
  }
  for (;;) {
    std::fprintf(FOutput, "[%s]? ", choices.c_str());
    std::fflush(FOutput);
    std::optional<TLine> line = ReadLine(false);
    if (!line) return AnswerAtEndOfInput(buttons);
    TMessageButtons answer = ButtonForAnswer(std::string(line->begin(), line->end()), buttons);
    if (answer != 0) return static_cast<TMessageButton>(answer);
  }
}

std::optional<std::string> TTerminalUserInterface::InputQuery(const std::string& caption,
                                                              const std::string& label,
                                                              const std::string& initial) {
  RequireTerminal(caption);
  WritePrompt(caption, label);
  if (!initial.empty()) std::fprintf(FOutput, "[%s] ", Printable(initial).c_str());
  std::fflush(FOutput);
  std::optional<TLine> line = ReadLine(false);
  if (!line) return std::nullopt;
  // An empty line keeps the initial text, as pressing Enter in an input box would.
  if (line->empty()) return initial;
  return std::string(line->begin(), line->end());
}

std::optional<TSecureString> TTerminalUserInterface::PasswordQuery(const std::string& caption,
                                                                   const std::string& label) {
  RequireTerminal(caption);
  WritePrompt(caption, label);
  std::fflush(FOutput);
  std::optional<TLine> line = ReadLine(true);
  std::fputc('\n', FOutput);
  std::fflush(FOutput);
  if (!line) return std::nullopt;
  return TSecureString(std::string_view(line->data(), line->size()));
}

void TTerminalUserInterface::WritePrompt(const std::string& caption, const std::string& label) {
  std::fprintf(FOutput, "%s\n%s", Printable(caption).c_str(), Printable(label).c_str());
}

void TTerminalUserInterface::ProcessPendingEvents() { std::fflush(FOutput); }

void TTerminalUserInterface::BeginIndexProgress(const std::string& caption) {
  FProgressCaption = caption;
  StepIndexProgress(0);
}

// Progress is drawn on one line, and only on a terminal: a log file gets none of it.
void TTerminalUserInterface::StepIndexProgress(int percent) {
  if (!isatty(fileno(FOutput))) return;
  std::fprintf(FOutput, "\rBuilding indexes... %s %3d%%", Printable(FProgressCaption).c_str(),
               percent);
  std::fflush(FOutput);
}

void TTerminalUserInterface::EndIndexProgress() {
  if (isatty(fileno(FOutput))) std::fputc('\n', FOutput);
  std::fflush(FOutput);
  FProgressCaption.clear();
}

void TTerminalUserInterface::RequireTerminal(const std::string& question) const {
  if (!isatty(FInput)) {
    throw Exception("Cannot ask \"" + question +
                    "\": standard input is not a terminal, so there is no one to answer");
  }
}

// One line without its line break; std::nullopt at the end of input before any character.
std::optional<TTerminalUserInterface::TLine> TTerminalUserInterface::ReadLine(bool masked) {
  std::optional<TEchoOff> echoOff;
  if (masked) echoOff.emplace(FInput);
  TLine line;
  line.reserve(256);  // fewer reallocations; each released block is wiped all the same
  for (;;) {
    char c;
    ssize_t got = read(FInput, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    if (c != '\r') line.push_back(c);
  }
}

}  // namespace ferrox
