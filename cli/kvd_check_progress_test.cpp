// kvd check of a table large enough to take over a second: its progress line shows on a
// terminal and is erased before the result, and nothing of it reaches a pipe.
#include <gtest/gtest.h>

#include <pty.h>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

// Runs kvd with a pseudo-terminal as standard error and standard output in outPath;
// transcript gets what the terminal showed. A program silent for 60 s is killed.
int RunWithTerminalStderr(const std::vector<std::string>& args, const std::string& outPath,
                          std::string& transcript) {
  std::vector<std::string> words = {kKvd};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(in, STDIN_FILENO);
    execv(kKvd.c_str(), argv.data());
    _exit(127);
  }
  if (child < 0) return -1;
  for (;;) {
    pollfd waiting = {master, POLLIN, 0};
    if (poll(&waiting, 1, 60000) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    transcript.append(buffer, size_t(got));
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KvdCheckProgressTest, ShowsOnATerminalOnlyAndLeavesTheResultAsItWas) {
  TTempFolder folder;
  const std::string db = folder.File("db.kvd");
  // 500,000 records with two indexes and a BLOB each take about 3 s to check here.
  std::string csv = "N,A,B\n";
  for (int i = 0; i < 500000; ++i) csv += std::to_string(i) + ",n" + std::to_string(i % 9973) + ",QUJD\n";
  WriteFileText(folder.File("t.csv"), csv);
  ASSERT_EQ(RunProgram(kKvd, {"create", db}, folder).ExitCode, 0);
  const TProgramRun load = RunProgram(kKvd, {"load", db, "T", "--csv", folder.File("t.csv"), "--fields",
                                             "N:Integer,A:String:10,B:Blob", "--auto-indexes"},
                                      folder);
  ASSERT_EQ(load.ExitCode, 0) << load.Err;

  const TProgramRun piped = RunProgram(kKvd, {"check", db}, folder);
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_EQ(piped.Out, "ok\n");
  EXPECT_EQ(piped.Err, "");

  std::string transcript;
  const std::string outPath = folder.File("check.out");
  EXPECT_EQ(RunWithTerminalStderr({"check", db}, outPath, transcript), 0) << transcript;
  EXPECT_EQ(ReadFileText(outPath), "ok\n");
  // Redrawn in place with the count of items checked, then erased.
  EXPECT_EQ(transcript.rfind("\rchecking \"T\" ", 0), 0u) << transcript;
  ASSERT_GE(transcript.size(), 4u);
  EXPECT_EQ(transcript.substr(transcript.size() - 4), "\r\033[K") << transcript;
}

}  // namespace
}  // namespace ferrox
