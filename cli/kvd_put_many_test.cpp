// kvd put storing many files in one run: NAME FILE pairs and a folder with --from, their
// command-line errors, and a missing input that leaves the container as it was.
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

// Every test runs the built kvd as a child process against a container of its own: googletest
// makes a new fixture object per test, and SetUp creates the database before the body runs.
class KvdPutManyTest : public ::testing::Test {
protected:
  void SetUp() override { KvdOk({"create", Db()}); }
  TProgramRun Kvd(const std::vector<std::string>& args) {
    return testing::RunProgram(kKvd, args, FFolder);
  }
  std::string KvdOk(const std::vector<std::string>& args) {
    const TProgramRun run = Kvd(args);
    // Expectations, not assertions: a failed run is recorded and the test goes on with whatever
    // output it gave.
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    return run.Out;
  }
  std::string Db() const { return FFolder.File("many.kvd"); }
  std::string MakeFile(const std::string& relative, const std::string& bytes) {
    const std::string path = FFolder.File(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileText(path, bytes);
    return path;
  }

  TTempFolder FFolder;
};

TEST_F(KvdPutManyTest, PairsAreStoredInOneRun) {
  const std::string a = MakeFile("a.in", "alpha");
  const std::string b = MakeFile("b.in", std::string(70000, 'b'));
  // The second pair makes the folder sub; the third finds it there and adds only sub/deeper.
  KvdOk({"put", Db(), "one.txt", a, "sub/two.bin", b, "sub/deeper/three.txt", a});
  // The listing comes in path order, not in the order of the pairs, and shows folders with size 0.
  EXPECT_EQ(KvdOk({"files", Db()}),
            "one.txt\t5\nsub/\t0\nsub/deeper/\t0\nsub/deeper/three.txt\t5\nsub/two.bin\t70000\n");
  EXPECT_EQ(KvdOk({"get", Db(), "sub/two.bin"}), std::string(70000, 'b'));
  EXPECT_EQ(KvdOk({"get", Db(), "sub/deeper/three.txt"}), "alpha");
  // A name given twice ends with the later content.
  KvdOk({"put", Db(), "one.txt", b, "one.txt", a});
  EXPECT_EQ(KvdOk({"get", Db(), "one.txt"}), "alpha");
  EXPECT_EQ(KvdOk({"check", Db()}), "ok\n");
}

TEST_F(KvdPutManyTest, AFolderIsStoredWholeBelowName) {
  MakeFile("tree/top.txt", "top");
  MakeFile("tree/a/inner.txt", "inner");
  MakeFile("tree/a/b/deep.txt", "deep");
  // Only regular files become jobs, and folders are made on the way to them, so tree/empty must
  // not show up in the listing below.
  std::filesystem::create_directories(FFolder.File("tree/empty"));
  KvdOk({"put", Db(), "copy", "--from", FFolder.File("tree")});
  EXPECT_EQ(KvdOk({"files", Db()}),
            "copy/\t0\ncopy/a/\t0\ncopy/a/b/\t0\ncopy/a/b/deep.txt\t4\ncopy/a/inner.txt\t5\n"
            "copy/top.txt\t3\n");
  EXPECT_EQ(KvdOk({"get", Db(), "copy/a/b/deep.txt"}), "deep");
  EXPECT_EQ(KvdOk({"check", Db()}), "ok\n");
}

TEST_F(KvdPutManyTest, ErrorsLeaveTheContainerAsItWas) {
  const std::string a = MakeFile("a.in", "alpha");
  const std::string before = ReadFileText(Db());
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Message;
  };
  // The first three fail while the job list is built: y has no FILE, a.in is no folder, and a FILE
  // stands beside --from. The last passes that stage and fails when the inputs are opened, still
  // before the container is.
  const TCase cases[] = {
      {{"put", Db(), "x", a, "y"}, 2, "NAME FILE pairs"},
      {{"put", Db(), "x", "--from", FFolder.File("a.in")}, 7, "it is not a folder"},
      {{"put", Db(), "x", a, "--from", FFolder.Path()}, 2, "--from takes the folder's NAME only"},
      {{"put", Db(), "x", a, "y", FFolder.File("missing.in")}, 1, "missing.in"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[2] + " " + c.Args[3]);
    const TProgramRun run = Kvd(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary containers.
    EXPECT_TRUE(ReadFileText(Db()) == before);
  }
}

}  // namespace
}  // namespace ferrox
