// Tests of the kvd program: the built binary is run on containers in a temporary folder,
// and what it stores is checked against the bytes of the container file, read by hand.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/testing/program_run.h"
#include "platform/os/os_file.h"

namespace ferrox {
namespace {

using testing::ReadFileText;
using testing::TProgramRun;
using testing::WriteFileText;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

// A one-part container file starts with the 280-byte part header; page 0 follows.
constexpr size_t kPartHeader = 280;

int32_t HeaderField(const std::string& file, size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + kPartHeader + offset;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = char(generator() & 0xFF);
  return bytes;
}

// Byte-for-byte equality that reports the first difference rather than both contents.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, first difference at byte " << (a - actual.begin());
}

class KvdTest : public ::testing::Test {
protected:
  TProgramRun Kvd(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    return testing::RunProgram(kKvd, args, FFolder, input);
  }
  // Runs kvd and expects success with nothing on standard error.
  std::string KvdOk(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    const TProgramRun run = Kvd(args, input);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    return run.Out;
  }
  std::string File(const std::string& name) const { return FFolder.File(name); }
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    WriteFileText(File(name), bytes);
    return File(name);
  }

  TTempFolder FFolder;
};

// --- round trips in every geometry ---------------------------------------------------------

struct TMode {
  const char* Name;
  int32_t PageSize;
  int32_t PagesPerExtent;
};

class KvdModeTest : public KvdTest, public ::testing::WithParamInterface<TMode> {};

TEST_P(KvdModeTest, FilesGoInAndComeOutByteForByte) {
  const TMode mode = GetParam();
  const std::string db = File("db.kvd");
  KvdOk({"create", db, "--mode", mode.Name});

  const std::string notes = "first line\nsecond line\n";
  const std::string blob = RandomBytes(100 * 1024, 7);
  const std::string piped = "came through standard input\n" + RandomBytes(5000, 8);
  const std::string deep = "three folders down";
  KvdOk({"put", db, "notes.txt", MakeFile("notes.in", notes)});
  KvdOk({"put", db, "data/blob.bin", MakeFile("blob.in", blob)});
  KvdOk({"put", db, "from-stdin.bin"}, MakeFile("piped.in", piped));
  KvdOk({"put", db, "a/b\\c/deep.txt", MakeFile("deep.in", deep)});
  KvdOk({"put", db, "empty.txt"}, MakeFile("empty.in", ""));

  EXPECT_EQ(KvdOk({"files", db}),
            "a/\t0\n"
            "a/b/\t0\n"
            "a/b/c/\t0\n"
            "a/b/c/deep.txt\t18\n"
            "data/\t0\n"
            "data/blob.bin\t102400\n"
            "empty.txt\t0\n"
            "from-stdin.bin\t" +
                std::to_string(piped.size()) +
                "\n"
                "notes.txt\t" +
                std::to_string(notes.size()) + "\n");
  EXPECT_EQ(KvdOk({"get", db, "notes.txt"}), notes);
  EXPECT_TRUE(SameBytes(KvdOk({"get", db, "data/blob.bin"}), blob));
  EXPECT_TRUE(SameBytes(KvdOk({"get", db, "from-stdin.bin"}), piped));
  EXPECT_EQ(KvdOk({"get", db, "a/b/c/deep.txt"}), deep);
  EXPECT_EQ(KvdOk({"get", db, "empty.txt"}), "");

  // Storing under an existing name replaces the file.
  const std::string shorter = "replaced";
  KvdOk({"put", db, "data/blob.bin", MakeFile("short.in", shorter)});
  EXPECT_EQ(KvdOk({"get", db, "data/blob.bin"}), shorter);

  KvdOk({"rm", db, "notes.txt"});
  KvdOk({"rm", db, "a/b/c/deep.txt"});
  KvdOk({"rm", db, "a/b/c"});
  EXPECT_EQ(KvdOk({"files", db}),
            "a/\t0\n"
            "a/b/\t0\n"
            "data/\t0\n"
            "data/blob.bin\t8\n"
            "empty.txt\t0\n"
            "from-stdin.bin\t" +
                std::to_string(piped.size()) + "\n");
  const TProgramRun removed = Kvd({"get", db, "notes.txt"});
  EXPECT_EQ(removed.ExitCode, 1);
  EXPECT_EQ(removed.Out, "");
  EXPECT_EQ(removed.Err, "kvd: no file \"notes.txt\" in " + db + "\n");

  const TProgramRun check = Kvd({"check", db});
  EXPECT_EQ(check.ExitCode, 0) << check.Out;
  EXPECT_EQ(check.Out, "ok\n");
}

