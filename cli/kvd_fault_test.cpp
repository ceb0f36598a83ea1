// Tests of kvd under faults: a put killed or refused by the disk at each of its writes (the
// system call is stopped by strace's fault injection), and what check and its repair then
// find. The built program runs on containers in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The terminal helper types an answer once echo is off, or after its timeout; a yes/no
// question keeps echo on, so the timeout is kept short.
constexpr int kUnmaskedAnswerMs = 1500;

// The system call every write of a container's part files goes through.
const std::string kWriteCall = "pwritev";

class KvdFaultTest : public ::testing::Test {
protected:
  // LeakSanitizer cannot run under strace's ptrace and fails the traced program at its
  // exit; in a sanitizer build the traced runs go without leak detection.
  static void SetUpTestSuite() {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string joined = std::string(options ? options : "") + (options ? ":" : "") + "detect_leaks=0";
    setenv("ASAN_OPTIONS", joined.c_str(), 1);
  }

  TProgramRun Kvd(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    return testing::RunProgram(kKvd, args, FFolder, input);
  }
  std::string KvdOk(const std::vector<std::string>& args) {
    const TProgramRun run = Kvd(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  }
  // kvd with its injection'th write call stopped: injection is strace's action on it,
  // "signal=KILL" (the process dies before the write) or "error=ENOSPC" (the disk is full).
  TProgramRun KvdWithFault(const std::vector<std::string>& args, const std::string& injection,
                           int call) {
    std::vector<std::string> words = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + kWriteCall,
                                      "-e", "inject=" + kWriteCall + ":" + injection + ":when=" +
                                                std::to_string(call),
                                      kKvd};
    words.insert(words.end(), args.begin(), args.end());
    return testing::RunProgram("/usr/bin/strace", words, FFolder);
  }
  // How many write calls kvd makes when nothing stops it.
  int WriteCalls(const std::vector<std::string>& args) {
    const std::string log = File("trace.log");
    std::vector<std::string> words = {"-f", "-qq", "-o", log, "-e", "trace=" + kWriteCall, kKvd};
    words.insert(words.end(), args.begin(), args.end());
    EXPECT_EQ(testing::RunProgram("/usr/bin/strace", words, FFolder).ExitCode, 0);
    const std::string text = ReadFileText(log);
    int calls = 0;
    const std::string call = kWriteCall + "(";
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
      ++calls;
    return calls;
  }
  std::string File(const std::string& name) const { return FFolder.File(name); }

  TTempFolder FFolder;
};

// Replacing a file of several pages by one of another size, in two modes: at each write
// that is cut off, the name must still hold the old content or the new, never neither, and
// check --repair leaves the container sound with that one file.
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
    int repaired = 0;  // points that left something to repair
    for (const char* injection : {"signal=KILL", "error=ENOSPC"}) {
      for (int call = 1; call <= calls; ++call) {
        WriteFileText(db, baseBytes);
        KvdWithFault({"put", db, "dir/f", File("new.bin")}, injection, call);
        const std::string where = std::string(mode) + " " + injection + " at write " + std::to_string(call);
        const TProgramRun get = Kvd({"get", db, "dir/f"});
        EXPECT_EQ(get.ExitCode, 0) << where << ": " << get.Err;
        EXPECT_TRUE(get.Out == oldContent || get.Out == newContent)
            << where << ": " << get.Out.size() << " bytes";
        // What is left is lost space and a partial file at worst, which the repair mends.
        const TProgramRun check = Kvd({"check", db});
        EXPECT_TRUE(check.ExitCode == 0 || check.ExitCode == 9) << where << ": " << check.Out;
        const TProgramRun repair = Kvd({"check", db, "--repair", "--yes"});
        EXPECT_EQ(repair.ExitCode, 0) << where << ": " << repair.Out << repair.Err;
        repaired += repair.Out != "ok\n";
        EXPECT_EQ(Kvd({"check", db}).Out, "ok\n") << where;
        EXPECT_EQ(Kvd({"files", db}).Out, "dir/\t0\ndir/f\t" + std::to_string(get.Out.size()) + "\n")
            << where;
        std::filesystem::remove(db + ".bak");
      }
    }
    EXPECT_GT(repaired, 0) << mode;
  }
}

