// TOdbcSource against real databases through the real driver manager: the SQLite ODBC
// driver over a file in a temporary folder, and a PostgreSQL server the test starts.
#include "foreign/odbc/odbc_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "foreign/odbc/odbc_statement.h"

#include "foreign/odbc/testing/odbc_backend_fixture.h"
#include "foreign/odbc/testing/odbc_values.h"
#include "foreign/odbc/testing/odbc_test_config.h"
#include "foreign/odbc/testing/postgres_test_server.h"
#include "platform/system/date_time.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TOdbcTestConfig;
using testing::TPostgresTestServer;

using TBackend = testing::TOdbcBackend;
using OdbcSourceTest = testing::OdbcBackendTest;

// Checks TOdbcSource directly, without the driver and cursor above it: definitions go in through
// CreateTable, rows through a writer, and both come back through DescribeTable and a reader. Most
// tests run once per backend; the one about schemas runs on PostgreSQL alone, and the alias tests
// set up their own data sources. Writers live in inner blocks or lambdas because their transaction
// holds the connection the next check needs. Where the driver words part of an error, the tests
// compare the start of the message up to the SQLSTATE. The definitions returned here fix the
// column order that the rows of the round trip follow.
TFieldDefs AllTransferTypes() {
  TFieldDefs defs;
  defs.Add("Id", ftInteger, 0, true);
  defs.Add("Name", ftWideString, 40);
  defs.Add("Small", ftSmallint);
  defs.Add("Big", ftLargeint);
  defs.Add("Flag", ftBoolean);
  defs.Add("Amount", ftFloat);
  defs.Add("Day", ftDate);
  defs.Add("Clock", ftTime);
  defs.Add("Stamp", ftDateTime);
  defs.Add("Notes", ftMemo);
  defs.Add("Data", ftBlob);
  return defs;
}

using testing::Flt;
using testing::Int;
using testing::Null;
using testing::Txt;

// 7919 is odd, so the product runs through all 256 byte values, and i / 251 shifts the sequence
// every 251 bytes. Byte 0 is 0, byte 1 is 239 and byte 251 is 86. Zero bytes occur from the start,
// so code that stops at a terminator would return too little.
std::string MegabyteOfBytes() {
  std::string bytes(size_t(1) << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

// Compares all three value slots, so the ones a type does not use must match as well. The size
// check comes first because the loop indexes both rows; its ASSERT leaves just this helper, not
// the calling test.
void ExpectSameRow(const std::vector<TOdbcValue>& expected, const std::vector<TOdbcValue>& actual,
                   const TFieldDefs& defs) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(defs[int(i)].Name);
    EXPECT_EQ(actual[i].Null, expected[i].Null);
    // The contents of a NULL value are not compared.
    if (expected[i].Null) continue;
    EXPECT_EQ(actual[i].Integer, expected[i].Integer);
    EXPECT_DOUBLE_EQ(actual[i].Float, expected[i].Float);
    EXPECT_EQ(actual[i].Bytes.size(), expected[i].Bytes.size());
    EXPECT_TRUE(actual[i].Bytes == expected[i].Bytes);
  }
}

