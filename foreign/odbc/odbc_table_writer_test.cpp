// TOdbcTableWriter's two forms against real databases (the SQLite driver and a PostgreSQL
// server of the test's own): multi-row INSERTs store what the single-row form stores, and
// a refused row costs its group alone and is named.
#include "foreign/odbc/odbc_table_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "foreign/odbc/odbc_source.h"
#include "foreign/odbc/testing/odbc_backend_fixture.h"
#include "foreign/odbc/testing/odbc_values.h"
#include "platform/system/date_time.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using TBackend = testing::TOdbcBackend;
using OdbcTableWriterTest = testing::OdbcBackendTest;

using testing::Flt;
using testing::Int;
using testing::Txt;

TFieldDefs MixedFields() {
  TFieldDefs defs;
  defs.Add("Id", ftInteger, 0, true);
  defs.Add("Name", ftWideString, 40);
  defs.Add("Amount", ftFloat);
  defs.Add("Stamp", ftDateTime);
  defs.Add("Notes", ftMemo);
  defs.Add("Data", ftBlob);
  return defs;
}

std::string Bytes(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char((i * 131 + seed * 7 + i / 97) & 0xFF);
  return bytes;
}

// Rows with NULLs and empty texts in every variable column, binary values of many lengths
// (the empty one too), and a few values long enough to outgrow the bound slots: a
// megabyte of text and of bytes, which no group lays out in slots of their length, and
// 300,000 bytes, which widen the slots of their group.
std::vector<std::vector<TOdbcValue>> MixedRows(int count) {
  std::vector<std::vector<TOdbcValue>> rows;
  for (int i = 1; i <= count; ++i) {
    std::vector<TOdbcValue> row(6);
    row[0] = Int(i);
    if (i % 5 != 0) row[1] = Txt(i % 7 == 0 ? "" : "name " + std::to_string(i) + " ü東");
    if (i % 6 != 0) row[2] = Flt(i * 0.25 - 100);
    if (i % 8 != 0) row[3] = Flt(EncodeDateTime(2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60, i % 1000));
    if (i % 4 != 0) row[4] = Txt("note " + std::string(size_t(i % 50), 'x') + " «" + std::to_string(i) + "»");
    if (i % 9 != 0) row[5] = Txt(Bytes(size_t(i % 13), unsigned(i)));
    rows.push_back(std::move(row));
  }
  std::string longText;
  while (longText.size() < (size_t(1) << 20)) longText += "Grüße aus 東京, line " + std::to_string(longText.size()) + "\r\n";
  rows[2][4] = Txt(longText);
  rows[size_t(count) - 3][4] = Txt(longText.substr(0, 300000));
  rows[500][5] = Txt(Bytes(size_t(1) << 20, 3));
  rows[700][5] = Txt(Bytes(300000, 4));
  return rows;
}

std::vector<std::vector<TOdbcValue>> ReadAll(TOdbcSource& source, const std::string& table) {
  TFieldDefs described;
  TIndexDefs indexes;
  source.DescribeTable(table, described, indexes);
  std::unique_ptr<TOdbcTableReader> reader = source.OpenReader(table, described);
  std::vector<std::vector<TOdbcValue>> rows;
  std::vector<TOdbcValue> row;
  while (reader->Next(row)) rows.push_back(row);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0].Integer < b[0].Integer; });
  return rows;
}

void ExpectSameRows(const std::vector<std::vector<TOdbcValue>>& expected,
                    const std::vector<std::vector<TOdbcValue>>& actual, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(actual.size(), expected.size());
  int differing = 0;
  for (size_t r = 0; r < expected.size() && differing < 5; ++r) {
    for (size_t c = 0; c < expected[r].size(); ++c) {
      const TOdbcValue& want = expected[r][c];
      const TOdbcValue& got = actual[r][c];
      bool same = got.Null == want.Null &&
                  (want.Null || (got.Integer == want.Integer && got.Bytes == want.Bytes &&
                                 std::abs(got.Float - want.Float) <= 1e-9));
      if (!same) {
        ++differing;
        ADD_FAILURE() << "row " << r + 1 << ", column " << c + 1 << ": null " << got.Null
                      << " length " << got.Bytes.size() << ", expected null " << want.Null
                      << " length " << want.Bytes.size();
      }
    }
  }
}

TEST_P(OdbcTableWriterTest, MultiRowInsertsStoreWhatTheSingleRowFormStores) {
  TOdbcSource source("db");
  TFieldDefs defs = MixedFields();
  source.CreateTable("Multi", defs, {});
  source.CreateTable("Single", defs, {});
  // 37 rows a statement: every batch of 1,000 ends with a short group of 1, the last
  // batch (45 rows) with one of 8.
  const size_t maxParameters = 37 * defs.Count();
  std::vector<std::vector<TOdbcValue>> rows = MixedRows(TOdbcTableWriter::kBatchRows + 45);
  {
    std::unique_ptr<TOdbcTableWriter> writer =
        source.OpenWriter("Multi", defs, TOdbcInsertForm::MultiRow, maxParameters);
    EXPECT_EQ(writer->RowsPerStatement(), 37u);
    for (const auto& row : rows) writer->Append(row);
    writer->Finish();
    EXPECT_EQ(writer->Form(), TOdbcInsertForm::MultiRow) << "the driver refused multi-row INSERTs";
    EXPECT_EQ(writer->RowsWritten(), int64_t(rows.size()));
  }
  {
    std::unique_ptr<TOdbcTableWriter> writer =
        source.OpenWriter("Single", defs, TOdbcInsertForm::SingleRow);
    for (const auto& row : rows) writer->Append(row);
    writer->Finish();
  }
  std::vector<std::vector<TOdbcValue>> multi = ReadAll(source, "Multi");
  std::vector<std::vector<TOdbcValue>> single = ReadAll(source, "Single");
  ExpectSameRows(rows, multi, "multi-row form");
  ExpectSameRows(rows, single, "single-row form");
}