// One put of several files (two replacing old ones, one in a folder it makes, one new at
// the top), which goes in one batch of the store, stopped at each of its writes in turn:
// every name then holds its old content or its new one (a new name nothing or its new
// content), the check finds lost space at worst, and its repair leaves a sound container.
TEST_F(KvdFaultTest, APutOfSeveralFilesStoppedAtAnyWriteLeavesEachOldOrNew) {
  const std::string db = File("many.kvd");
  const std::string base = File("base.kvd");
  struct TFile {
    const char* Name;
    std::string Old;  // empty: not in the container before the put
    std::string New;
  };
  const std::vector<TFile> files = {{"a", std::string(5000, 'a'), std::string(9000, 'A')},
                                    {"d/b", "bb", std::string(300, 'B')},
                                    {"e/f/new", "", std::string(4100, 'N')},
                                    {"top", "", "t"}};
  std::vector<std::string> put = {"put", db};
  for (const TFile& file : files) {
    WriteFileText(File(std::string("new-") + file.Name[0]), file.New);
    put.push_back(file.Name);
    put.push_back(File(std::string("new-") + file.Name[0]));
  }
  for (const char* mode : {"compact", "normal"}) {
    std::filesystem::remove(base);
    KvdOk({"create", base, "--mode", mode});
    for (const TFile& file : files)
      if (!file.Old.empty()) {
        WriteFileText(File("old"), file.Old);
        KvdOk({"put", base, file.Name, File("old")});
      }
    const std::string baseBytes = ReadFileText(base);
    WriteFileText(db, baseBytes);
    std::vector<std::string> traced = put;
    const int calls = WriteCalls(traced);
    EXPECT_GT(calls, 3) << mode;
    for (const char* injection : {"signal=KILL", "error=ENOSPC"}) {
      for (int call = 1; call <= calls; ++call) {
        WriteFileText(db, baseBytes);
        KvdWithFault(put, injection, call);
        const std::string where = std::string(mode) + " " + injection + " at write " + std::to_string(call);
        for (const TFile& file : files) {
          const TProgramRun get = Kvd({"get", db, file.Name});
          if (file.Old.empty() && get.ExitCode != 0) continue;  // not stored
          EXPECT_EQ(get.ExitCode, 0) << where << " " << file.Name << ": " << get.Err;
          EXPECT_TRUE(get.Out == file.Old || get.Out == file.New)
              << where << " " << file.Name << ": " << get.Out.size() << " bytes";
        }
        const TProgramRun check = Kvd({"check", db});
        EXPECT_TRUE(check.ExitCode == 0 || check.ExitCode == 9) << where << ": " << check.Out;
        const TProgramRun repair = Kvd({"check", db, "--repair", "--yes"});
        EXPECT_EQ(repair.ExitCode, 0) << where << ": " << repair.Out << repair.Err;
        EXPECT_EQ(Kvd({"check", db}).Out, "ok\n") << where;
        std::filesystem::remove(db + ".bak");
      }
    }
  }
}

// The system calls of one kvd run that write or flush, in order, as strace names them.
std::vector<std::string> WritesAndFlushes(const std::string& log) {
  std::vector<std::string> calls;
  const std::string text = ReadFileText(log);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    line.erase(0, line.find_first_not_of("0123456789 "));  // the process id that -f puts first
    for (const std::string& name : {kWriteCall + "(", std::string("fsync("), std::string("fdatasync(")})
      if (line.rfind(name, 0) == 0) calls.push_back(name.substr(0, name.size() - 1));
    at = end + 1;
  }
  return calls;
}

