// Tests of kvd under faults: a put killed or refused by the disk at each of its writes (the
// system call is stopped by strace's fault injection), and what check and its repair then
// find. The built program runs on containers in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using testing::ReadFileText;
using testing::TProgramRun;
using testing::WriteFileText;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

class KvdFaultTest : public ::testing::Test {
protected:
  TProgramRun Kvd(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    return testing::RunProgram(kKvd, args, FFolder, input);
  }
  std::string KvdOk(const std::vector<std::string>& args) {
    const TProgramRun run = Kvd(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  }
  // kvd with its injection'th pwrite64 call stopped: injection is strace's action on it,
  // "signal=KILL" (the process dies before the write) or "error=ENOSPC" (the disk is full).
  TProgramRun KvdWithFault(const std::vector<std::string>& args, const std::string& injection,
                           int call) {
    std::vector<std::string> words = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                      "-e", "inject=pwrite64:" + injection + ":when=" +
                                                std::to_string(call),
                                      kKvd};
    words.insert(words.end(), args.begin(), args.end());
    return testing::RunProgram("/usr/bin/strace", words, FFolder);
  }
  // How many pwrite64 calls kvd makes when nothing stops it.
  int WriteCalls(const std::vector<std::string>& args) {
    const std::string log = File("trace.log");
    std::vector<std::string> words = {"-f", "-qq", "-o", log, "-e", "trace=pwrite64", kKvd};
    words.insert(words.end(), args.begin(), args.end());
    EXPECT_EQ(testing::RunProgram("/usr/bin/strace", words, FFolder).ExitCode, 0);
    const std::string text = ReadFileText(log);
    int calls = 0;
    for (size_t at = text.find("pwrite64("); at != std::string::npos; at = text.find("pwrite64(", at + 1))
      ++calls;
    return calls;
  }
  std::string File(const std::string& name) const { return FFolder.File(name); }

  TTempFolder FFolder;
};

// Replacing a file of several pages by one of another size, in every mode: at each write
// that is cut off, the name must still hold the old content or the new, never neither.
TEST_F(KvdFaultTest, APutStoppedAtAnyWriteLeavesTheOldOrTheNewContent) {
  const std::string db = File("replace.kvd");
  const std::string base = File("base.kvd");
  const std::string oldContent(5000, 'o');
  const std::string newContent(1200, 'n');
  WriteFileText(File("old.bin"), oldContent);
  WriteFileText(File("new.bin"), newContent);
  for (const char* mode : {"compact", "normal"}) {
    std::filesystem::remove(base);
    KvdOk({"create", base, "--mode", mode});
    KvdOk({"put", base, "dir/f", File("old.bin")});
    const std::string baseBytes = ReadFileText(base);
    WriteFileText(db, baseBytes);
    const int calls = WriteCalls({"put", db, "dir/f", File("new.bin")});
    EXPECT_GT(calls, 5) << mode;
    for (const char* injection : {"signal=KILL", "error=ENOSPC"}) {
      for (int call = 1; call <= calls; ++call) {
        WriteFileText(db, baseBytes);
        KvdWithFault({"put", db, "dir/f", File("new.bin")}, injection, call);
        const TProgramRun get = Kvd({"get", db, "dir/f"});
        EXPECT_EQ(get.ExitCode, 0) << mode << " " << injection << " at write " << call << ": " << get.Err;
        EXPECT_TRUE(get.Out == oldContent || get.Out == newContent)
            << mode << " " << injection << " at write " << call << ": " << get.Out.size() << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace ferrox
