// The comparison rules of an index, type by type, against values written into records
// by hand: NULL first, directions, case, the record id part, partial keys, BCD and NaN.
#include "engine/tables/index_comparer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/tables/testing/index_test_tables.h"

namespace ferrox {
namespace {

// Checks the record comparison by building two records in an in-memory table, setting chosen
// columns and looking at the sign of the result. The parameterized test takes one column and two
// values from each table entry and compares them in both directions. The separate tests cover what
// one column cannot show: several parts, the record id, partial keys and a string that fills its
// column. Sign reduces a result to -1, 0 or 1, since the comparison promises only a sign and not a
// magnitude.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

using TSetter = std::function<void(const TMemoryRecordTable&, std::vector<uint8_t>&)>;

// The setter captures its field and value by copy, because it is stored in the case list and runs
// long after this call has returned.
TSetter Str(int32_t field, std::string value) {
  return [=](const TMemoryRecordTable& t, std::vector<uint8_t>& r) { t.SetString(r, field, value); };
}
TSetter Wide(int32_t field, std::u16string value) {
  return [=](const TMemoryRecordTable& t, std::vector<uint8_t>& r) { t.SetWide(r, field, value); };
}
TSetter Int(int32_t field, int64_t value) {
  return [=](const TMemoryRecordTable& t, std::vector<uint8_t>& r) { t.SetInt(r, field, value); };
}
TSetter Dbl(int32_t field, double value) {
  return [=](const TMemoryRecordTable& t, std::vector<uint8_t>& r) { t.SetDouble(r, field, value); };
}
// Writes the column's bytes as given, for values the typed setters do not express, such as a
// boolean true stored as 0xFF or the packed bytes of a BCD.
TSetter Raw(int32_t field, std::vector<uint8_t> bytes) {
  return [=](const TMemoryRecordTable& t, std::vector<uint8_t>& r) { t.SetBytes(r, field, bytes); };
}
// Does nothing to the record: the NULL cases rely on NewRecord leaving its columns NULL until a
// setter fills them.
TSetter Null() {
  return [](const TMemoryRecordTable&, std::vector<uint8_t>&) {};
}

// One comparison on a single-column index. Expected holds for A against B with Descending already
// applied, so a descending case lists the reversed sign.
struct TCase {
  const char* What;
  int32_t Field;
  TSetter A;
  TSetter B;
  bool Descending;
  bool CaseInsensitive;
  int Expected;  // sign of Compare(A, B)
};

class IndexComparerTest : public ::testing::TestWithParam<TCase> {};

TEST_P(IndexComparerTest, OrdersTwoRecords) {
  const TCase& c = GetParam();
  // Each case builds its own table and records, so no value set by one case reaches another. The
  // differing record ids 1 and 2 must not matter, as the id is not a key part here; the cases that
  // expect 0 would show it if they did.
  TMemoryRecordTable table = AllTypesTable();
  std::vector<uint8_t> a = table.NewRecord(1);
  std::vector<uint8_t> b = table.NewRecord(2);
  c.A(table, a);
  c.B(table, b);
  TIndexHeader index = TIndexHeader::Make("ix", {c.Field}, 0);
  index.SetPartAscending(0, !c.Descending);
  index.SetPartCaseInsensitive(0, c.CaseInsensitive);
  EXPECT_EQ(Sign(CompareRecordsByIndex(index, table, a.data(), b.data())), c.Expected) << c.What;
  // The swapped call must give the opposite sign. A comparison that answered -1 both ways would
  // pass the first check, yet sorting by it would have no consistent order.
  EXPECT_EQ(Sign(CompareRecordsByIndex(index, table, b.data(), a.data())), -c.Expected) << c.What;
}

// A quiet NaN, which is neither less than, equal to nor greater than any number under the plain
// operators; the case using it pins the result to 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Several values are picked so that a wrong reading flips the sign. The word 0xFFFF would be -1 if
// read as signed and would sort before 1. "a" against "B" reverses under byte order, where 0x61
// follows 0x42. The date-time pair 63e12 + 0.4 and 63e12 is equal only after rounding, while a
// whole millisecond more must still differ. The two BCD values differ in their bytes and yet
// compare equal, but a NULL BCD still sorts first, because NULLs are settled before the type is
// looked at.
INSTANTIATE_TEST_SUITE_P(
    EveryType, IndexComparerTest,
    ::testing::Values(
        TCase{"string by collation, not bytes", colName, Str(colName, "a"), Str(colName, "B"), false, false, -1},
        TCase{"string case twins differ with case", colName, Str(colName, "abc"), Str(colName, "ABC"), false, false, -1},
        TCase{"string case twins equal without case", colName, Str(colName, "abc"), Str(colName, "ABC"), false, true, 0},
        TCase{"shorter string first", colName, Str(colName, "ab"), Str(colName, "abc"), false, false, -1},
        TCase{"empty string after NULL", colName, Null(), Str(colName, ""), false, false, -1},
        TCase{"string descending", colName, Str(colName, "a"), Str(colName, "b"), true, false, 1},
        TCase{"wide by locale", colWide, Wide(colWide, u"\u00e4pfel"), Wide(colWide, u"zebra"), false, false, -1},
        TCase{"wide case twins equal without case", colWide, Wide(colWide, u"abc"), Wide(colWide, u"ABC"), false, true, 0},
        TCase{"wide case twins differ with case", colWide, Wide(colWide, u"abc"), Wide(colWide, u"ABC"), false, false, -1},
        TCase{"smallint signed", colSmall, Int(colSmall, -1), Int(colSmall, 1), false, false, -1},
        TCase{"integer signed", colInt, Int(colInt, -5), Int(colInt, 3), false, false, -1},
        TCase{"integer descending", colInt, Int(colInt, -5), Int(colInt, 3), true, false, 1},
        TCase{"largeint signed", colBig, Int(colBig, -(int64_t(1) << 40)), Int(colBig, 1), false, false, -1},
        TCase{"word unsigned", colWord, Int(colWord, 0xFFFF), Int(colWord, 1), false, false, 1},
        TCase{"boolean false before true", colBool, Raw(colBool, {0, 0}), Raw(colBool, {1, 0}), false, false, -1},
        TCase{"boolean trues equal", colBool, Raw(colBool, {1, 0}), Raw(colBool, {0xFF, 0xFF}), false, false, 0},
        TCase{"float numeric", colFloat, Dbl(colFloat, -2.5), Dbl(colFloat, 1.0), false, false, -1},
        TCase{"float zeros equal", colFloat, Dbl(colFloat, -0.0), Dbl(colFloat, 0.0), false, false, 0},
        TCase{"float NaN equals a number", colFloat, Dbl(colFloat, kNaN), Dbl(colFloat, 1.0), false, false, 0},
        TCase{"currency numeric", colMoney, Dbl(colMoney, 10.0), Dbl(colMoney, 9.99), false, false, 1},
        TCase{"BCD always equal", colBcd, Raw(colBcd, {1, 2, 0x10, 0, 0, 0, 0, 0}), Raw(colBcd, {9, 2, 0x99, 0, 0, 0, 0, 0}), false, false, 0},
        TCase{"BCD NULL still first", colBcd, Null(), Raw(colBcd, {9, 2, 0x99, 0, 0, 0, 0, 0}), false, false, -1},
        TCase{"date by day", colDate, Int(colDate, 730000), Int(colDate, 730001), false, false, -1},
        TCase{"time by milliseconds", colTime, Int(colTime, 999), Int(colTime, 1000), false, false, -1},
        TCase{"date-time rounds to a millisecond", colStamp, Dbl(colStamp, 63e12 + 0.4), Dbl(colStamp, 63e12), false, false, 0},
        TCase{"date-time whole milliseconds apart", colStamp, Dbl(colStamp, 63e12 + 1), Dbl(colStamp, 63e12), false, false, 1},
        TCase{"date-time before 1899 in time order", colStamp, Dbl(colStamp, 86400000.0 * 10 + 6 * 3600000.0), Dbl(colStamp, 86400000.0 * 10 + 18 * 3600000.0), false, false, -1},
        TCase{"NULL first ascending", colInt, Null(), Int(colInt, -100), false, false, -1},
        TCase{"NULL last descending", colInt, Null(), Int(colInt, -100), true, false, 1},
        TCase{"two NULLs equal", colInt, Null(), Null(), true, false, 0}));

// The ids 5 and 0x80000000 tell the two readings apart: as a signed number the second would be
// negative and sort first.
TEST(IndexComparerRules, RecordIdIsUnsignedAndNeverReversed) {
  TMemoryRecordTable table = AllTypesTable();
  TIndexHeader index = TIndexHeader::Make("ix", {colInt, kRecordIdColumn}, 0);
  index.Descending = true;
  std::vector<uint8_t> a = table.NewRecord(5);
  std::vector<uint8_t> b = table.NewRecord(0x80000000u);
  table.SetInt(a, colInt, 7);
  table.SetInt(b, colInt, 7);
  // With the integers equal the id decides, and 5 stays first although the whole index is
  // descending.
  EXPECT_LT(CompareRecordsByIndex(index, table, a.data(), b.data()), 0);
  table.SetInt(b, colInt, 8);  // the descending part decides first
  // Now 7 against 8 gives -1, which the descending part turns into a positive result before the id
  // is reached.
  EXPECT_GT(CompareRecordsByIndex(index, table, a.data(), b.data()), 0);
}

// The second part alone is descending, so the sign shows which part decided.
TEST(IndexComparerRules, FirstDifferingPartDecides) {
  TMemoryRecordTable table = AllTypesTable();
  TIndexHeader index = TIndexHeader::Make("ix", {colName, colInt}, 0);
  index.SetPartAscending(1, false);
  std::vector<uint8_t> a = table.NewRecord(1);
  std::vector<uint8_t> b = table.NewRecord(2);
  table.SetString(a, colName, "same");
  table.SetString(b, colName, "same");
  table.SetInt(a, colInt, 1);
  table.SetInt(b, colInt, 2);
  // The names tie, and 1 against 2 is reversed to a positive result.
  EXPECT_GT(CompareRecordsByIndex(index, table, a.data(), b.data()), 0);
  table.SetString(a, colName, "p");
  // "p" sorts before "same", so the first part answers and the integers, which would give the
  // opposite sign, are not consulted.
  EXPECT_LT(CompareRecordsByIndex(index, table, a.data(), b.data()), 0);
}

// The key is itself a record with only the sought columns filled, and it is passed as b, the side
// whose length limits a partial comparison.
TEST(IndexComparerRules, PartialKeyAndCaseOverride) {
  TMemoryRecordTable table = AllTypesTable();
  const TIndexHeader index = TIndexHeader::Make("ix", {colName}, 0);
  const TIndexHeader wide = TIndexHeader::Make("iw", {colWide}, 0);
  std::vector<uint8_t> record = table.NewRecord(1);
  std::vector<uint8_t> key = table.NewRecord(0);
  table.SetString(record, colName, "Abcdef");
  table.SetString(key, colName, "Abc");
  table.SetWide(record, colWide, u"Abcdef");
  table.SetWide(key, colWide, u"ABC");
  // As a whole value "Abcdef" follows "Abc"; with partialKey just three characters count and the
  // two match.
  EXPECT_GT(CompareRecordsByIndex(index, table, record.data(), key.data()), 0);
  EXPECT_EQ(CompareRecordsByIndex(index, table, record.data(), key.data(), true), 0);
  table.SetString(key, colName, "ABC");
  EXPECT_NE(CompareRecordsByIndex(index, table, record.data(), key.data(), true), 0);
  // The index parts are case-sensitive here, so the match with "ABC" comes from the
  // caseInsensitive argument alone.
  EXPECT_EQ(CompareRecordsByIndex(index, table, record.data(), key.data(), true, true), 0);
  EXPECT_NE(CompareRecordsByIndex(wide, table, record.data(), key.data(), true), 0);
  EXPECT_EQ(CompareRecordsByIndex(wide, table, record.data(), key.data(), true, true), 0);
}

// Guards the bound on string reads: a value without a terminator must end at the column's size.
TEST(IndexComparerRules, UnterminatedStringStaysInsideItsColumn) {
  TMemoryRecordTable table = AllTypesTable();
  const TIndexHeader index = TIndexHeader::Make("ix", {colName}, 0);
  std::vector<uint8_t> a = table.NewRecord(1);
  std::vector<uint8_t> b = table.NewRecord(2);
  // Setting an empty string first makes the columns non-NULL. Two NULLs would compare equal
  // without a single character being read, and the test would prove nothing.
  table.SetString(a, colName, "");
  table.SetString(b, colName, "");
  std::fill_n(a.begin() + table.FieldOffset(colName), 11, 'x');  // no terminator
  std::fill_n(b.begin() + table.FieldOffset(colName), 11, 'x');
  // A read running on past the column would meet this byte in b and a different one in a, and the
  // result would no longer be 0.
  b[size_t(table.FieldOffset(colWide))] = 'y';  // the next column differs
  EXPECT_EQ(CompareRecordsByIndex(index, table, a.data(), b.data()), 0);
}

}  // namespace
}  // namespace ferrox
