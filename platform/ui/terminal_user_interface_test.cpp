// The terminal user interface on a pseudo-terminal (answers, passwords without echo,
// end of input) and its refusal to ask when the input is no terminal.
#include "platform/ui/terminal_user_interface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <sys/wait.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// A pseudo-terminal: the test types into Master, the interface reads from Slave.
class PseudoTerminal {
public:
  PseudoTerminal() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
    FSlave = open(ptsname(FMaster), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (FSlave >= 0) close(FSlave);
    if (FMaster >= 0) close(FMaster);
  }
  bool Open() const { return FMaster >= 0 && FSlave >= 0; }
  int Slave() const { return FSlave; }

  void Type(const std::string& keys) const {
    ASSERT_EQ(write(FMaster, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Everything the terminal has echoed so far.
  std::string Echoed() const {
    std::string echoed;
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    char buffer[256];
    ssize_t got;
    while ((got = read(FMaster, buffer, sizeof buffer)) > 0) echoed.append(buffer, got);
    return echoed;
  }

  bool EchoIsOn() const {
    termios settings{};
    tcgetattr(FSlave, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

private:
  int FMaster = -1;
  int FSlave = -1;
};

// Collects what the interface writes.
class CapturedOutput {
public:
  CapturedOutput() : FStream(open_memstream(&FBuffer, &FSize)) {}
  ~CapturedOutput() {
    std::fclose(FStream);
    std::free(FBuffer);
  }
  std::FILE* Stream() { return FStream; }
  std::string Text() {
    std::fflush(FStream);
    return std::string(FBuffer, FSize);
  }

private:
  char* FBuffer = nullptr;
  std::size_t FSize = 0;
  std::FILE* FStream;
};

TEST(TerminalUserInterfaceTest, RefusesToAskWithoutATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "y\n", 2), 2);
  CapturedOutput output;
  TTerminalUserInterface ui(pipeEnds[0], output.Stream());
  try {
    ui.MessageBox("Overwrite?", "Confirm", TMessageIcon::Question, mbYes | mbNo);
    FAIL() << "a question without a terminal was answered";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("not a terminal"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ui.InputQuery("Name", "Enter name: ", ""), Exception);
  EXPECT_THROW(ui.PasswordQuery("Password for \"a\"", "Enter password: "), Exception);
  // A message with nothing to choose needs no terminal.
  EXPECT_EQ(ui.MessageBox("Cannot flush changes.", "Error", TMessageIcon::Error, mbOK), mbOK);
  EXPECT_EQ(output.Text(), "Error: Error\nCannot flush changes.\n");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(TerminalUserInterfaceTest, ControlCharactersNeverReachTheTerminal) {
  CapturedOutput output;
  TTerminalUserInterface ui(-1, output.Stream());
  // A table name with an escape sequence and a C1 control; a message with CR line breaks.
  ui.MessageBox("Table \"a\x1B]0;x\x07\xC2\x9B" "b\" exists.\rExit?\r\nDone", "T\tab",
                TMessageIcon::Warning, mbOK);
  EXPECT_EQ(output.Text(), "Warning: T\tab\nTable \"a?]0;x??b\" exists.\nExit?\nDone\n");
}

TEST(TerminalUserInterfaceTest, ReadsAnswersFromTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Open());
  CapturedOutput output;
  TTerminalUserInterface ui(terminal.Slave(), output.Stream());

  terminal.Type("maybe\nA\n");  // not an answer, then the first letter of All
  EXPECT_EQ(ui.MessageBox("Table \"T\" already exists. Do you want to overwrite it?", "Confirm",
                          TMessageIcon::Question, mbYes | mbNo | mbAll),
            mbAll);
  EXPECT_EQ(output.Text(),
            "Question: Confirm\nTable \"T\" already exists. Do you want to overwrite it?\n"
            "[Yes/No/All]? [Yes/No/All]? ");

  terminal.Type("no\n");
  EXPECT_EQ(ui.MessageBox("Exit?", "Confirm", TMessageIcon::Question, mbYes | mbNo), mbNo);

  terminal.Type("abc\n\n");
  EXPECT_EQ(ui.InputQuery("Name", "Enter name: ", "old"), "abc");
  EXPECT_EQ(ui.InputQuery("Name", "Enter name: ", "old"), "old");  // Enter keeps it
  EXPECT_NE(terminal.Echoed().find("abc"), std::string::npos);  // plain input is echoed

  // End of input (Ctrl-D) cancels a prompt and answers a question with its safest button.
  terminal.Type("\x04");
  EXPECT_EQ(ui.InputQuery("Name", "Enter name: ", ""), std::nullopt);
  terminal.Type("\x04");
  EXPECT_EQ(ui.MessageBox("Overwrite?", "Confirm", TMessageIcon::Question, mbYes | mbNo | mbAll),
            mbNo);
}

// The password prompt: nothing typed is echoed, the echo is on again afterwards, Enter
// alone is an empty answer and end of input is Cancel.
TEST(TerminalUserInterfaceTest, PasswordInputIsNotEchoed) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Open());
  ASSERT_TRUE(terminal.EchoIsOn());
  CapturedOutput output;
  TTerminalUserInterface ui(terminal.Slave(), output.Stream());
  auto ask = [&ui]() -> std::optional<std::string> {
    std::optional<TSecureString> answer = ui.PasswordQuery("Password for \"t\"", "Enter password: ");
    if (!answer) return std::nullopt;
    return std::string(answer->View());
  };

  std::optional<std::string> answer;
  std::thread asker([&] { answer = ask(); });
  // Type only once the interface has switched the echo off.
  for (int i = 0; i < 10000 && terminal.EchoIsOn(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(terminal.EchoIsOn());
  terminal.Type("s3cret\n");
  asker.join();

  EXPECT_EQ(answer, "s3cret");
  EXPECT_EQ(terminal.Echoed().find("s3cret"), std::string::npos);
  EXPECT_TRUE(terminal.EchoIsOn());  // restored afterwards
  EXPECT_EQ(output.Text(), "Password for \"t\"\nEnter password: \n");

  terminal.Type("\n\x04");
  EXPECT_EQ(ask(), "");
  EXPECT_EQ(ask(), std::nullopt);
}

// Ctrl-C (or a kill) at the password prompt ends the program with the terminal's echo on
// again. The prompt runs in a child process, which the signal ends as it would end kvd.
TEST(TerminalUserInterfaceTest, EchoComesBackWhenASignalEndsThePrompt) {
  for (int signal : {SIGINT, SIGTERM}) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    ASSERT_TRUE(terminal.EchoIsOn());
    const pid_t child = fork();
    if (child == 0) {
      TTerminalUserInterface ui(terminal.Slave(), stderr);
      ui.PasswordQuery("Password for \"t\"", "Enter password: ");
      _exit(0);
    }
    for (int i = 0; i < 10000 && terminal.EchoIsOn(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(terminal.EchoIsOn()) << "the prompt never switched the echo off";
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
    EXPECT_TRUE(terminal.EchoIsOn()) << "signal " << signal;
  }
}

}  // namespace
}  // namespace ferrox
