// The alias driver behind TForeignTable and TForeignSession: a table created from field
// and index definitions, filled through the fields and BLOB streams as the transfer
// fills it, read back the same way, and the lists of aliases and tables.
#include "foreign/odbc/odbc_driver.h"

#include <gtest/gtest.h>

#include "foreign/foreign_table.h"
#include "foreign/odbc/testing/odbc_backend_fixture.h"
#include "platform/data/blob_field.h"
#include "platform/system/date_time.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using TBackend = testing::TOdbcBackend;

// Drives the alias driver from the outside, through TForeignTable and TForeignSession, against
// SQLite and PostgreSQL. SetUp registers a TOdbcDriver with the session of the test, and tables
// built on that session reach it under the alias "db". The tests create a table from definitions,
// fill it through fields and BLOB streams, and then read rows, lists or messages back through the
// same public calls. The expected texts are the ones TOdbcDriver, TOdbcSource and TOdbcContext put
// together, so a changed wording there shows up here.
class OdbcDriverTest : public testing::OdbcBackendTest {
protected:
  // The override hides the base set-up, so it has to call it itself. The session takes ownership
  // of the driver.
  void SetUp() override {
    testing::OdbcBackendTest::SetUp();
    FSession.AddDriver(std::make_unique<TOdbcDriver>());
  }
  void Name(TForeignTable& table, const std::string& tableName) {
    table.SetDatabaseName("db");
    table.SetTableName(tableName);
  }
  // The inner block destroys the stream before CloseBlob runs, so the field is not closed while a
  // stream on it is still alive.
  void WriteBlob(TForeignTable& table, const std::string& field, const std::string& bytes) {
    {
      std::unique_ptr<TStream> stream = table.CreateBlobStream(&table.FieldByName(field), bmWrite);
      stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
    table.CloseBlob(&table.FieldByName(field));
  }
  // The cast is unchecked: field must name a memo or BLOB field.
  std::string ReadBlob(TForeignTable& table, const std::string& field) {
    return static_cast<TBlobField&>(table.FieldByName(field)).AsString();
  }

  TForeignSession FSession;
};

TEST_P(OdbcDriverTest, ATableMadeAndFilledThroughTheForeignTableReadsBackTheSame) {
  // Multiplying by 31 repeats every 256 bytes; the shifted term adds 1 every 4096 bytes, so byte 0
  // is 0 and byte 4096 is 1. A lost, doubled or swapped 4096-byte block therefore changes the
  // content.
  std::string megabyte(size_t(1) << 20, '\0');
  for (size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = char(i * 31 + (i >> 12));
  const TDateTime stamp = EncodeDateTime(2023, 7, 14, 8, 30, 15, 250);
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "Export Me");
    table.FieldDefs().Add("Id", ftInteger, 0, true);
    table.FieldDefs().Add("Title", ftWideString, 40);
    table.FieldDefs().Add("Count", ftSmallint);
    table.FieldDefs().Add("Done", ftBoolean);
    table.FieldDefs().Add("Price", ftFloat);
    table.FieldDefs().Add("Day", ftDate);
    table.FieldDefs().Add("At", ftDateTime);
    table.FieldDefs().Add("Body", ftMemo);
    table.FieldDefs().Add("Image", ftBlob);
    // The primary index needs no name: TOdbcSource::CreateTable makes it the primary key of the
    // table and runs no CREATE INDEX for it.
    table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    table.IndexDefs().Add("ByTitle", "Title", 0);
    // An existing table would make CreateTable fail, so the test stops here instead of going on.
    ASSERT_FALSE(table.Exists());
    table.CreateTable();
    EXPECT_TRUE(table.Exists());
    EXPECT_EQ(table.TableType(), ttODBC);
    table.Open();
    table.Append();
    table.FieldByName("Id").SetAsInteger(1);
    table.FieldByName("Title").SetAsString("Ünïcødé ☃ 𝄞");
    table.FieldByName("Count").SetAsInteger(-7);
    table.FieldByName("Done").SetAsBoolean(true);
    table.FieldByName("Price").SetAsFloat(19.95);
    table.FieldByName("Day").SetAsDateTime(EncodeDate(2000, 2, 29));
    table.FieldByName("At").SetAsDateTime(stamp);
    // Memo streams carry the engine's code page (1252 here); the alias stores UTF-8.
    WriteBlob(table, "Body", Utf8ToAnsi("Zeile 1\nÄ 2", 1252));
    WriteBlob(table, "Image", megabyte);
    table.Post();
    table.Append();
    // Just the required field is set; the other eight must come back as NULL below.
    table.FieldByName("Id").SetAsInteger(2);
    table.Post();
    table.Close();
  }
  // A second table object gets its own cursor and with it its own connection, so the values come
  // from the database and not from anything the first one kept.
  TForeignTable table(nullptr, &FSession);
  Name(table, "Export Me");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
  ASSERT_NE(table.IndexDefs().Find("ByTitle"), nullptr);
  table.First();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 1);
  EXPECT_EQ(table.FieldByName("Title").AsString(), "Ünïcødé ☃ 𝄞");
  EXPECT_EQ(table.FieldByName("Count").AsInteger(), -7);
  EXPECT_TRUE(table.FieldByName("Done").AsBoolean());
  EXPECT_DOUBLE_EQ(table.FieldByName("Price").AsFloat(), 19.95);
  EXPECT_DOUBLE_EQ(table.FieldByName("Day").AsDateTime(), EncodeDate(2000, 2, 29));
  // The tolerance of 1e-9 days is about 0.09 ms, so the 250 ms of the stamp must survive to the
  // millisecond.
  EXPECT_NEAR(table.FieldByName("At").AsDateTime(), stamp, 1e-9);
  EXPECT_EQ(table.FieldAsUtf8(&table.FieldByName("Body")), "Zeile 1\nÄ 2");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing a megabyte.
  EXPECT_TRUE(ReadBlob(table, "Image") == megabyte);
  table.Next();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 2);
  for (const char* name : {"Title", "Count", "Done", "Price", "Day", "At", "Body", "Image"}) {
    EXPECT_TRUE(table.FieldByName(name).IsNull()) << name;
  }
  // The second Next steps past row 2, the last one, and that is what sets Eof.
  table.Next();
  EXPECT_TRUE(table.Eof());
  table.Close();
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
}

