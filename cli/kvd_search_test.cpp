// Tests of kvd dump's filter and index options and of kvd find: the built program runs on a
// small table loaded by kvd load, and what it prints is checked against the records the
// filter or search must give, worked out by hand from the table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/testing/program_run.h"

namespace ferrox {
namespace {

using testing::TProgramRun;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

// Id 6 has a NULL Name (an empty text is stored as NULL), id 2 a NULL Age. Code has only a
// case-insensitive index.
constexpr char kPeople[] =
    "Name,Age,Flag,Price,At,Code,Id\n"
    "Ab,30,true,0.30000000000000004,2020-01-02T03:04:05.678,k1,1\n"
    "Abc,,false,1.5,,K1,2\n"
    "abd,45,true,2.25,1899-12-29T06:00:00.001,,3\n"
    "\"x,y\",10,,,,,4\n"
    "Ac,25,false,0.3,2020-01-02T03:04:05.000,,5\n"
    "\"\",50,,,,,6\n";
constexpr char kPeopleFields[] =
    "Name:String:10,Age:Integer,Flag:Boolean,Price:Float,At:DateTime,Code:String:4,Id:AutoInc";
constexpr char kHeader[] = "Name,Age,Flag,Price,At,Code,Id\n";

class KvdSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDb = FFolder.File("db.kvd");
    ASSERT_EQ(Kvd({"create", FDb}).ExitCode, 0);
    testing::WriteFileText(FFolder.File("people.csv"), kPeople);
    std::vector<std::string> load = {"load", FDb, "P", "--csv", FFolder.File("people.csv"),
                                     "--fields", kPeopleFields, "--index", "ByName:Name",
                                     "--index", "ByAgeDesc:Age:descending", "--index",
                                     "NameCI:Name:case-insensitive", "--index", "CodeCI:Code:case-insensitive"};
    const TProgramRun run = Kvd(load);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }
  TProgramRun Kvd(const std::vector<std::string>& args) {
    return testing::RunProgram(kKvd, args, FFolder);
  }
  // The dump of P with more options; a failed run fails the test.
  std::string Dump(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"dump", FDb, "P"};
    args.insert(args.end(), options.begin(), options.end());
    const TProgramRun run = Kvd(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    return run.Out;
  }

  TTempFolder FFolder;
  std::string FDb;
};

// The Id cells (the last column) of the dumped records, in their order, after the header.
std::string Ids(const std::string& dump) {
  EXPECT_EQ(dump.rfind(kHeader, 0), 0u) << dump;
  std::string ids;
  size_t end = dump.find('\n');
  while (end != std::string::npos && end + 1 < dump.size()) {
    const size_t next = dump.find('\n', end + 1);
    const size_t comma = dump.rfind(',', next);
    if (!ids.empty()) ids += ' ';
    ids += dump.substr(comma + 1, next - comma - 1);
    end = next;
  }
  return ids;
}

struct TFilterCase {
  const char* Filter;
  const char* Options;  // --filter-options, "" for none
  const char* Ids;
};

// Strings compare as prefixes unless no-partial-compare; NULL is the smallest value;
// LIKE follows case-insensitive; a blank filter shows every record.
TEST_F(KvdSearchTest, DumpShowsTheRecordsTheFilterAccepts) {
  const TFilterCase cases[] = {
      {"Name = 'Ab'", "", "1 2"},
      {"Name = 'Ab'", "no-partial-compare", "1"},
      {"Name = 'ab'", "case-insensitive", "1 2 3"},
      {"Name = 'ab'", "case-insensitive,no-partial-compare", "1"},
      {"Name = 'Ab*'", "no-partial-compare", ""},
      {"Name like 'a%'", "", "3"},
      {"Name like 'a%'", "case-insensitive", "1 2 3 5"},
      {"Name like 'A_c%'", "", "2"},
      {"Name = ''", "", "6"},
      {"Age < 30", "", "2 4 5"},
      {"not (Age > 30)", "", "1 2 4 5"},
      {"Flag = true and Age >= 30 or Name = 'x'", "", "1 3 4"},
      {"Price > 1", "", "2 3"},
      {"Code = 'K1'", "case-insensitive,no-partial-compare", "1 2"},
      {"Code = 'K1'", "", "2"},
      {"   ", "", "1 2 3 4 5 6"},
  };
  for (const TFilterCase& c : cases) {
    std::vector<std::string> options = {"--filter", c.Filter};
    if (*c.Options != '\0') options.insert(options.end(), {"--filter-options", c.Options});
    EXPECT_EQ(Ids(Dump(options)), c.Ids) << c.Filter << " / " << c.Options;
  }
  // Cells of a filtered dump are those of a plain one.
  EXPECT_EQ(Dump({"--filter", "Name = 'x'"}), std::string(kHeader) + "\"x,y\",10,,,,,4\n");
}