// A put is on the disk when kvd ends: a flush follows its last write. Commands that only
// read flush nothing, as a flush of a clean file still waits for the disk's cache.
TEST_F(KvdFaultTest, OnlyCommandsThatWriteFlushAndAPutFlushesAfterItsLastWrite) {
  const std::string db = File("flush.kvd");
  const std::string log = File("flush.log");
  WriteFileText(File("content"), std::string(50000, 'c'));
  KvdOk({"create", db});
  const auto traced = [&](std::vector<std::string> args) {
    std::vector<std::string> words = {"-f", "-qq", "-o", log, "-e", "trace=" + kWriteCall + ",fsync,fdatasync", kKvd};
    words.insert(words.end(), args.begin(), args.end());
    EXPECT_EQ(testing::RunProgram("/usr/bin/strace", words, FFolder).ExitCode, 0) << args[0];
    return WritesAndFlushes(log);
  };
  for (int round = 0; round < 2; ++round) {  // a new file, then its replacement
    const std::vector<std::string> put = traced({"put", db, "f", File("content")});
    ASSERT_FALSE(put.empty());
    EXPECT_EQ(put.back(), "fsync") << "round " << round;
    EXPECT_NE(std::find(put.begin(), put.end(), kWriteCall), put.end());
  }
  for (const std::vector<std::string>& readOnly :
       {std::vector<std::string>{"get", db, "f"}, {"info", db}, {"files", db}, {"check", db}})
    EXPECT_EQ(traced(readOnly), std::vector<std::string>()) << readOnly[0];
}

// Flips one byte of a page's data in a one-part container, which its checksum then refuses.
void FlipDataByte(const std::string& path, int32_t pageNo, int32_t pageSize, size_t at) {
  std::string bytes = ReadFileText(path);
  bytes[280 + size_t(pageNo) * size_t(pageSize) + 32 + at] ^= 0x5A;
  WriteFileText(path, bytes);
}