// Every value `kvd info` prints is compared with the header bytes of the file.
TEST_P(KvdModeTest, InfoShowsTheStoredHeader) {
  const TMode mode = GetParam();
  const std::string db = File("db.kvd");
  KvdOk({"create", db, "--mode", mode.Name});
  KvdOk({"put", db, "x/y.bin", MakeFile("y.in", RandomBytes(20000, 3))});

  const std::string file = ReadFileText(db);
  ASSERT_GT(file.size(), kPartHeader + 256);
  EXPECT_EQ(file.substr(kPartHeader, 8), "CFRSTORE");
  EXPECT_EQ(HeaderField(file, 16), mode.PageSize);
  EXPECT_EQ(HeaderField(file, 20), mode.PagesPerExtent);
  const int32_t pageCount = HeaderField(file, 48);
  EXPECT_EQ(file.size(), kPartHeader + size_t(pageCount) * size_t(mode.PageSize));
  EXPECT_EQ(KvdOk({"info", db}),
            "version: 2.11\n"
            "page size: " +
                std::to_string(mode.PageSize) +
                "\n"
                "pages per extent: " +
                std::to_string(mode.PagesPerExtent) +
                "\n"
                "page count: " +
                std::to_string(pageCount) +
                "\n"
                "GAM pages: " +
                std::to_string(HeaderField(file, 28)) +
                "\n"
                "PFS pages: " +
                std::to_string(HeaderField(file, 32)) +
                "\n"
                "directory pages: " +
                std::to_string(HeaderField(file, 36)) +
                "\n"
                "directory slots: 2\n"
                "directory entries: 2\n"
                "encrypted: no\n"
                "parts: 1\n"
                "part 1: " + db + "\n");
  EXPECT_EQ(HeaderField(file, 44), 2);
  EXPECT_EQ(HeaderField(file, 28), 1);
  EXPECT_EQ(HeaderField(file, 32), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, KvdModeTest,
                         ::testing::Values(TMode{"compact", 544, 2}, TMode{"normal", 4096, 8},
                                           TMode{"large", 8192, 16}),
                         [](const ::testing::TestParamInfo<TMode>& info) {
                           return std::string(info.param.Name);
                         });

// kvd moves data in blocks of 1 MiB: a file of several blocks and a ragged end, through
// standard input, comes back whole.
TEST_F(KvdTest, FilesOfSeveralBlocksComeBackWhole) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  const std::string big = RandomBytes(5 * 512 * 1024 + 17, 21);
  KvdOk({"put", db, "big/table.dat"}, MakeFile("big.in", big));
  EXPECT_EQ(KvdOk({"files", db}), "big/\t0\nbig/table.dat\t" + std::to_string(big.size()) + "\n");
  EXPECT_TRUE(SameBytes(KvdOk({"get", db, "big/table.dat"}), big));
  EXPECT_EQ(Kvd({"check", db}).Out, "ok\n");
}

// The old file of a name is replaced only once the new content is stored whole: when the
// container cannot grow (its file may not pass a size limit here) the old file stays and
// no trace of the new one is left.
// `kvd get` streams: its peak memory stays far below the size of the file it prints. The
// test holds no copy of the file while kvd runs, since a forked child's peak counts the
// memory it shared with its parent.
TEST_F(KvdTest, GetOfALargeFileStaysUnderAFixedMemoryCeiling) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db, "--mode", "large"});
  size_t expectedHash = 0;
  {
    const std::string big = RandomBytes(96u << 20, 3);
    expectedHash = std::hash<std::string>{}(big);
    WriteFileText(File("big.in"), big);
  }
  KvdOk({"put", db, "big.bin", File("big.in")});
  std::filesystem::remove(File("big.in"));
  const TProgramRun get = Kvd({"get", db, "big.bin"});
  EXPECT_EQ(get.ExitCode, 0) << get.Err;
  EXPECT_EQ(get.Out.size(), 96u << 20);
  EXPECT_EQ(std::hash<std::string>{}(get.Out), expectedHash);
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow memory and freed-block quarantine outgrow any ceiling
  // that says something about kvd itself.
  EXPECT_LT(get.PeakMemoryKiB, 40 * 1024) << "peak resident memory of kvd get, KiB";
#endif
}

TEST_F(KvdTest, PutThatDoesNotFitKeepsTheOldFile) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "d/keep.txt", MakeFile("old.in", "the old content")});
  const std::string listing = KvdOk({"files", db});
  const int64_t limit = int64_t(ReadFileText(db).size()) + 64 * 1024;

  const TProgramRun run = testing::RunProgram(
      kKvd, {"put", db, "d/keep.txt", MakeFile("big.in", RandomBytes(1024 * 1024, 4))}, FFolder,
      "/dev/null", limit);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "kvd: cannot write \"d/keep.txt\" in " + db + ": no space left in the container\n");
  EXPECT_EQ(KvdOk({"get", db, "d/keep.txt"}), "the old content");
  EXPECT_EQ(KvdOk({"files", db}), listing);
  const TProgramRun check = Kvd({"check", db});
  EXPECT_EQ(check.ExitCode, 0) << check.Out;

  // The folders a failed put made for its file go again with it.
  const TProgramRun deep = testing::RunProgram(kKvd, {"put", db, "new/deeper/x.bin", File("big.in")},
                                               FFolder, "/dev/null", limit);
  EXPECT_EQ(deep.ExitCode, 1) << deep.Err;
  EXPECT_EQ(KvdOk({"files", db}), listing);
  EXPECT_EQ(KvdOk({"check", db}), "ok\n");

  // Without the limit the same put replaces the file.
  KvdOk({"put", db, "d/keep.txt", File("big.in")});
  EXPECT_TRUE(SameBytes(KvdOk({"get", db, "d/keep.txt"}), ReadFileText(File("big.in"))));
  EXPECT_EQ(KvdOk({"files", db}), "d/\t0\nd/keep.txt\t1048576\n");
}

