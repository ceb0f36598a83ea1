// Tests of ferrox-cli on a directory of dBASE tables: tables, schema as lines and JSON,
// dump with every cell form and --code-page, and the failures of a bad source or table.
#include <gtest/gtest.h>

#include "cli/testing/program_run.h"
#include "foreign/dbase/testing/dbf_bytes.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// Runs the built ferrox-cli on a small dBASE table and compares exit codes and output with literal
// text. The fixture writes the table byte by byte, with one record that fills every field and one
// that is all NULL. GoogleTest constructs the fixture anew for each test, so each has its own
// folder and files.
const std::string kFerroxCli = FERROX_BINARY_DIR "/cli/ferrox-cli";

class FerroxCliTest : public ::testing::Test {
protected:
  FerroxCliTest() {
    std::filesystem::create_directory(FFolder.File("db"));
    // dBASE 7 (binary columns) with a memo file, language driver 0x65 (code page 866).
    TDbfBytes dbf;
    dbf.Version = 0x8C;
    dbf.LanguageDriver = 0x65;
    // The widths add up to 55 bytes, which each record string below must fill exactly, or the
    // later fields shift.
    dbf.Fields = {{"ID", 'I', 4}, {"NAME", 'C', 6}, {"X", 'O', 8}, {"DAY", 'D', 8},
                  {"AT", '@', 8}, {"OK", 'L', 1},   {"NOTE", 'M', 10}, {"DATA", 'B', 10}};
    // Milliseconds counted from Julian day 2460492, which is 2024-06-30; 3723004 ms is
    // 01:02:03.004. The top bit is set as dBASE 7 stores positive numbers, like 0x80000007 for the
    // integer 7.
    uint64_t stamp = std::bit_cast<uint64_t>(2460492.0 * 86400000.0 + 3723004.0) | 0x8000000000000000ull;
    uint64_t x = std::bit_cast<uint64_t>(0.1) | 0x8000000000000000ull;
    dbf.Records = {{' ', BigEndian(0x80000007u, 4) + "\x86\xE3\xAA,\" " + BigEndian(x, 8) + "20240630" +
                             BigEndian(stamp, 8) + "T" + Padded("1", 10, ' ', true) + Padded("2", 10, ' ', true)},
                   {' ', std::string(4, '\0') + "      " + std::string(8, '\0') + "        " +
                             std::string(8, '\0') + "?" + Padded("", 10) + Padded("", 10)}};
    WriteFile(FFolder.File("db/t.dbf"), dbf.Build());
    TBytes dbt(512, 0);
    // Block 3 is the next free one, since blocks 1 and 2 hold the two values; the block size of
    // 512 goes at offset 20.
    PutLE(dbt, 0, 3, 4);
    PutLE(dbt, 20, 512, 2);
    // The stored length counts the eight header bytes too, so three bytes of data give 11. The
    // padding after it makes block 2 start at 1024, where the record's "2" points.
    Append(dbt, std::string("\xFF\xFF\x08\x00", 4) + LittleEndian(8 + 3, 4) + "a\nb");
    dbt.resize(1024, 0);
    // Holds a zero byte and 0x1A, so a reader that stopped at either would lose data; in base64
    // the three bytes are AP8a.
    Append(dbt, std::string("\xFF\xFF\x08\x00", 4) + LittleEndian(8 + 3, 4) + std::string("\0\xFF\x1A", 3));
    dbt.resize(1536, 0);
    WriteFile(FFolder.File("db/t.dbt"), dbt);
    // A file that no driver serves: it must stay out of the table list, and dumping it must fail.
    WriteFile(FFolder.File("db/notes.txt"), {});
  }
  TProgramRun Run(const std::vector<std::string>& args) { return RunProgram(kFerroxCli, args, FFolder); }

  TTempFolder FFolder;
};

TEST_F(FerroxCliTest, TablesListsTheDirectorysTableFiles) {
  TProgramRun run = Run({"tables", FFolder.File("db")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "t.dbf\n");
}

TEST_F(FerroxCliTest, SchemaAsLinesAndAsJson) {
  // The source is given with a trailing slash here and without one below; both must work.
  TProgramRun run = Run({"schema", FFolder.File("db") + "/", "t.dbf"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "field\tID\tInteger\t0\nfield\tNAME\tString\t6\nfield\tX\tFloat\t0\nfield\tDAY\tDate\t0\n"
            "field\tAT\tDateTime\t0\nfield\tOK\tBoolean\t0\nfield\tNOTE\tMemo\t0\nfield\tDATA\tBlob\t0\n");
  run = Run({"schema", FFolder.File("db"), "t.dbf", "--json"});
  EXPECT_TRUE(run.Out.starts_with(
      "{\"table\":\"t.dbf\",\"fields\":[{\"name\":\"ID\",\"type\":\"Integer\",\"size\":0,\"required\":false},"))
      << run.Out;
  EXPECT_TRUE(run.Out.ends_with("\"required\":false}],\"indexes\":[]}\n")) << run.Out;
}

TEST_F(FerroxCliTest, DumpWritesEveryCellFormAndNullsAsEmptyCells) {
  TProgramRun run = Run({"dump", FFolder.File("db"), "t.dbf"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "ID,NAME,X,DAY,AT,OK,NOTE,DATA\n"
            "7,\"Жук,\"\"\",0.1,2024-06-30,2024-06-30T01:02:03.004,true,\"a\nb\",AP8a\n"
            ",,,,,,,\n");
  // The option overrides the table's language driver: bytes 86 E3 AA read as Жук in code page 866
  // and as †гЄ in 1251.
  run = Run({"dump", FFolder.File("db"), "t.dbf", "--code-page", "1251"});
  EXPECT_TRUE(run.Out.starts_with("ID,NAME,X,DAY,AT,OK,NOTE,DATA\n7,\"†гЄ,\"\"\",0.1,")) << run.Out;
}

TEST_F(FerroxCliTest, BadSourcesAndTablesFailWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"dump", FFolder.File("db"), "missing.dbf"}, 1,
       "ferrox-cli: dBASE table " + FFolder.File("db/missing.dbf") + " does not exist\n"},
      {{"dump", FFolder.File("db"), "../t.dbf"}, 1, "ferrox-cli: Invalid table name \"../t.dbf\"\n"},
      {{"dump", FFolder.File("db"), "notes.txt"}, 1,
       "ferrox-cli: No driver serves table \"notes.txt\" of \"" + FFolder.File("db") + "\"\n"},
      {{"tables", FFolder.File("nowhere")}, 1,
       "ferrox-cli: Directory \"" + FFolder.File("nowhere") + "\" does not exist\n"},
      {{"frobnicate"}, 2, "ferrox-cli: unknown command \"frobnicate\" (see ferrox-cli --help)\n"},
  };
  for (const Case& c : cases) {
    TProgramRun run = Run(c.args);
    EXPECT_EQ(run.ExitCode, c.exitCode) << c.args[0];
    // The whole of standard error is compared, so an extra line fails the case too.
    EXPECT_EQ(run.Err, c.err);
  }
}

}  // namespace
}  // namespace ferrox