int32_t HeaderWord(const std::string& path, size_t offset) {
  const std::string bytes = ReadFileText(path);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 280 + offset;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A damaged directory page hides every file behind it; recover finds them again from their
// map pages, whole, under "lost/"; the repair in place refuses and names recover.
TEST_F(KvdFaultTest, RecoverBringsBackTheFilesOfADamagedDirectoryPage) {
  const std::string db = File("dir.kvd");
  const std::string big(70000, 'b');
  WriteFileText(File("big"), big);
  WriteFileText(File("small"), "small\n");
  KvdOk({"create", db, "--mode", "compact"});
  KvdOk({"put", db, "a/big", File("big")});
  KvdOk({"put", db, "a/b/small", File("small")});
  KvdOk({"put", db, "top", File("small")});
  FlipDataByte(db, HeaderWord(db, 40), 544, 100);  // the first directory page: folder "a"
  EXPECT_EQ(Kvd({"get", db, "top"}).ExitCode, 1);
  const TProgramRun check = Kvd({"check", db});
  EXPECT_EQ(check.ExitCode, 1);
  EXPECT_EQ(check.Out.find("page is marked used"), std::string::npos) << "no leak is known";
  const TProgramRun repair = Kvd({"check", db, "--repair", "--yes"});
  EXPECT_EQ(repair.ExitCode, 1);
  EXPECT_NE(repair.Err.find("kvd recover"), std::string::npos) << repair.Err;
  EXPECT_FALSE(std::filesystem::exists(db + ".bak"));

  const std::string out = File("out.kvd");
  const TProgramRun recover = Kvd({"recover", db, out});
  EXPECT_EQ(recover.ExitCode, 0) << recover.Err;
  EXPECT_NE(recover.Out.find("whole\tlost/folder-0/big\t70000\n"), std::string::npos) << recover.Out;
  EXPECT_NE(recover.Out.find("whole\tlost/folder-0/b/small\t6\n"), std::string::npos) << recover.Out;
  EXPECT_NE(recover.Out.find("whole\ttop\t6\n"), std::string::npos) << recover.Out;
  EXPECT_NE(recover.Out.find("3 of 3 files recovered whole"), std::string::npos) << recover.Out;
  EXPECT_EQ(Kvd({"get", out, "lost/folder-0/big"}).Out, big);
  EXPECT_EQ(Kvd({"get", out, "lost/folder-0/b/small"}).Out, "small\n");
  EXPECT_EQ(Kvd({"check", out}).Out, "ok\n");
  EXPECT_EQ(Kvd({"recover", db, out}).ExitCode, 1);  // an existing output is never replaced
}

// A file whose data page is damaged comes back up to that page, and is reported so.
TEST_F(KvdFaultTest, RecoverCopiesADamagedFileUpToItsFirstBadPage) {
  const std::string db = File("data.kvd");
  std::string content;
  for (int i = 0; i < 3 * 4064; ++i) content += char('a' + i % 26);
  WriteFileText(File("in"), content);
  KvdOk({"create", db});
  KvdOk({"put", db, "f", File("in")});
  // Normal mode: map page 5, data pages 6, 7 and 8 (directory page 4).
  FlipDataByte(db, 7, 4096, 10);
  const std::string out = File("out.kvd");
  const TProgramRun recover = Kvd({"recover", db, out});
  EXPECT_EQ(recover.ExitCode, 1);
  EXPECT_NE(recover.Out.find("partial\tf\t4064 of 12192 bytes; page 7: page checksum mismatch"),
            std::string::npos)
      << recover.Out;
  EXPECT_EQ(Kvd({"get", out, "f"}).Out, content.substr(0, 4064));
}

// Damaged free-space maps: the repair says what it will do, asks, keeps a copy and rebuilds.
TEST_F(KvdFaultTest, RepairOfTheMapsAsksFirstAndKeepsACopy) {
  const std::string db = File("maps.kvd");
  WriteFileText(File("in"), std::string(9000, 'x'));
  KvdOk({"create", db});
  KvdOk({"put", db, "f", File("in")});
  FlipDataByte(db, 1, 4096, 3);  // the PFS page
  const std::string damaged = ReadFileText(db);
  EXPECT_EQ(Kvd({"get", db, "f"}).ExitCode, 1);
  EXPECT_EQ(Kvd({"check", db}).ExitCode, 1);

  const TProgramRun noTerminal = Kvd({"check", db, "--repair"});
  EXPECT_EQ(noTerminal.ExitCode, 2) << noTerminal.Err;
  EXPECT_NE(noTerminal.Err.find("--yes"), std::string::npos) << noTerminal.Err;
  const testing::TTerminalRun declined =
      testing::RunProgramOnTerminal(kKvd, {"check", db, "--repair"}, FFolder, "]? ", "no",
                                    "/dev/null", kUnmaskedAnswerMs);
  EXPECT_EQ(declined.Run.ExitCode, 1) << declined.Transcript;
  EXPECT_NE(declined.Run.Out.find("rebuild the free-space maps"), std::string::npos) << declined.Run.Out;
  EXPECT_NE(declined.Run.Out.find("nothing was changed"), std::string::npos) << declined.Run.Out;
  EXPECT_TRUE(ReadFileText(db) == damaged);
  EXPECT_FALSE(std::filesystem::exists(db + ".bak"));

  const testing::TTerminalRun accepted =
      testing::RunProgramOnTerminal(kKvd, {"check", db, "--repair"}, FFolder, "]? ", "yes",
                                    "/dev/null", kUnmaskedAnswerMs);
  EXPECT_EQ(accepted.Run.ExitCode, 0) << accepted.Transcript << accepted.Run.Out << accepted.Run.Err;
  EXPECT_TRUE(ReadFileText(db + ".bak") == damaged);
  EXPECT_EQ(Kvd({"check", db}).Out, "ok\n");
  EXPECT_EQ(Kvd({"get", db, "f"}).Out, std::string(9000, 'x'));
  // A second repair would replace the copy: it refuses instead.
  FlipDataByte(db, 1, 4096, 3);
  EXPECT_EQ(Kvd({"check", db, "--repair", "--yes"}).ExitCode, 1);
}

// A password typed as an argument is never repeated in the usage error about it.
TEST_F(KvdFaultTest, APasswordGivenAsAnArgumentIsNotEchoed) {
  const std::string db = File("echo.kvd");
  KvdOk({"create", db});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", db, "--password", "hunter2"},
        std::vector<std::string>{"check", "--password=hunter2", db},
        std::vector<std::string>{"files", db, "-p", "hunter2"},
        std::vector<std::string>{"get", db, "x", "--pass", "hunter2"}}) {
    const TProgramRun run = Kvd(args);
    EXPECT_EQ(run.ExitCode, 2) << args[0];
    EXPECT_EQ(run.Err.find("hunter2"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("--password-file"), std::string::npos) << run.Err;
  }
  // Other usage errors still say what was wrong.
  EXPECT_NE(Kvd({"info", db, "--bogus"}).Err.find("--bogus"), std::string::npos);
}

}  // namespace
}  // namespace ferrox