TEST_P(OdbcTableWriterTest, TheSingleRowFormCutsItsArraysAroundLongValues) {
  // Without binary values the single-row form sends arrays; a megabyte of text among a
  // thousand rows would make every slot of one array that long.
  TOdbcSource source("db");
  TFieldDefs defs;
  defs.Add("Id", ftInteger, 0, true);
  defs.Add("Notes", ftMemo);
  source.CreateTable("Notes", defs, {});
  std::vector<std::vector<TOdbcValue>> rows;
  for (int i = 1; i <= 2500; ++i) {
    std::string note = i % 300 == 0 ? std::string(size_t(1) << 20, char('a' + i % 26)) : "short " + std::to_string(i);
    rows.push_back({Int(i), i % 7 == 0 ? TOdbcValue{} : Txt(note)});
  }
  std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter("Notes", defs, TOdbcInsertForm::SingleRow);
  for (const auto& row : rows) writer->Append(row);
  writer->Finish();
  ExpectSameRows(rows, ReadAll(source, "Notes"), "single-row arrays");
}

TEST_P(OdbcTableWriterTest, TheDefaultGroupFillsABatchOfSevenColumns) {
  // The export's own table: 1,000 rows of 7 columns in one statement of 7,000 parameters.
  TOdbcSource source("db");
  TFieldDefs defs = MixedFields();
  defs.Add("Extra", ftLargeint);
  source.CreateTable("Wide", defs, {});
  std::vector<std::vector<TOdbcValue>> rows = MixedRows(2 * TOdbcTableWriter::kBatchRows + 1);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(i % 3 == 0 ? TOdbcValue{} : Int(int64_t(i) * 3000000000));
  std::unique_ptr<TOdbcTableWriter> writer = source.OpenWriter("Wide", defs);
  EXPECT_EQ(writer->RowsPerStatement(), size_t(TOdbcTableWriter::kBatchRows));
  for (const auto& row : rows) writer->Append(row);
  writer->Finish();
  EXPECT_EQ(writer->Form(), TOdbcInsertForm::MultiRow);
  ExpectSameRows(rows, ReadAll(source, "Wide"), "seven columns");
}

TEST_P(OdbcTableWriterTest, ARefusedRowLosesOnlyItsGroupAndIsNamed) {
  TOdbcSource source("db");
  TFieldDefs defs;
  defs.Add("K", ftInteger, 0, true);
  TIndexDefs indexes;
  indexes.Add("", "K", ixPrimary | ixUnique);
  source.CreateTable("Keyed", defs, indexes);
  std::unique_ptr<TOdbcTableWriter> writer =
      source.OpenWriter("Keyed", defs, TOdbcInsertForm::MultiRow, 10);  // 10 rows a statement
  const int total = TOdbcTableWriter::kBatchRows + 5;
  std::string message;
  for (int k = 1; k <= total; ++k) {
    // Rows 37 and 38 repeat each other; row 1,003 repeats key 3.
    int key = k == 38 ? 37 : k == 1003 ? 3 : k;
    try {
      writer->Append({Int(key)});
    } catch (const EOdbcError& error) {
      message += error.what();
    }
  }
  EXPECT_EQ(message.rfind("alias \"db\", table \"Keyed\": executing: [", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(" (rows 31 to 40)")) << message;
  message = MessageOf([&] { writer->Finish(); });
  EXPECT_TRUE(message.ends_with(" (rows 1001 to 1005)")) << message;
  EXPECT_EQ(writer->Form(), TOdbcInsertForm::MultiRow);
  writer->Finish();  // commits what arrived
  std::set<int64_t> keys;
  for (const auto& row : ReadAll(source, "Keyed")) keys.insert(row[0].Integer);
  std::set<int64_t> expected;
  for (int k = 1; k <= 1000; ++k) if (k < 31 || k > 40) expected.insert(k);
  EXPECT_EQ(keys, expected);

  // A refused first group may be the form's fault: the batch goes again as single rows,
  // and a row refused there too is named with its whole batch, as that form names it.
  writer = source.OpenWriter("Keyed", defs, TOdbcInsertForm::MultiRow, 10);
  for (int k = 2001; k <= 2020; ++k) writer->Append({Int(k == 2003 ? 5 : k)});
  message = MessageOf([&] { writer->Finish(); });
  EXPECT_TRUE(message.ends_with(" (rows 1 to 20)")) << message;
  EXPECT_EQ(writer->Form(), TOdbcInsertForm::SingleRow);
  writer.reset();  // rolled back
  EXPECT_EQ(source.RecordCount("Keyed"), int64_t(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcTableWriterTest,
                         ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         testing::OdbcBackendName);

}  // namespace
}  // namespace ferrox