// Names are stored in the code page of the locale (Windows-1252 here) and listed in UTF-8;
// a name the code page cannot hold is refused rather than stored with "?" in it.
TEST_F(KvdTest, NamesOutsideAsciiKeepTheirCharacters) {
  const char* saved = std::getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "Grüße/naïve €.txt", MakeFile("x.in", "x")});
  EXPECT_EQ(KvdOk({"files", db}), "Grüße/\t0\nGrüße/naïve €.txt\t1\n");
  EXPECT_EQ(KvdOk({"get", db, "GRÜßE/NAÏVE €.TXT"}), "x");  // letter case does not count
  const TProgramRun refused = Kvd({"put", db, "名前.txt", File("x.in")});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Err.find("code page 1252 cannot hold"), std::string::npos) << refused.Err;
  if (saved)
    setenv("LC_ALL", savedValue.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// --- encrypted containers ------------------------------------------------------------------

TEST_F(KvdTest, EncryptedContainerOpensOnlyWithItsPassword) {
  const std::string db = File("secret.kvd");
  // The password is the first line; what follows it and the line end are not part of it.
  const std::string right = MakeFile("right.pw", "correct horse\r\nnot this line\n");
  const std::string wrong = MakeFile("wrong.pw", "correct horsE\n");
  const std::string content = "a plainly recognisable text that must not be stored plainly";
  KvdOk({"create", db, "--password-file", right});
  KvdOk({"put", db, "docs/plain.txt", MakeFile("plain.in", content), "--password-file", right});
  EXPECT_EQ(KvdOk({"get", db, "docs/plain.txt", "--password-file", right}), content);
  EXPECT_EQ(KvdOk({"files", db, "--password-file", right}),
            "docs/\t0\ndocs/plain.txt\t" + std::to_string(content.size()) + "\n");
  EXPECT_EQ(Kvd({"check", db, "--password-file", right}).ExitCode, 0);
  // The header is never enciphered: info needs no password, but refuses a wrong one.
  EXPECT_NE(KvdOk({"info", db}).find("encrypted: yes\n"), std::string::npos);
  const TProgramRun wrongInfo = Kvd({"info", db, "--password-file", wrong});
  EXPECT_EQ(wrongInfo.ExitCode, 8);
  EXPECT_EQ(wrongInfo.Err, "kvd: wrong password for " + db + "\n");

  const std::string file = ReadFileText(db);
  EXPECT_EQ(uint8_t(file[kPartHeader + 224]), 1);  // encryption type
  EXPECT_EQ(file.find("recognisable"), std::string::npos);
  EXPECT_EQ(file.find("plain.txt"), std::string::npos);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", db, "docs/plain.txt"},
        std::vector<std::string>{"files", db}, std::vector<std::string>{"check", db},
        std::vector<std::string>{"put", db, "more.txt", File("plain.in")},
        std::vector<std::string>{"rm", db, "docs/plain.txt"}}) {
    std::vector<std::string> withWrong = args;
    withWrong.insert(withWrong.end(), {"--password-file", wrong});
    const TProgramRun refused = Kvd(withWrong);
    EXPECT_EQ(refused.ExitCode, 8) << args[0];
    EXPECT_EQ(refused.Out, "") << args[0];
    EXPECT_EQ(refused.Err, "kvd: wrong password for " + db + "\n") << args[0];

    // Without a password file and without a terminal there is no one to ask.
    const TProgramRun unasked = Kvd(args);
    EXPECT_EQ(unasked.ExitCode, 1) << args[0];
    EXPECT_EQ(unasked.Out, "") << args[0];
    EXPECT_EQ(unasked.Err, "kvd: " + db +
                               " is encrypted and there is no terminal to ask for its password:"
                               " name a file holding it with --password-file\n");
  }
  // Nothing above changed the container.
  EXPECT_EQ(ReadFileText(db), file);
}

// Without a password file kvd asks on its terminal, with echo off, and never reads the
// password from standard input, which carries the data of `kvd put`.
TEST_F(KvdTest, PasswordIsAskedOnTheTerminal) {
  const std::string db = File("secret.kvd");
  const std::string password = "typed at the prompt";
  KvdOk({"create", db, "--password-file", MakeFile("pw", password + "\n")});
  const std::string data = "the data of standard input";
  const std::string kPrompt = "Enter password: ";

  const testing::TTerminalRun put = testing::RunProgramOnTerminal(
      kKvd, {"put", db, "in/data.txt"}, FFolder, kPrompt, password, MakeFile("data.in", data));
  EXPECT_EQ(put.Run.ExitCode, 0) << put.Run.Err;
  EXPECT_NE(put.Transcript.find("Password for \"" + db + "\""), std::string::npos)
      << put.Transcript;
  EXPECT_EQ(put.Transcript.find(password), std::string::npos) << put.Transcript;

  const testing::TTerminalRun get =
      testing::RunProgramOnTerminal(kKvd, {"get", db, "in/data.txt"}, FFolder, kPrompt, password);
  EXPECT_EQ(get.Run.ExitCode, 0) << get.Run.Err;
  EXPECT_EQ(get.Run.Out, data);

  const testing::TTerminalRun wrong =
      testing::RunProgramOnTerminal(kKvd, {"files", db}, FFolder, kPrompt, "not it");
  EXPECT_EQ(wrong.Run.ExitCode, 8);
  EXPECT_EQ(wrong.Run.Out, "");
  EXPECT_EQ(wrong.Run.Err, "kvd: wrong password for " + db + "\n");

  const testing::TTerminalRun none =
      testing::RunProgramOnTerminal(kKvd, {"files", db}, FFolder, kPrompt, "");
  EXPECT_EQ(none.Run.ExitCode, 1);
  EXPECT_EQ(none.Run.Err, "kvd: no password given for " + db + "\n");
}

