// Tests of ferrox-cli import and export on a directory of dBASE tables laid out by hand:
// the log on standard output or in a file, the overwrite answers, the exit codes of
// success, failed tables and a run that could not start, Ctrl-C during a run, and the
// round trip's values.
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

// Runs ferrox-cli with a terminal as its standard error, so that it shows its progress
// there, and sends it SIGINT as soon as that shows the start of the third table (the
// run checks for a cancel only between tables, so the third has not been checked for
// yet). Answers the exit code; a program silent for a minute is killed.
int RunInterruptedAtTheThirdTable(const std::vector<std::string>& args, const TTempFolder& folder) {
  const TTerminalRun run =
      RunProgramAnsweringOnTerminal(kFerroxCli, args, folder, {{"[3/5] c.dbf", "", false, SIGINT}},
                                    "/dev/null", 60000, {.Error = true});
  EXPECT_NE(run.Transcript.find("[3/5] c.dbf"), std::string::npos) << run.Transcript;
  return run.Run.ExitCode;
}

// Ctrl-C is the Cancel button: the table being copied (the third of five, large enough
// to be still running when the signal comes) is finished and logged, then the cancel
// entry ends the log, the other tables are not touched, and the exit code is 130.
TEST_F(FerroxCliTransferTest, InterruptDuringTheThirdOfFiveTablesCancelsAfterIt) {
  constexpr int kLargeTableRows = 500000;
  std::filesystem::create_directory(FFolder.File("five"));
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    TDbfBytes table;
    table.Fields = {{"NAME", 'C', 6}, {"QTY", 'N', 6}};
    // The third is large enough to be still copying when the signal comes, with a margin
    // for a loaded machine (100,000 rows took about 0.1 s here).
    const int count = std::string(name) == "c" ? kLargeTableRows : 3;
    for (int i = 0; i < count; ++i) {
      // Appended rather than "n" + text: g++ 12 at -O3 takes that for an overlapping copy.
      std::string cell = "n";
      cell += std::to_string(i % 1000);
      table.Records.push_back({' ', Padded(cell, 6) + Padded(std::to_string(i), 6, ' ', true)});
    }
    WriteFile(FFolder.File("five/" + std::string(name) + ".dbf"), table.Build());
  }
  const std::string log = FFolder.File("cancel.log");
  EXPECT_EQ(RunInterruptedAtTheThirdTable({"import", Dir("five"), Db(), "--all", "--log", log}, FFolder), 130);
  auto imported = [](const std::string& table, int count) {
    return "Table \"" + table + "\" imported sucessfully. \r\nRecord count in source BDE table: " +
           std::to_string(count) + "\r\nRecord count in destination KorvTable table: " +
           std::to_string(count) + "\r\n\r\n";
  };
  EXPECT_EQ(AfterDate(ReadFileText(log)),
            "Importing tables from BDE directory \"" + Dir("five") + "\" ...\r\n\r\n" +
                imported("a.dbf", 3) + imported("b.dbf", 3) + imported("c.dbf", kLargeTableRows) +
                "Import operation cancelled by user.\r\n");
  TProgramRun tables = RunProgram(FERROX_BINARY_DIR "/cli/kvd", {"tables", Db()}, FFolder);
  EXPECT_EQ(tables.ExitCode, 0) << tables.Err;
  EXPECT_NE(tables.Out.find("c.dbf\t" + std::to_string(kLargeTableRows) + "\t"), std::string::npos)
      << tables.Out;
  EXPECT_EQ(tables.Out.find("d.dbf"), std::string::npos) << tables.Out;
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