// NULL sorts first, so last in a descending index; strings compare character by character
// by the collation ranks, in which a comes before A.
TEST_F(KvdSearchTest, DumpFollowsTheIndexAskedFor) {
  EXPECT_EQ(Ids(Dump({"--index", "ByAgeDesc"})), "6 3 1 5 4 2");
  EXPECT_EQ(Ids(Dump({"--index", "byname"})), "6 3 1 2 5 4");
  EXPECT_EQ(Ids(Dump({"--index-fields", "Name"})), "6 3 1 2 5 4");
  EXPECT_EQ(Ids(Dump({"--index-fields", "Age"})), "6 3 1 5 4 2");
  EXPECT_EQ(Ids(Dump({"--index", "ByAgeDesc", "--filter", "Age < 40"})), "1 5 4 2");
  EXPECT_EQ(Ids(Dump({"--index", ""})), "1 2 3 4 5 6");
}

struct TRefusal {
  std::vector<std::string> Args;  // after "kvd COMMAND DB P"
  std::string Err;                // standard error; "" to check only for one kvd line
};

// Every refusal exits 2 with one line and prints no record; a filter or index the table
// cannot take gives the dataset's own message.
TEST_F(KvdSearchTest, WrongOptionsExit2WithOneLine) {
  const std::vector<TRefusal> dump = {
      {{"--filter", "Age = 1 x"}, "kvd: --filter: End of line expected, but \" x\" found\n"},
      {{"--filter", "Flag = yes"}, "kvd: --filter: Number expected, but \"yes\"  found\n"},
      {{"--filter", "Name = 'Ab"}, "kvd: --filter: Unterminated string Ab'Ab\n"},
      {{"--filter", "Nope = 1"},
       "kvd: --filter: Error in TKorvDataManager.InternalGetFieldNo - field \"Nope\" not found!\n"},
      {{"--filter", "Age like 'a%'"},
       "kvd: --filter: Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation "
       "call with not string field!\n"},
      {{"--filter", std::string(10000, '(') + "Age = 1" + std::string(10000, ')')}, ""},
      {{"--index", "Nope"}, "kvd: --index: Error in TKorvDataSet.OpenIndex - index \"Nope\" not found!\n"},
      {{"--index-fields", "Price"}, "kvd: --index-fields: Index for fields \"Price\" does not exist.\n"},
      {{"--index-fields", "Code"}, "kvd: --index-fields: Index for fields \"Code\" does not exist.\n"},
      {{"--index", "ByName", "--index-fields", "Name"}, ""},
      {{"--filter", "Age = 1", "--filter-options", "sideways"}, ""},
      {{"--filter-options", "case-insensitive"}, ""},
  };
  const std::vector<TRefusal> find = {
      {{"--fields", "Age", "--values", "x"}, "kvd: --values: field \"Age\": \"x\" is no integer\n"},
      {{"--fields", "At", "--values", "2020-01-02"},
       "kvd: --values: field \"At\": \"2020-01-02\" is no date and time YYYY-MM-DDTHH:MM:SS.mmm\n"},
      {{"--fields", "Name;Age", "--values", "Ab"}, "kvd: --values holds 1 values where --fields names 2\n"},
      {{"--fields", "Name", "--values", "x,y"}, "kvd: --values holds 2 values where --fields names 1\n"},
      {{"--fields", "Name", "--values", "\"x"}, "kvd: --values: a quoted cell has no closing quote\n"},
      {{"--fields", "Name", "--values", "a\nb"}, "kvd: --values: more than one row\n"},
      {{"--fields", "Nope", "--values", "1"}, "kvd: --fields: no field \"Nope\" in table \"P\"\n"},
      {{"--fields", ";", "--values", "1"}, "kvd: --fields names no field\n"},
      {{"--fields", "Name"}, ""},
      {{"--values", "Ab"}, ""},
  };
  for (const auto& [command, refusals] : {std::pair{"dump", &dump}, std::pair{"find", &find}}) {
    for (const TRefusal& refusal : *refusals) {
      std::vector<std::string> args = {command, FDb, "P"};
      args.insert(args.end(), refusal.Args.begin(), refusal.Args.end());
      const TProgramRun run = Kvd(args);
      const std::string what = std::string(command) + " " + refusal.Args[0].substr(0, 40);
      EXPECT_EQ(run.ExitCode, 2) << what << ": " << run.Err;
      EXPECT_EQ(run.Out, "") << what;
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << what << ": " << run.Err;
      EXPECT_EQ(run.Err.rfind("kvd: ", 0), 0u) << what << ": " << run.Err;
      if (!refusal.Err.empty()) {
        EXPECT_EQ(run.Err, refusal.Err) << what;
      }
    }
  }
}