// Writes the same four rows to each backend and expects equal field types, the primary key and
// equal values back.
TEST_P(OdbcSourceTest, EveryTransferredTypeSurvivesARoundTrip) {
  TOdbcSource source("db");
  TFieldDefs defs = AllTransferTypes();
  TIndexDefs indexes;
  indexes.Add("", "Id", ixPrimary | ixUnique);
  source.CreateTable("AllTypes", defs, indexes);

  // The values sit at the edges. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
  // detour through floating point would return a number one lower. -1234.5625 is exact in binary,
  // and the emoji needs two UTF-16 units. Row 2 is NULL except for its key, while row 3 holds
  // zeros and an empty string, so the two cannot be confused. The explicit length 3 keeps the
  // bytes after the leading zero.
  std::vector<std::vector<TOdbcValue>> rows = {
      {Int(1), Txt("Grüße, 東京 🙂"), Int(-32768), Int(9007199254740993), Int(1), Flt(-1234.5625),
       Flt(EncodeDate(1999, 12, 31)), Flt(EncodeTime(23, 59, 58, 0)),
       Flt(EncodeDateTime(2024, 2, 29, 13, 14, 15, 678)), Txt("line 1\r\nline 2 ÄÖÜ"),
       Txt(MegabyteOfBytes())},
      {Int(2), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null()},
      {Int(3), Txt(""), Int(0), Int(0), Int(0), Flt(0), Flt(EncodeDate(1, 1, 1)),
       Flt(EncodeTime(0, 0, 0, 0)), Flt(EncodeDateTime(1899, 12, 30, 0, 0, 0, 1)), Txt("x"),
       Txt(std::string("\0\1\2", 3))},
      // Binary values of different lengths in one array (the SQLite driver mishandles them).
      {Int(4), Txt("abc"), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Txt("y"),
       Txt("hello")},
  };
  {
    std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter("AllTypes", defs);
    for (const auto& row : rows) writer->Append(row);
    // Finish sends the remaining rows and commits; a writer destroyed without it rolls them back.
    writer->Finish();
  }
  EXPECT_EQ(source.RecordCount("AllTypes"), int64_t(rows.size()));

  TFieldDefs described;
  TIndexDefs describedIndexes;
  source.DescribeTable("AllTypes", described, describedIndexes);
  // Stops the test on a different count, as the loop indexes both lists.
  ASSERT_EQ(described.Count(), defs.Count());
  for (int i = 0; i < defs.Count(); ++i) {
    EXPECT_TRUE(SameText(described[i].Name, defs[i].Name)) << described[i].Name;
    EXPECT_EQ(described[i].DataType, defs[i].DataType) << defs[i].Name;
  }
  EXPECT_EQ(described[1].Size, 40);  // 20 characters, in bytes of UTF-16, as created
  EXPECT_TRUE(described[0].Required);
  ASSERT_GE(describedIndexes.Count(), 1);
  EXPECT_TRUE(describedIndexes[0].HasOption(ixPrimary));
  EXPECT_TRUE(SameText(describedIndexes[0].Fields, "Id"));

  std::unique_ptr<TOdbcTableReader> reader = source.OpenReader("AllTypes", described);
  std::vector<TOdbcValue> row;
  // The rows are expected in the order they were appended.
  for (const auto& expected : rows) {
    ASSERT_TRUE(reader->Next(row));
    // An empty string is not NULL; the "" written comes back as "".
    ExpectSameRow(expected, row, defs);
  }
  EXPECT_FALSE(reader->Next(row));
}

// Covers the three ways an index is created: an unnamed primary one, one with mixed directions and
// a unique one.
TEST_P(OdbcSourceTest, CreatedIndexesAreSeenAgainInTheCatalog) {
  TOdbcSource source("db");
  TFieldDefs defs;
  defs.Add("Code", ftWideString, 20, true);
  defs.Add("Name", ftWideString, 60);
  defs.Add("Born", ftDate);
  TIndexDefs indexes;
  indexes.Add("", "Code", ixPrimary | ixUnique);
  TIndexDef& byName = indexes.Add("ByNameBorn", "Name;Born", ixDescending);
  // Names just one of the two key fields, so CreateIndex sorts Name ascending and Born descending.
  byName.DescFields = "Born";
  indexes.Add("UniqueName", "Name", ixUnique);
  source.CreateTable("People", defs, indexes);

  TFieldDefs fields;
  TIndexDefs found;
  source.DescribeTable("People", fields, found);
  ASSERT_EQ(found.Count(), 3);
  EXPECT_TRUE(found[0].HasOption(ixPrimary));
  EXPECT_EQ(found[0].Fields, "Code");
  const TIndexDef* seen = found.Find("ByNameBorn");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->Fields, "Name;Born");
  EXPECT_FALSE(seen->HasOption(ixUnique));
  // The SQLite driver reports every key column as ascending; PostgreSQL's tells.
  if (GetParam() == TBackend::Postgres) {
    EXPECT_TRUE(seen->HasOption(ixDescending));
    EXPECT_EQ(seen->DescFields, "Born");
  }
  // A unique index must not be taken for the primary key, although both are unique.
  const TIndexDef* unique = found.Find("UniqueName");
  ASSERT_NE(unique, nullptr);
  EXPECT_TRUE(unique->HasOption(ixUnique));
  EXPECT_FALSE(unique->HasOption(ixPrimary));
}

