// ferrox-cli export of an encrypted table asked on its terminal, as a user types: a wrong
// password, "y" to the retry question, then the right one; nothing typed is echoed.
#include <gtest/gtest.h>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kFerroxCli = FERROX_BINARY_DIR "/cli/ferrox-cli";
const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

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

  // The terminal is the program's standard input and error, where its interface asks.
  const TTerminalRun run = RunProgramAnsweringOnTerminal(
      kFerroxCli, {"export", db, folder.File("out") + "/", "accounts"}, folder,
      {{"Enter password: ", "wrong"},
       {"Invalid password. Do you want to try again?", "y", false},
       {"Enter password: ", "right one"}},
      "/dev/null", 20000, {.Input = true, .Error = true});
  const std::string& transcript = run.Transcript;
  EXPECT_EQ(run.Run.ExitCode, 0) << transcript;
  EXPECT_NE(transcript.find("Table \"accounts\" authentification"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("wrong"), std::string::npos) << "echoed: " << transcript;
  EXPECT_EQ(transcript.find("right one"), std::string::npos) << "echoed: " << transcript;
  const std::string& log = run.Run.Out;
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
