// ferrox-cli export of an encrypted table asked on its terminal, as a user types: a wrong
// password, "y" to the retry question, then the right one; nothing typed is echoed.
#include <gtest/gtest.h>

#include <pty.h>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kFerroxCli = FERROX_BINARY_DIR "/cli/ferrox-cli";
const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

// Runs ferrox-cli with a pseudo-terminal as its standard input and error (where the
// terminal user interface asks) and standard output in logPath. Each answer is typed once
// its prompt shows after the previous answer, the echo being off when a prompt masks it.
// A program silent for 20 s is killed. Returns the exit code and fills transcript.
int RunOnTerminal(const std::vector<std::string>& args, const std::string& logPath,
                  const std::vector<TTerminalAnswer>& answers, std::string& transcript) {
  std::vector<std::string> words = {kFerroxCli};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0) _exit(127);
    dup2(log, STDOUT_FILENO);
    execv(kFerroxCli.c_str(), argv.data());
    _exit(127);
  }
  if (child < 0) return -1;
  size_t answered = 0;
  size_t searchFrom = 0;
  for (;;) {
    pollfd waiting = {master, POLLIN, 0};
    if (poll(&waiting, 1, 20000) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    transcript.append(buffer, size_t(got));
    if (answered == answers.size()) continue;
    const size_t at = transcript.find(answers[answered].Prompt, searchFrom);
    if (at == std::string::npos) continue;
    if (answers[answered].Prompt == "Enter password: ") WaitForEchoOff(master, 20000);
    const std::string line = answers[answered].Typed + "\n";
    if (write(master, line.data(), line.size()) != ssize_t(line.size())) break;
    searchFrom = at + answers[answered].Prompt.size();
    ++answered;
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FerroxCliPasswordTest, AWrongTablePasswordIsAskedAgainOnTheTerminal) {
  TTempFolder folder;
  const std::string db = folder.File("t.kvd");
  WriteFileText(folder.File("rows.csv"), "OWNER,AMOUNT\nAnna,12\nBert,7\nChlo\xC3\xA9,30\n");
  WriteFileText(folder.File("table.pw"), "right one\n");
  ASSERT_EQ(RunProgram(kKvd, {"create", db}, folder).ExitCode, 0);
  const TProgramRun load = RunProgram(kKvd, {"load", db, "accounts", "--csv", folder.File("rows.csv"),
                                             "--fields", "OWNER:String:20,AMOUNT:Integer", "--encrypt",
                                             "--table-password-file", folder.File("table.pw")},
                                      folder);
  ASSERT_EQ(load.ExitCode, 0) << load.Err;
  std::filesystem::create_directory(folder.File("out"));

  std::string transcript;
  const int exitCode = RunOnTerminal({"export", db, folder.File("out") + "/", "accounts"},
                                     folder.File("export.log"),
                                     {{"Enter password: ", "wrong"},
                                      {"Invalid password. Do you want to try again?", "y"},
                                      {"Enter password: ", "right one"}},
                                     transcript);
  EXPECT_EQ(exitCode, 0) << transcript;
  EXPECT_NE(transcript.find("Table \"accounts\" authentification"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("wrong"), std::string::npos) << "echoed: " << transcript;
  EXPECT_EQ(transcript.find("right one"), std::string::npos) << "echoed: " << transcript;
  const std::string log = ReadFileText(folder.File("export.log"));
  EXPECT_NE(log.find("Table \"accounts\" exported sucessfully. \r\n"
                     "Record count in source KorvTable table: 3\r\n"
                     "Record count in destination BDE table: 3\r\n"),
            std::string::npos)
      << log;
  const TProgramRun dump = RunProgram(kFerroxCli, {"dump", folder.File("out") + "/", "accounts"}, folder);
  EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_NE(dump.Out.find("Chloé"), std::string::npos) << dump.Out;
}

}  // namespace
}  // namespace ferrox