// Sends a name with both kinds of quotes and blanks through each operation, since it appears as a
// quoted identifier in SQL and as an argument in catalog look-ups.
TEST_P(OdbcSourceTest, ATableNameWithAQuoteAndABlankWorksEverywhere) {
  TOdbcSource source("db");
  const std::string table = "it's a \"odd\" table";
  TFieldDefs defs;
  defs.Add("the \"value\"", ftInteger);
  source.CreateTable(table, defs, {});
  EXPECT_TRUE(source.TableExists(table));
  // In ODBC catalog searches "_" can stand for any one character. Taken as a pattern, "tabl_"
  // would match the existing "table"; as a name it must not.
  EXPECT_FALSE(source.TableExists("it's a \"odd\" tabl_"));
  std::vector<std::string> names = source.TableNames(false);
  EXPECT_NE(std::find(names.begin(), names.end(), table), names.end());
  {
    std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter(table, defs);
    writer->Append({Int(42)});
    writer->Finish();
  }
  TFieldDefs described;
  TIndexDefs indexes;
  source.DescribeTable(table, described, indexes);
  std::unique_ptr<TOdbcTableReader> reader = source.OpenReader(table, described);
  std::vector<TOdbcValue> row;
  ASSERT_TRUE(reader->Next(row));
  EXPECT_EQ(row[0].Integer, 42);
  // Ends the open SELECT on this connection before the table under it is dropped.
  reader.reset();
  source.DropTable(table);
  EXPECT_FALSE(source.TableExists(table));
}

// Appends 10,000 + 1,000 rows, one array more than a commit interval, and never calls Finish.
TEST_P(OdbcSourceTest, RowsAreCommittedEveryTenThousandAndTheRestRolledBackOnFailure) {
  TOdbcSource source("db");
  TFieldDefs defs;
  defs.Add("N", ftInteger);
  source.CreateTable("Counted", defs, {});
  // A second connection sees committed rows only, which is how the test tells sent rows from
  // committed ones.
  TOdbcSource observer("db");
  {
    std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter("Counted", defs);
    for (int i = 0; i < TOdbcTableWriter::kCommitRows + TOdbcTableWriter::kBatchRows; ++i) {
      writer->Append({Int(i)});
    }
    // The first 10,000 rows are committed; the next array is sent but not committed.
    EXPECT_EQ(writer->RowsWritten(), 11000);
    EXPECT_EQ(observer.RecordCount("Counted"), 10000);
  }  // destroyed without Finish: the uncommitted array is rolled back
  // The source can count by itself again now that the writer and its transaction are gone.
  EXPECT_EQ(source.RecordCount("Counted"), 10000);
}

// The two calls notice the missing table at different points: DescribeTable in the catalog,
// OpenReader when the SELECT runs, because it takes the field definitions as given and does not
// consult the catalog.
TEST_P(OdbcSourceTest, AVanishedTableIsNamedWithItsAlias) {
  TOdbcSource source("db");
  std::string message = MessageOf([&] {
    TFieldDefs fields;
    TIndexDefs indexes;
    source.DescribeTable("Gone", fields, indexes);
  });
  EXPECT_EQ(message, "alias \"db\", table \"Gone\": the table does not exist or has no columns");
  TFieldDefs defs;
  defs.Add("N", ftInteger);
  message = MessageOf([&] { source.OpenReader("Gone", defs); });
  EXPECT_EQ(message.rfind("alias \"db\", table \"Gone\": running SELECT \"N\" FROM \"Gone\": [", 0),
            0u)
      << message;
}