TEST_F(KvdTest, PasswordFileProblemsAreFailures) {
  const std::string db = File("db.kvd");
  const TProgramRun empty = Kvd({"create", db, "--password-file", MakeFile("empty.pw", "\n")});
  EXPECT_EQ(empty.ExitCode, 1);
  EXPECT_NE(empty.Err.find("holds no password"), std::string::npos) << empty.Err;
  const TProgramRun missing = Kvd({"create", db, "--password-file", File("absent.pw")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("cannot open the password file"), std::string::npos) << missing.Err;
  const TProgramRun tooLong =
      Kvd({"create", db, "--password-file", MakeFile("long.pw", std::string(33, 'p') + "\n")});
  EXPECT_EQ(tooLong.ExitCode, 1);
  EXPECT_NE(tooLong.Err.find("32"), std::string::npos) << tooLong.Err;
  // A refused container leaves no file behind, so the name stays free.
  EXPECT_FALSE(std::filesystem::exists(db));
  KvdOk({"create", db, "--password-file", MakeFile("max.pw", std::string(32, 'p') + "\n")});
  EXPECT_NE(KvdOk({"info", db}).find("encrypted: yes\n"), std::string::npos);
}

// --- damage ---------------------------------------------------------------------------------

// The number of the first (or the last) page whose header has the given type, or 0.
int32_t PageOfType(const std::string& file, uint8_t type, bool last) {
  const int32_t pageSize = HeaderField(file, 16);
  const int32_t pageCount = HeaderField(file, 48);
  int32_t found = 0;
  for (int32_t page = 1; page < pageCount; ++page) {
    if (uint8_t(file[kPartHeader + size_t(page) * size_t(pageSize) + 8]) != type) continue;
    found = page;
    if (!last) break;
  }
  return found;
}

// Whether a message names the page, in kvd's words or in the container's.
bool NamesPage(const std::string& message, int32_t page) {
  const std::string number = std::to_string(page);
  return message.find("page " + number + ":") != std::string::npos ||
         message.find("pageNo = " + number) != std::string::npos;
}

// One byte of a page's data area (after its 32-byte page header) is changed, by hand. The
// check names the page; a read stops there with an error naming it, after what came before
// the page was written (a data page damaged at the file's end leaves the pages before it).
TEST_F(KvdTest, DamagedPagesAreReportedAfterTheBytesBeforeThem) {
  struct TCase {
    const char* What;
    uint8_t PageType;
    bool LastOfType;
    std::vector<std::string> Read;  // a read that meets the page (DB is added first)
    size_t PrintedAtLeast;          // of the file's bytes, before the error
  };
  const std::string content = RandomBytes(3 * 4064 + 100, 11);
  const TCase cases[] = {
      {"last data page", 6, true, {"get", "table.dat"}, 3 * 4064},
      {"map page", 5, false, {"get", "table.dat"}, 0},
      {"directory page", 1, false, {"files"}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string db = File(std::string(c.What) + ".kvd");
    KvdOk({"create", db});
    KvdOk({"put", db, "table.dat", MakeFile("table.in", content)});
    std::string file = ReadFileText(db);
    const int32_t page = PageOfType(file, c.PageType, c.LastOfType);
    ASSERT_GT(page, 0);
    file[kPartHeader + size_t(page) * size_t(HeaderField(file, 16)) + 32 + 20] ^= 0x5A;
    WriteFileText(db, file);

    const TProgramRun check = Kvd({"check", db});
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Out.find("page " + std::to_string(page) + ": "), std::string::npos)
        << check.Out;
    EXPECT_NE(check.Out.find("checksum"), std::string::npos) << check.Out;

    std::vector<std::string> read = c.Read;
    read.insert(read.begin() + 1, db);
    const TProgramRun run = Kvd(read);
    EXPECT_EQ(run.ExitCode, 1);
    if (c.Read[0] == "get") {
      EXPECT_GE(run.Out.size(), c.PrintedAtLeast);
      EXPECT_LT(run.Out.size(), content.size());
      EXPECT_EQ(content.compare(0, run.Out.size(), run.Out), 0) << "not a prefix of the file";
    } else {
      EXPECT_EQ(run.Out, "");
    }
    EXPECT_TRUE(NamesPage(run.Err, page)) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
}

// A damaged data page spoils only its own file, and the check names nothing else.
TEST_F(KvdTest, OtherFilesStayReadableBesideADamagedOne) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "table.dat", MakeFile("table.in", RandomBytes(3 * 4064 + 100, 11))});
  std::string file = ReadFileText(db);
  const int32_t page = PageOfType(file, 6, true);
  ASSERT_GT(page, 0);
  file[kPartHeader + size_t(page) * size_t(HeaderField(file, 16)) + 32 + 20] ^= 0x5A;
  WriteFileText(db, file);
  KvdOk({"put", db, "other.txt", MakeFile("other.in", "undamaged")});

  EXPECT_EQ(KvdOk({"get", db, "other.txt"}), "undamaged");
  const TProgramRun check = Kvd({"check", db});
  EXPECT_EQ(check.ExitCode, 1);
  // One problem line, then the summary.
  EXPECT_EQ(check.Out.rfind("page " + std::to_string(page) + ": ", 0), 0u) << check.Out;
  const size_t summary = check.Out.find('\n') + 1;
  EXPECT_EQ(check.Out.substr(summary), "1 problem found in " + db + "\n");
}