struct TFindCase {
  const char* Fields;
  const char* Values;
  std::vector<std::string> Flags;
  const char* Line;  // the record printed; nullptr when none is found
};

// The first record in record-id order whose keys match: whole and case-sensitive strings
// unless asked otherwise, values in the cell forms of kvd dump (quoted when they hold a
// comma), and Null keys (an empty cell) finding nothing.
TEST_F(KvdSearchTest, FindPrintsTheFirstMatchingRecordOrExits1) {
  const char* ab = "Ab,30,true,0.30000000000000004,2020-01-02T03:04:05.678,k1,1\n";
  const char* abd = "abd,45,true,2.25,1899-12-29T06:00:00.001,,3\n";
  const TFindCase cases[] = {
      {"Name", "Ab", {}, ab},
      {"Name", "ab", {}, nullptr},
      {"Name", "ab", {"--case-insensitive"}, ab},
      {"Name", "ab", {"--partial-key"}, abd},
      {"Name", "ab", {"--partial-key", "--case-insensitive"}, ab},
      {"name", "\"x,y\"", {}, "\"x,y\",10,,,,,4\n"},
      {"Name", "\"\"", {}, ",50,,,,,6\n"},
      {"Name;Age", "Ab,30", {}, ab},
      {"Age;Name", "30,Ab", {}, ab},
      {"Name;Age", "Ab,31", {}, nullptr},
      {"Name;Age", "Abc,", {}, nullptr},
      {"Age", "45", {}, abd},
      {"Flag", "false", {}, "Abc,,false,1.5,,K1,2\n"},
      {"Price", "0.30000000000000004", {}, ab},
      {"Price", "0.3", {}, "Ac,25,false,0.3,2020-01-02T03:04:05.000,,5\n"},
      {"At", "2020-01-02T03:04:05.678", {}, ab},
      {"At", "1899-12-29T06:00:00.001", {}, abd},
      {"Code", "K1", {"--case-insensitive"}, ab},
      {"Id", "4", {}, "\"x,y\",10,,,,,4\n"},
  };
  for (const TFindCase& c : cases) {
    std::vector<std::string> args = {"find", FDb, "P", "--fields", c.Fields, "--values", c.Values};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    const TProgramRun run = Kvd(args);
    const std::string what = std::string(c.Fields) + " = " + c.Values;
    if (c.Line != nullptr) {
      EXPECT_EQ(run.ExitCode, 0) << what << ": " << run.Err;
      EXPECT_EQ(run.Out, c.Line) << what;
      EXPECT_EQ(run.Err, "") << what;
    } else {
      EXPECT_EQ(run.ExitCode, 1) << what;
      EXPECT_EQ(run.Out, "") << what;
      EXPECT_EQ(run.Err, "kvd: no record of table \"P\" has these values\n") << what;
    }
  }
}

// An encrypted table takes its password from --table-password-file for both commands.
TEST_F(KvdSearchTest, FilterAndFindReadAnEncryptedTable) {
  const std::string password = FFolder.File("t.pw");
  testing::WriteFileText(password, "table secret\n");
  testing::WriteFileText(FFolder.File("s.csv"), "N,A\none,1\ntwo,2\nthree,3\n");
  const TProgramRun load = Kvd({"load", FDb, "S", "--csv", FFolder.File("s.csv"), "--fields",
                                "N:String:8,A:Integer", "--index", "ByN:N", "--encrypt",
                                "--table-password-file", password});
  ASSERT_EQ(load.ExitCode, 0) << load.Err;
  const TProgramRun dump = Kvd({"dump", FDb, "S", "--filter", "A >= 2", "--index", "ByN",
                                "--table-password-file", password});
  EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_EQ(dump.Out, "N,A\nthree,3\ntwo,2\n");
  const TProgramRun find = Kvd({"find", FDb, "S", "--fields", "N", "--values", "t", "--partial-key",
                                "--table-password-file", password});
  EXPECT_EQ(find.ExitCode, 0) << find.Err;
  EXPECT_EQ(find.Out, "two,2\n");
}

}  // namespace
}  // namespace ferrox