// Two rows with the same key travel in one array, so the error gives the range "rows 1 to 2"
// instead of a single row. Unwinding destroys the writer before the count, and the count of 0
// shows that the first row was not kept either.
TEST_P(OdbcSourceTest, AFailingRowNamesItsArrayAndKeepsNothingOfIt) {
  TOdbcSource source("db");
  TFieldDefs defs;
  defs.Add("K", ftInteger, 0, true);
  TIndexDefs indexes;
  indexes.Add("", "K", ixPrimary | ixUnique);
  source.CreateTable("Keyed", defs, indexes);
  std::string message = MessageOf([&] {
    std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter("Keyed", defs);
    writer->Append({Int(1)});
    writer->Append({Int(1)});
    writer->Finish();
  });
  EXPECT_EQ(message.rfind("alias \"db\", table \"Keyed\": executing: [", 0), 0u) << message;
  EXPECT_NE(message.find("(rows 1 to 2)"), std::string::npos) << message;
  EXPECT_EQ(source.RecordCount("Keyed"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSourceTest,
                         ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         testing::OdbcBackendName);

// Schemas are PostgreSQL's; SQLite has none.
using OdbcPostgresTest = testing::OdbcBackendTest;

// The two tables share a name but not their columns: one has a, the other b and c. A look-up that
// ignored the schema would find three fields instead of one.
TEST_P(OdbcPostgresTest, ATableOfTheSameNameInAnotherSchemaDoesNotMixIn) {
  TOdbcSource source("db");
  // The empty context means that a failure of this set-up would be reported as "ODBC" without an
  // alias.
  TOdbcStatement statement(source.Connection(), {});
  statement.ExecDirect("CREATE SCHEMA other");
  statement.ExecDirect("CREATE TABLE public.\"Twice\" (a integer)");
  statement.ExecDirect("CREATE TABLE other.\"Twice\" (b text, c text)");
  TFieldDefs fields;
  TIndexDefs indexes;
  source.DescribeTable("Twice", fields, indexes);
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields[0].Name, "a");
  EXPECT_EQ(source.RecordCount("Twice"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcPostgresTest, ::testing::Values(TBackend::Postgres),
                         testing::OdbcBackendName);

// The expected order is user names as they were added, not sorted, and then the system name.
TEST(OdbcAliases, ListsTheUserAndTheSystemDataSources) {
  TOdbcTestConfig config;
  config.AddSqliteDataSource("Mine", config.Folder().File("a.sqlite"));
  config.AddSqliteDataSource("Also mine", config.Folder().File("b.sqlite"));
  config.AddSystemDataSource("Shared", {{"Driver", "SQLite3"},
                                        {"Database", config.Folder().File("c.sqlite")}});
  EXPECT_EQ(TOdbcSource::AliasNames(),
            (std::vector<std::string>{"Mine", "Also mine", "Shared"}));
}

// Connecting happens in the constructor, so building the source is enough to raise the error.
TEST(OdbcAliases, AnUnknownAliasIsNamed) {
  TOdbcTestConfig config;
  std::string message = MessageOf([] { TOdbcSource source("NoSuchAlias"); });
  EXPECT_EQ(message.rfind("alias \"NoSuchAlias\": connecting: [IM002]", 0), 0u) << message;
}

// Tells a server that cannot be reached from an alias that does not exist: the state here is
// 08001, the standard one for a connection that cannot be established, not IM002.
TEST(OdbcAliases, AServerThatRefusesTheConnectionIsNamed) {
  TOdbcTestConfig config;
  TPostgresTestServer server;
  config.AddUserDataSource("pg", {{"Driver", "PostgreSQL Unicode"},
                                  {"Servername", server.SocketFolder()},
                                  {"Port", std::to_string(server.Port())},
                                  {"Database", "postgres"},
                                  {"Username", server.User()}});
  { TOdbcSource reachable("pg"); }
  // The same alias has just connected, so its settings work and the failure that follows comes
  // from the stopped server.
  server.Stop();
  std::string message = MessageOf([] { TOdbcSource source("pg"); });
  EXPECT_EQ(message.rfind("alias \"pg\": connecting: [08001]", 0), 0u) << message;
}

}  // namespace
}  // namespace ferrox
