// Tests of ferrox-cli import and export on a directory of dBASE tables laid out by hand:
// the log on standard output or in a file, the overwrite answers, the exit codes of
// success, failed tables and a run that could not start, and the round trip's values.
#include <gtest/gtest.h>

#include "cli/testing/program_run.h"
#include "foreign/dbase/testing/dbf_bytes.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kFerroxCli = FERROX_BINARY_DIR "/cli/ferrox-cli";

class FerroxCliTransferTest : public ::testing::Test {
protected:
  FerroxCliTransferTest() {
    std::filesystem::create_directory(FFolder.File("db"));
    std::filesystem::create_directory(FFolder.File("out"));
    TDbfBytes people;
    people.Fields = {{"NAME", 'C', 4}, {"QTY", 'N', 5}};
    people.Records = {{' ', "Anna" + Padded("7", 5, ' ', true)}, {' ', "Bert" + Padded("-12", 5, ' ', true)}};
    WriteFile(FFolder.File("db/people.dbf"), people.Build());
    // A level-7 table of only a varbinary column, which the engine cannot store.
    TDbfBytes bad;
    bad.Version = 0x04;
    bad.Fields = {{"ID", 'Q', 4}};
    bad.Records = {{' ', "abcd"}};
    WriteFile(FFolder.File("db/bad.dbf"), bad.Build());
  }

  TProgramRun Run(const std::vector<std::string>& args) { return RunProgram(kFerroxCli, args, FFolder); }
  std::string Db() const { return FFolder.File("t.kvd"); }
  std::string Dir(const char* name) const { return FFolder.File(name) + "/"; }

  // The log without its first entry, the system date.
  static std::string AfterDate(const std::string& log) {
    EXPECT_EQ(log.rfind("System date: ", 0), 0u) << log;
    const size_t end = log.find("\r\n\r\n");
    return end == std::string::npos ? log : log.substr(end + 4);
  }

  std::string ImportHeader() const {
    return "Importing tables from BDE directory \"" + Dir("db") + "\" ...\r\n\r\n";
  }

  TTempFolder FFolder;
};

const std::string kPeopleImported =
    "Table \"people.dbf\" imported sucessfully. \r\nRecord count in source BDE table: 2\r\n"
    "Record count in destination KorvTable table: 2\r\n\r\n";

TEST_F(FerroxCliTransferTest, ImportAndExportBackWithTheLogOnStandardOutput) {
  TProgramRun run = Run({"import", Dir("db"), Db(), "people.dbf"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(AfterDate(run.Out), ImportHeader() + kPeopleImported + "All tables imported successfully.\r\n");
  EXPECT_EQ(run.Err, "") << "no progress without a terminal";

  run = Run({"export", Db(), Dir("out"), "people.dbf", "--log", FFolder.File("export.log")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(AfterDate(ReadFileText(FFolder.File("export.log"))),
            "Exporting tables to BDE directory \"" + Dir("out") + "\" ...\r\n\r\n"
            "Table \"people.dbf\" exported sucessfully. \r\nRecord count in source KorvTable table: 2\r\n"
            "Record count in destination BDE table: 2\r\n\r\n"
            "All tables exported successfully.\r\n");
  run = Run({"dump", Dir("out"), "people.dbf"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "NAME,QTY\nAnna,7\nBert,-12\n") << "a table without a record id keeps its order";
}

TEST_F(FerroxCliTransferTest, OverwriteAnswersAndExitCodes) {
  ASSERT_EQ(Run({"import", Dir("db"), Db(), "people.dbf"}).ExitCode, 0);

  // Asking needs a terminal.
  TProgramRun run = Run({"import", Dir("db"), Db(), "people.dbf"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("ferrox-cli: Cannot ask "), std::string::npos) << run.Err;

  run = Run({"import", Dir("db"), Db(), "people.dbf", "--overwrite", "no"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(AfterDate(run.Out), ImportHeader() + "Table \"people.dbf\" skipped.\r\n\r\n" +
                                    "All tables imported successfully.\r\n");

  // A failed table: exit code 3, the other table still imported.
  run = Run({"import", Dir("db"), Db(), "--all", "--overwrite", "all"});
  EXPECT_EQ(run.ExitCode, 3) << run.Err;
  const std::string errorLog =
      "Field type not supported! FieldName = ID. Field skipped.\r\n"
      "All fields in table were skipped, so table is also skipped.\r\n";
  EXPECT_EQ(AfterDate(run.Out),
            ImportHeader() + errorLog + "\r\n" +
                "Table \"bad.dbf\" was not imported due to errors. Destination table deleted. "
                "Error log: " + errorLog + "\r\n\r\n" +
                kPeopleImported + "Errors occured while importing tables.\r\n");

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  } cases[] = {
      {{"import", Dir("db"), FFolder.File("none/t.kvd"), "people.dbf"}, 1,
       "Error opening database file \"" + FFolder.File("none/t.kvd") + "\"."},
      {{"import", Dir("nowhere"), Db(), "--all"}, 1, "ferrox-cli: Directory "},
      {{"import", Dir("db"), Db(), "people.dbf", "--overwrite", "maybe"}, 2, "ferrox-cli: "},
      {{"import", Dir("db"), Db(), "people.dbf", "--all"}, 2, "ferrox-cli: "},
  };
  for (const Case& c : cases) {
    run = Run(c.args);
    EXPECT_EQ(run.ExitCode, c.exitCode) << c.args[1] << " " << run.Err;
    EXPECT_NE(run.Err.find(c.errStart), std::string::npos) << run.Err;
  }
}

// A mistyped export source stops with the reason and exit 1, and no file appears under
// that name; the listing of --all does not create it either.
TEST_F(FerroxCliTransferTest, ExportFromAMissingFileIsRefusedAndCreatesNothing) {
  const std::string typo = FFolder.File("typo.kvd");
  for (const std::vector<std::string>& tables : {std::vector<std::string>{"--all"},
                                                 std::vector<std::string>{"people.dbf"}}) {
    std::vector<std::string> args{"export", typo, Dir("out")};
    args.insert(args.end(), tables.begin(), tables.end());
    TProgramRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1) << tables[0];
    EXPECT_EQ(run.Err, "ferrox-cli: TKorvDatabase.Open - Database file \"" + typo + "\" doesn't exist.\n");
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(std::filesystem::exists(typo));
  }
  EXPECT_TRUE(std::filesystem::is_empty(FFolder.File("out")));
}

TEST_F(FerroxCliTransferTest, MissingPasswordFileStopsBeforeTheRun) {
  ASSERT_EQ(Run({"import", Dir("db"), Db(), "people.dbf"}).ExitCode, 0);
  TProgramRun run = Run({"export", Db(), Dir("out"), "people.dbf", "--table-password-file",
                         FFolder.File("missing.txt")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "ferrox-cli: Cannot read the password file " + FFolder.File("missing.txt") + "\n");
  EXPECT_EQ(run.Out, "");
}

}  // namespace
}  // namespace ferrox