// Each reason a database cannot be used has its own message and exit code, the same for
// every command, check included, so that a script can tell "locked" from "damaged".
TEST_F(KvdTest, EachCauseOfAnUnusableDatabaseHasItsOwnCode) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "x.txt", MakeFile("x.in", "x")});
  const std::string readOnly = File("read-only.kvd");
  std::filesystem::copy_file(db, readOnly);
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  std::string damaged = ReadFileText(db);
  damaged[kPartHeader + 240] ^= 0x01;  // a reserved header byte: the header checksum fails
  const std::string damagedDb = MakeFile("damaged.kvd", damaged);
  const std::string fifo = File("fifo.kvd");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct TCase {
    std::string Database;
    int ExitCode;
    std::string Error;        // what standard error says after "kvd: "
    bool Changes = false;     // only commands that change the database meet it
  };
  const TCase cases[] = {
      {File("absent.kvd"), 6, File("absent.kvd") + ": no such file"},
      {FFolder.Path(), 7, FFolder.Path() + " is a folder, not a KVD database file"},
      {fifo, 7, fifo + " is not a regular file, so not a KVD database file"},
      {MakeFile("empty.kvd", ""), 5, File("empty.kvd") + " is empty, not a KVD database file"},
      {MakeFile("notes.txt", "a plain text file\n"), 5, File("notes.txt") + " is not a KVD database file"},
      {MakeFile("random.kvd", RandomBytes(5000, 5)), 5, File("random.kvd") + " is not a KVD database file"},
      {readOnly, 4, readOnly + " is read-only: this command changes it", true},
  };
  for (const TCase& c : cases) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", c.Database}, {"files", c.Database}, {"check", c.Database},
        {"get", c.Database, "x.txt"}, {"put", c.Database, "y.txt", File("x.in")},
        {"rm", c.Database, "x.txt"}};
    for (const std::vector<std::string>& command : commands) {
      const bool changes = command[0] == "put" || command[0] == "rm";
      const TProgramRun run = Kvd(command);
      if (c.Changes && !changes) {
        EXPECT_EQ(run.ExitCode, 0) << command[0] << " " << c.Database << ": " << run.Err;
        continue;
      }
      EXPECT_EQ(run.ExitCode, c.ExitCode) << command[0] << " " << c.Database;
      EXPECT_EQ(run.Out, "") << command[0] << " " << c.Database;
      EXPECT_EQ(run.Err, "kvd: " + c.Error + "\n") << command[0];
    }
  }
  // A damaged header is the database's own fault: exit 1; check names it as page 0.
  const TProgramRun files = Kvd({"files", damagedDb});
  EXPECT_EQ(files.ExitCode, 1);
  EXPECT_EQ(files.Err.rfind("kvd: " + damagedDb + " is damaged: ", 0), 0u) << files.Err;
  const TProgramRun check = Kvd({"check", damagedDb});
  EXPECT_EQ(check.ExitCode, 1);
  EXPECT_EQ(check.Out.rfind("page 0: ", 0), 0u) << check.Out;
}

// While one process changes a database, nobody else opens it; while one reads it, nobody
// changes it. The lock is held here by this test process, as another kvd would hold it.
TEST_F(KvdTest, ALockedDatabaseIsReportedAsLockedNotDamaged) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "x.txt", MakeFile("x.in", "x")});
  const std::string locked = db + " is in use by another process (locked); try again when it has finished";
  {
    TOSFile writer = TOSFile::Open(db, TFileAccess::ReadWrite, TFileShare::Exclusive,
                                   TFileCreation::OpenExisting);
    for (const char* command : {"info", "files", "check"}) {
      const TProgramRun run = Kvd({command, db});
      EXPECT_EQ(run.ExitCode, 3) << command;
      EXPECT_EQ(run.Err, "kvd: " + locked + "\n") << command;
    }
  }
  {
    TOSFile reader = TOSFile::Open(db, TFileAccess::Read, TFileShare::DenyWrite,
                                   TFileCreation::OpenExisting);
    EXPECT_EQ(KvdOk({"get", db, "x.txt"}), "x");
    const TProgramRun put = Kvd({"put", db, "y.txt", File("x.in")});
    EXPECT_EQ(put.ExitCode, 3);
    EXPECT_EQ(put.Err, "kvd: " + locked + "\n");
  }
  EXPECT_EQ(KvdOk({"check", db}), "ok\n");
}

