// Quoting of identifiers and the choice of column types from a driver's type list.
#include "foreign/odbc/odbc_sql_text.h"

#include <gtest/gtest.h>

#include "foreign/odbc/odbc_type_map.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Checks the identifier quoting, the exact text of the INSERT, CREATE INDEX and CREATE TABLE
// statements, and the column type picked for a field from a hand-written driver type list. No
// connection is opened: the functions under test take the quote string, the type list and the
// error context as arguments. Failures are checked through MessageOf, which turns the raised error
// into text to compare.
TEST(OdbcQuoting, QuotesAndDoublesTheDriversQuoteCharacter) {
  struct TCase {
    std::string Name, Quote, Quoted;
  };
  const TCase cases[] = {
      {"Plain", "\"", "\"Plain\""},
      {"it's a \"table\"", "\"", "\"it's a \"\"table\"\"\""},
      {"a`b", "`", "`a``b`"},
      {"\"; DROP TABLE x; --", "\"", "\"\"\"; DROP TABLE x; --\""},
      {"Plain_1", "", "Plain_1"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(QuoteIdentifier(c.Name, c.Quote, {"A", "T"}), c.Quoted) << c.Name;
  }
}

TEST(OdbcQuoting, WithoutAQuoteCharacterOnlyPlainNamesPass) {
  EXPECT_EQ(MessageOf([] { QuoteIdentifier("a b", "", {"A", "T"}); }),
            "alias \"A\", table \"T\": the driver cannot quote names, and \"a b\" is not a plain "
            "name");
  // Only the fact that something is raised matters here. The first name starts with a digit, which
  // is not plain; the second is empty, which is refused even though a quote character is given.
  EXPECT_NE(MessageOf([] { QuoteIdentifier("1a", "", {"A", ""}); }), "(no exception)");
  EXPECT_NE(MessageOf([] { QuoteIdentifier("", "\"", {"A", ""}); }), "(no exception)");
}

TEST(OdbcStatements, InsertHasOneMarkerAColumnAndQuotedNames) {
  EXPECT_EQ(InsertSql("t x", {"a", "b\"c"}, "\"", {}),
            "INSERT INTO \"t x\" (\"a\", \"b\"\"c\") VALUES (?, ?)");
  // Three rows of three columns need nine markers, while the column list appears once.
  EXPECT_EQ(InsertSql("t", {"a", "b", "c"}, "`", {}, 3),
            "INSERT INTO `t` (`a`, `b`, `c`) VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)");
  // The two directions belong to the fields by position, so only "b" gets DESC.
  EXPECT_EQ(CreateIndexSql("ix", "t", {"a", "b"}, {false, true}, true, "\"", {}),
            "CREATE UNIQUE INDEX \"ix\" ON \"t\" (\"a\", \"b\" DESC)");
  EXPECT_EQ(CreateTableSql("t", {{"a", "integer", true}, {"b", "varchar(3)", false}}, {"a"},
                           "\"", {}),
            "CREATE TABLE \"t\" (\"a\" integer NOT NULL, \"b\" varchar(3), PRIMARY KEY (\"a\"))");
}

TEST(OdbcTypeChoice, TakesThePreferredTypeTheDriverHasAndItsLength) {
  // The order and the limits matter to the cases below: "serial" stands before "int4" with the
  // same SQL type, and "varchar" ends at 255, so a string of 300 has to go to "text".
  std::vector<TOdbcTypeInfo> types = {
      {"serial", SQL_INTEGER, 10, "", true},
      {"int4", SQL_INTEGER, 10, "", false},
      {"varchar", SQL_WVARCHAR, 255, "max. length", false},
      {"text", SQL_WLONGVARCHAR, 0, "", false},
      {"float8", SQL_DOUBLE, 15, "", false},
      {"bytea", SQL_LONGVARBINARY, 0, "", false},
  };
  struct TCase {
    TFieldType Type;
    int Size;
    std::string Expected;
  };
  const TCase cases[] = {
      {ftInteger, 0, "int4"},          // the auto-increment type is never chosen
      {ftAutoInc, 0, "int4"},
      {ftString, 30, "varchar(30)"},
      {ftWideString, 60, "varchar(30)"},  // a wide string's size is in bytes
      {ftString, 300, "text"},         // longer than the driver's varchar
      {ftMemo, 0, "text"},
      {ftCurrency, 0, "float8"},
      {ftBlob, 0, "bytea"},
      {ftSmallint, 0, "int4"},         // no smallint: the next wider type
  };
  for (const TCase& c : cases) {
    TFieldDef field;
    field.Name = "f";
    field.DataType = c.Type;
    field.Size = c.Size;
    EXPECT_EQ(ColumnTypeFor(field, types, {}), c.Expected) << int(c.Type);
  }
  // The list offers neither a date nor a timestamp type, and a text column is not taken instead:
  // the choice raises and names the field.
  TFieldDef date;
  date.Name = "When";
  date.DataType = ftDate;
  EXPECT_EQ(MessageOf([&] { ColumnTypeFor(date, types, {"A", "T"}); }),
            "alias \"A\", table \"T\": the driver has no column type for field \"When\"");
}

}  // namespace
}  // namespace ferrox
