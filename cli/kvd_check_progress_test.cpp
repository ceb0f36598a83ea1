// kvd check of a table large enough to take over a second: its progress line shows on a
// terminal and is erased before the result, and nothing of it reaches a pipe.
#include <gtest/gtest.h>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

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

  const TTerminalRun run =
      RunProgramAnsweringOnTerminal(kKvd, {"check", db}, folder, {}, "/dev/null", 60000, {.Error = true});
  const std::string& transcript = run.Transcript;
  EXPECT_EQ(run.Run.ExitCode, 0) << transcript;
  EXPECT_EQ(run.Run.Out, "ok\n");
  // Redrawn in place with the count of items checked, then erased.
  EXPECT_EQ(transcript.rfind("\rchecking \"T\" ", 0), 0u) << transcript;
  ASSERT_GE(transcript.size(), 4u);
  EXPECT_EQ(transcript.substr(transcript.size() - 4), "\r\033[K") << transcript;
}

}  // namespace
}  // namespace ferrox
