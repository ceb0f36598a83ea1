// Tests of ferrox-cli on aliases and Paradox directories: the alias list of a temporary
// odbc.ini, tables, schema and dump of a SQLite database made by the sqlite3 program,
// an alias that does not exist, and a Paradox table of a directory.
#include <gtest/gtest.h>

#include "cli/testing/program_run.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_table.h"
#include "foreign/odbc/testing/odbc_test_config.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

const std::string kFerroxCli = FERROX_BINARY_DIR "/cli/ferrox-cli";

class FerroxCliAliasTest : public ::testing::Test {
protected:
  FerroxCliAliasTest() {
    // Under the sanitizers the SQLite ODBC driver's own leaks on connecting would end
    // ferrox-cli with a report; they are not ours, so they are suppressed by library name
    // (the slow unwinder finds the driver's frames, which lack frame pointers).
    WriteFileText(FFolder.File("lsan.supp"), "leak:libsqlite3odbc.so\n");
    setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + FFolder.File("lsan.supp")).c_str(), 1);
    setenv("ASAN_OPTIONS", "fast_unwind_on_malloc=0", 1);
    FConfig.AddSqliteDataSource("Sales", FConfig.Folder().File("sales.sqlite"));
    FConfig.AddSystemDataSource("Shared", {{"Driver", "SQLite3"},
                                           {"Database", FConfig.Folder().File("shared.sqlite")}});
  }
  TProgramRun Run(const std::vector<std::string>& args) { return RunProgram(kFerroxCli, args, FFolder); }
  // Runs the sqlite3 program, an independent writer of the database.
  void Sqlite(const std::string& sql) {
    WriteFileText(FFolder.File("script.sql"), sql);
    TProgramRun run = RunProgram("/usr/bin/sqlite3", {FConfig.Folder().File("sales.sqlite")},
                                 FFolder, FFolder.File("script.sql"));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }

  TTempFolder FFolder;
  TOdbcTestConfig FConfig;
};

TEST_F(FerroxCliAliasTest, AliasesListsTheUserAndSystemDataSources) {
  TProgramRun run = Run({"aliases"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "Sales\nShared\n");
}

TEST_F(FerroxCliAliasTest, TablesSchemaAndDumpOfAnAlias) {
  Sqlite(
      "CREATE TABLE \"my items\" (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE,"
      " day DATE, data BLOB);\n"
      "CREATE INDEX by_name ON \"my items\" (name);\n"
      "INSERT INTO \"my items\" VALUES (1, 'Ünïcode \"q\"', 2.5, '2024-02-29', x'000102');\n"
      "INSERT INTO \"my items\" VALUES (2, NULL, NULL, NULL, NULL);\n");
  TProgramRun run = Run({"tables", "Sales"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("my items\n"), std::string::npos) << run.Out;

  run = Run({"schema", "Sales", "my items"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out.substr(0, run.Out.find("index")),
            "field\tid\tInteger\t0\nfield\tname\tWideString\t40\nfield\tprice\tFloat\t0\n"
            "field\tday\tDate\t0\nfield\tdata\tBlob\t0\n");
  EXPECT_NE(run.Out.find("by_name"), std::string::npos) << run.Out;

  run = Run({"dump", "Sales", "my items"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "id,name,price,day,data\n"
            "1,\"Ünïcode \"\"q\"\"\",2.5,2024-02-29,AAEC\n"
            "2,,,,\n");
}

TEST_F(FerroxCliAliasTest, AnUnknownAliasOrTableFailsWithOneLineNamingIt) {
  TProgramRun run = Run({"tables", "Nowhere"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.starts_with("ferrox-cli: alias \"Nowhere\": connecting: [IM002]")) << run.Err;
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1);
  run = Run({"dump", "Sales", "gone"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "ferrox-cli: alias \"Sales\", table \"gone\": the table does not exist or has no columns\n");
}

TEST_F(FerroxCliAliasTest, AParadoxTableOfADirectoryIsListedAndDumped) {
  std::filesystem::create_directory(FFolder.File("px"));
  {
    TForeignSession session;
    AddStandardDrivers(session);
    TForeignTable table(nullptr, &session);
    table.SetDatabaseName(FFolder.File("px") + "/");
    table.SetTableName("Orders");
    table.FieldDefs().Add("No", ftInteger);
    table.FieldDefs().Add("Customer", ftString, 20);
    table.FieldDefs().Add("Paid", ftBoolean);
    table.IndexDefs().Add("", "No", ixPrimary | ixUnique);
    table.CreateTable();
    table.Open();
    for (int no : {2, 1}) {
      table.Append();
      table.FieldByName("No").SetAsInteger(no);
      table.FieldByName("Customer").SetAsString(no == 1 ? "Café" : "Bar");
      table.FieldByName("Paid").SetAsBoolean(no == 1);
      table.Post();
    }
    table.Close();
  }
  TProgramRun run = Run({"tables", FFolder.File("px")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "Orders.db\n");
  run = Run({"dump", FFolder.File("px"), "Orders"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "No,Customer,Paid\n1,Café,true\n2,Bar,false\n");
}

}  // namespace
}  // namespace ferrox