// The name holds a blank, so the list must return it whole and unquoted.
TEST_P(OdbcDriverTest, TheSessionListsTheAliasAndItsTables) {
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "one table");
    table.FieldDefs().Add("N", ftInteger);
    table.CreateTable();
  }
  TStringList aliases;
  FSession.GetAliasNames(aliases);
  ASSERT_EQ(aliases.Count(), 1);
  EXPECT_EQ(aliases[0], "db");
  TStringList tables;
  FSession.GetTableNames("db", "", true, false, tables);
  ASSERT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables[0], "one table");
}

// CreateTable drops ByUpper with a message and goes on; ByNameCi gets a message and is still
// created. Messages follow the order of the definitions, and after opening, one of the two indexes
// is left.
TEST_P(OdbcDriverTest, IndexesSqlCannotHoldAreReportedNotFailed) {
  TForeignTable table(nullptr, &FSession);
  Name(table, "Indexed");
  table.FieldDefs().Add("Name", ftWideString, 40);
  table.IndexDefs().Add("ByUpper", "UPPER(Name)", ixExpression);
  table.IndexDefs().Add("ByNameCi", "Name", ixCaseInsensitive);
  table.CreateTable();
  EXPECT_EQ(table.CreateMessages(),
            (std::vector<std::string>{"Index ByUpper: an expression index is not created.",
                                      "Index ByNameCi: created case-sensitive."}));
  table.Open();
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.IndexDefs()[0].Name, "ByNameCi");
}

// A missing table is reported with its alias. For the missing alias, rfind(..., 0) == 0 means
// "starts with": the test fixes the text up to the SQLSTATE and leaves the wording of the driver
// manager open. IM002 is the standard state for a data source name that is not found.
TEST_P(OdbcDriverTest, OpeningAMissingTableNamesAliasAndTable) {
  TForeignTable table(nullptr, &FSession);
  Name(table, "Nowhere");
  EXPECT_EQ(MessageOf([&] { table.Open(); }),
            "alias \"db\", table \"Nowhere\": the table does not exist or has no columns");
  TStringList tables;
  EXPECT_EQ(MessageOf([&] { FSession.GetTableNames("missing", "", true, false, tables); })
                .rfind("alias \"missing\": connecting: [IM002]", 0),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDriverTest,
                         ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         testing::OdbcBackendName);

}  // namespace
}  // namespace ferrox