// A reserved header byte changed by hand breaks the header checksum (offset 8).
TEST_F(KvdTest, DamagedHeaderIsRefusedAndReported) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "x.txt", MakeFile("x.in", "x")});
  std::string file = ReadFileText(db);
  file[kPartHeader + 240] ^= 0x01;
  WriteFileText(db, file);

  const TProgramRun files = Kvd({"files", db});
  EXPECT_EQ(files.ExitCode, 1);
  EXPECT_NE(files.Err.find("header is corrupted"), std::string::npos) << files.Err;
  const TProgramRun check = Kvd({"check", db});
  EXPECT_EQ(check.ExitCode, 1);
  EXPECT_EQ(check.Out.rfind("page 0: ", 0), 0u) << check.Out;
  EXPECT_NE(check.Out.find("header is corrupted"), std::string::npos) << check.Out;
}

// --- multi-part containers and new passwords ------------------------------------------------

// A container split into parts of 64 KiB: the parts stay within the size, info lists them,
// and the file comes back whole.
TEST_F(KvdTest, PartSizeSplitsTheContainerIntoParts) {
  const std::string db = File("parts.kvd");
  KvdOk({"create", db, "--part-size", "64K"});
  const std::string content = RandomBytes(300000, 8);
  KvdOk({"put", db, "r.bin", MakeFile("r.in", content)});
  const std::string info = KvdOk({"info", db});
  const size_t at = info.find("parts: ");
  ASSERT_NE(at, std::string::npos) << info;
  const int parts = std::stoi(info.substr(at + 7));
  EXPECT_GE(parts, 5);
  for (int part = 1; part <= parts; ++part) {
    const std::string name = db + (part == 1 ? "" : std::to_string(part - 1));
    EXPECT_NE(info.find("part " + std::to_string(part) + ": " + name + "\n"), std::string::npos)
        << info;
    EXPECT_LE(std::filesystem::file_size(name), 65536u) << name;
  }
  EXPECT_TRUE(SameBytes(KvdOk({"get", db, "r.bin"}), content));
  EXPECT_EQ(KvdOk({"check", db}), "ok\n");
  for (const char* size : {"100", "12X", "K", "-5"}) {
    const TProgramRun run = Kvd({"create", File("bad.kvd"), "--part-size", size});
    EXPECT_EQ(run.ExitCode, 2) << size;
  }
  EXPECT_FALSE(std::filesystem::exists(File("bad.kvd")));
}

// --encrypt asks twice on the terminal; the container then opens with that password only.
// Two different answers, or a password longer than 32 characters, make no container.
TEST_F(KvdTest, EncryptAsksForTheNewPasswordTwice) {
  const std::string db = File("typed.kvd");
  const std::string password = "typed twice";
  const testing::TTerminalRun create = testing::RunProgramAnsweringOnTerminal(
      kKvd, {"create", db, "--encrypt"}, FFolder,
      {{"Enter password: ", password}, {"Repeat password: ", password}});
  EXPECT_EQ(create.Run.ExitCode, 0) << create.Run.Err << create.Transcript;
  EXPECT_EQ(create.Transcript.find(password), std::string::npos) << create.Transcript;
  EXPECT_NE(KvdOk({"info", db}).find("encrypted: yes\n"), std::string::npos);
  EXPECT_EQ(KvdOk({"files", db, "--password-file", MakeFile("pw", password + "\n")}), "");

  const testing::TTerminalRun differ = testing::RunProgramAnsweringOnTerminal(
      kKvd, {"create", File("differ.kvd"), "--encrypt"}, FFolder,
      {{"Enter password: ", "one"}, {"Repeat password: ", "two"}});
  EXPECT_EQ(differ.Run.ExitCode, 1);
  EXPECT_NE(differ.Run.Err.find("the two passwords differ"), std::string::npos) << differ.Run.Err;
  EXPECT_FALSE(std::filesystem::exists(File("differ.kvd")));

  const TProgramRun tooLong =
      Kvd({"create", File("long.kvd"), "--password-file", MakeFile("long.pw", std::string(33, 'p'))});
  EXPECT_EQ(tooLong.ExitCode, 1);
  EXPECT_EQ(tooLong.Err, "kvd: the password has 33 characters; a KVD database password has at most 32\n");
  EXPECT_FALSE(std::filesystem::exists(File("long.kvd")));
  KvdOk({"create", File("just.kvd"), "--password-file", MakeFile("just.pw", std::string(32, 'p'))});
}

// The database given as its own input would grow until the disk is full.
TEST_F(KvdTest, PutOfTheDatabaseIntoItselfIsRefused) {
  const std::string db = File("self.kvd");
  KvdOk({"create", db, "--part-size", "64K"});
  KvdOk({"put", db, "r.bin", MakeFile("r.in", RandomBytes(200000, 4))});
  const std::string before = ReadFileText(db);
  for (const std::string& input : {db, db + "1"}) {
    const TProgramRun run = Kvd({"put", db, "copy.kvd", input});
    EXPECT_EQ(run.ExitCode, 1) << input;
    EXPECT_NE(run.Err.find("it is the database file itself"), std::string::npos) << run.Err;
  }
  EXPECT_EQ(ReadFileText(db), before);
}

// A put stopped by a signal while it reads its input removes its partial file and the
// folders it made, and leaves the container sound: the exit code tells the signal.
TEST_F(KvdTest, AnInterruptedPutLeavesTheContainerAsItWas) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "kept.txt", MakeFile("kept.in", "kept")});
  const std::string listing = KvdOk({"files", db});
  for (int signal : {SIGTERM, SIGINT}) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(input[0], STDIN_FILENO);
      close(input[1]);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDERR_FILENO);
      execl(kKvd.c_str(), kKvd.c_str(), "put", db.c_str(), "in/coming.bin", nullptr);
      _exit(127);
    }
    close(input[0]);
    // Three blocks reach the container; then the input waits, and the signal comes.
    const std::string data = RandomBytes(3 << 20, 9);
    ASSERT_EQ(write(input[1], data.data(), data.size()), ssize_t(data.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(input[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << "signal " << signal;
    EXPECT_EQ(KvdOk({"files", db}), listing) << "signal " << signal;
    EXPECT_EQ(KvdOk({"check", db}), "ok\n") << "signal " << signal;
  }
}

// Names are turned into the engine's code page, from the locale or from --code-page; a
// name the code page cannot hold is refused with the code page's number and the remedy.
TEST_F(KvdTest, TheCodePageOfNamesCanBeChosen) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  const std::string name = "\u041F\u0440\u0438\u0432\u0435\u0442.txt";  // Cyrillic
  const TProgramRun refused = Kvd({"put", db, name, MakeFile("x.in", "x")});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Err.find("code page 1252 cannot hold"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("--code-page"), std::string::npos) << refused.Err;
  KvdOk({"put", db, name, File("x.in"), "--code-page", "1251"});
  EXPECT_EQ(KvdOk({"files", db, "--code-page", "1251"}), name + "\t1\n");
  EXPECT_EQ(KvdOk({"get", db, name, "--code-page", "1251"}), "x");
  EXPECT_EQ(Kvd({"files", db, "--code-page", "65001"}).ExitCode, 2);
}

TEST_F(KvdTest, RmTakesAFolderNameWithATrailingSeparator) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "folder/x.txt", MakeFile("x.in", "x")});
  KvdOk({"rm", db, "folder/x.txt"});
  KvdOk({"rm", db, "folder/"});
  EXPECT_EQ(KvdOk({"files", db}), "");
}

// A file replaced twice leaves its old pages free for good; compact rewrites the container
// to about its live size with every file and folder intact, plain, encrypted and in parts.
TEST_F(KvdTest, CompactShrinksAContainerToItsLiveSize) {
  struct TCase {
    const char* What;
    std::vector<std::string> CreateOptions;
  };
  const std::string password = MakeFile("pw", "compact me\n");
  const TCase cases[] = {
      {"plain", {}},
      {"encrypted", {"--password-file", password}},
      {"in parts", {"--part-size", "1M"}},
  };
  const std::string big = RandomBytes(3 << 20, 12);
  const std::string small = RandomBytes(5000, 13);
  MakeFile("big.in", big);
  MakeFile("small.in", small);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string db = File(std::string(c.What) + ".kvd");
    std::vector<std::string> create = {"create", db};
    create.insert(create.end(), c.CreateOptions.begin(), c.CreateOptions.end());
    KvdOk(create);
    const std::vector<std::string> pw =
        c.CreateOptions.size() == 2 && c.CreateOptions[0] == "--password-file" ? c.CreateOptions
                                                                             : std::vector<std::string>{};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), pw.begin(), pw.end());
      return args;
    };
    for (int i = 0; i < 3; ++i) KvdOk(with({"put", db, "data/big.bin", File("big.in")}));
    KvdOk(with({"put", db, "data/deeper/small.bin", File("small.in")}));
    KvdOk(with({"put", db, "top.bin", File("small.in")}));
    const auto totalSize = [&] {
      uintmax_t total = 0;
      for (const auto& item : std::filesystem::directory_iterator(FFolder.Path()))
        if (item.path().filename().string().rfind(std::string(c.What) + ".kvd", 0) == 0)
          total += item.file_size();
      return total;
    };
    const uintmax_t before = totalSize();
    ASSERT_GT(before, 2 * big.size());
    const std::string listing = KvdOk(with({"files", db}));

    const std::string report = KvdOk(with({"compact", db}));
    EXPECT_NE(report.find("bytes before"), std::string::npos) << report;
    const uintmax_t after = totalSize();
    EXPECT_LT(after, big.size() + big.size() / 10) << "bytes before: " << before;
    EXPECT_EQ(KvdOk(with({"files", db})), listing);
    EXPECT_TRUE(SameBytes(KvdOk(with({"get", db, "data/big.bin"})), big));
    EXPECT_TRUE(SameBytes(KvdOk(with({"get", db, "data/deeper/small.bin"})), small));
    EXPECT_EQ(KvdOk(with({"check", db})), "ok\n");
    if (!pw.empty()) {
      EXPECT_EQ(Kvd({"files", db, "--password-file", MakeFile("wrong", "no\n")}).ExitCode, 8);
    }
  }
  // Nothing is left of the work beside the databases.
  for (const auto& item : std::filesystem::directory_iterator(FFolder.Path()))
    EXPECT_EQ(item.path().filename().string().rfind(".kvd-compact-", 0), std::string::npos)
        << item.path();
}

// --- refusals -------------------------------------------------------------------------------

TEST_F(KvdTest, CommandsThatCannotBeCarriedOutChangeNothing) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  KvdOk({"put", db, "dir/file.txt", MakeFile("file.in", "content")});
  std::filesystem::create_directory(File("folder"));
  const std::string before = ReadFileText(db);
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  };
  const TCase cases[] = {
      {{"create", db}, db + " exists already"},
      {{"put", db, "x.txt", File("absent.in")}, "cannot open " + File("absent.in")},
      {{"put", db, "new/x.txt", File("folder")}, "cannot read " + File("folder")},
      {{"put", db, "dir/file.txt/x", File("file.in")}, "\"dir/file.txt\" is a file"},
      {{"put", db, "dir", File("file.in")}, "\"dir\" is a folder"},
      {{"get", db, "dir"}, "\"dir\" is a folder"},
      {{"get", db, "nothing"}, "no file \"nothing\""},
      {{"rm", db, "dir"}, "\"dir\" is a folder that is not empty"},
      {{"rm", db, "dir/nothing"}, "no file \"dir/nothing\""},
  };
  for (const TCase& c : cases) {
    const TProgramRun run = Kvd(c.Args);
    EXPECT_EQ(run.ExitCode, 1) << c.Args[0] << " " << c.Args.back();
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("kvd: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
  EXPECT_EQ(ReadFileText(db), before);
}

TEST_F(KvdTest, UsageErrorsExitWithTwo) {
  const std::string db = File("db.kvd");
  KvdOk({"create", db});
  const std::string before = ReadFileText(db);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", db},
      {"info"},
      {"put", db},
      {"get", db},
      {"create", File("new.kvd"), "--mode", "huge"},
      {"files", db, "--password", "secret"},
      {"info", db, "extra"},
      {"put", db, "../escape.txt", "/dev/null"},
      {"put", db, "a/../b", "/dev/null"},
      {"put", db, "a//b", "/dev/null"},
      {"put", db, "/rooted", "/dev/null"},
      {"put", db, "folder/", "/dev/null"},
      {"put", db, "tab\there", "/dev/null"},
      {"put", db, "line\nbreak", "/dev/null"},
      {"get", db, "."},
      {"rm", db, std::string(260, 'n')},
  };
  for (const std::vector<std::string>& args : cases) {
    const TProgramRun run = Kvd(args);
    const std::string shown = args.empty() ? "(none)" : args[0] + " " + args.back();
    EXPECT_EQ(run.ExitCode, 2) << shown << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << shown;
    EXPECT_EQ(run.Err.rfind("kvd: ", 0), 0u) << shown << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
  EXPECT_EQ(ReadFileText(db), before);
  EXPECT_FALSE(std::filesystem::exists(File("new.kvd")));
  EXPECT_EQ(Kvd({"frobnicate", db}).Err, "kvd: unknown command \"frobnicate\" (see kvd --help)\n");
  // A usage error of a command points at that command's own help.
  EXPECT_EQ(Kvd({"put", db}).Err, "kvd: NAME is required (see kvd put --help)\n");
  EXPECT_EQ(Kvd({"help", "frobnicate"}).ExitCode, 2);
}

TEST_F(KvdTest, HelpNamesEveryCommandAndItsArguments) {
  const std::string help = KvdOk({"--help"});
  for (const char* command : {"create", "info", "files", "put", "get", "rm", "check", "compact"})
    EXPECT_NE(help.find(command), std::string::npos) << command;
  const std::string put = KvdOk({"put", "--help"});
  for (const char* word : {"DB", "NAME", "FILE", "--password-file"})
    EXPECT_NE(put.find(word), std::string::npos) << word;
  EXPECT_NE(KvdOk({"create", "--help"}).find("--mode"), std::string::npos);
  // `kvd help COMMAND` is `kvd COMMAND --help`; the exit codes are listed once, for all.
  EXPECT_EQ(KvdOk({"help", "put"}), put);
  EXPECT_EQ(KvdOk({"help"}), help);
  for (const char* code : {"3  the database is in use", "5  the file is not a KVD database"})
    EXPECT_NE(help.find(code), std::string::npos) << code;
  EXPECT_EQ(KvdOk({"--version"}).rfind("kvd ", 0), 0u);
}

}  // namespace
}  // namespace ferrox
