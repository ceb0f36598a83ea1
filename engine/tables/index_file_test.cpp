// The ".idx" file against bytes laid out by hand: what saving writes for each layout
// generation, and what loading makes of stale, damaged, short and missing files.
#include "engine/tables/index_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/tables/korv_indexes.h"
#include "engine/tables/testing/index_test_files.h"
#include "engine/tables/testing/memory_record_table.h"

namespace ferrox {
namespace {

using ::testing::ElementsAre;

// Checks TKorvIndexes against index files whose bytes TIndexFileBytes lays out field by field.
// Each test builds an in-memory table, attaches a file with SetIndexFile before it saves or loads,
// then compares index names, record numbers or raw file bytes. The two records are appended in the
// reverse of their id order, so a rebuilt id index reads 1, 0 while a crafted file can hold 0, 1.
// The enumerators are column numbers and must follow the field list in TwoPeople.
enum : int32_t { fName, fAge, fPhoto, fCode };

// Two records: 0 is id 5 "b" aged 1, 1 is id 3 "c" with no age.
TMemoryRecordTable TwoPeople(double version = 4.5) {
  TMemoryRecordTable table({{"Name", ftString, 21}, {"Age", ftInteger, 4},
                            {"Photo", ftBlob, 0}, {"Code", ftWideString, 12}},
                           "RecId", version);
  std::vector<uint8_t> first = table.NewRecord(5);
  table.SetString(first, fName, "b");
  table.SetInt(first, fAge, 1);
  // Both appends raise the change counter, so the table ends at 2, the value a stored counter must
  // equal for its arrays to be reused.
  table.Append(first);
  std::vector<uint8_t> second = table.NewRecord(3);
  table.SetString(second, fName, "c");
  table.Append(second);
  return table;
}

std::vector<std::string> Names(const TKorvIndexes& indexes) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < indexes.Count(); ++i) names.push_back(indexes.Header(i).Name);
  return names;
}

// NameSize and Options are given by hand, not computed from Version, so a wrong size rule cannot
// cancel itself out in the expected bytes.
struct TLayoutCase {
  double Version;
  int32_t NameSize;
  bool Options;
};

class IndexFileLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(IndexFileLayout, SaveWritesHeaderDefinitionsAndArrays) {
  const TLayoutCase& c = GetParam();
  TMemoryRecordTable table = TwoPeople(c.Version);
  TTestIndexFile file;
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.CreateAutomaticIndexes(false);
  indexes.AddIndex("ByNameAge", "Name;Age", true, "Name", "Age", 0);
  indexes.SaveIndexesToDisk();

  TIndexFileBytes expected;
  expected.I32(2).I32(2).F64(c.Version);
  expected.Name("@RecId", c.NameSize).I32(1).I32(-1).U8(0x01).U8(0x00).U8(0).U8(0);
  if (c.Options) expected.U8(ixUnique);
  // Two parts share one byte per bitmap: ascending 0x01 sets Name and leaves Age descending,
  // case-insensitive 0x01 sets Name alone.
  expected.Name("ByNameAge", c.NameSize).I32(2).I32(fName).I32(fAge).U8(0x01).U8(0x01).U8(0).U8(0);
  if (c.Options) expected.U8(0);
  expected.I32(1).I32(0);  // "@RecId": id 3 before id 5
  expected.I32(0).I32(1);  // "ByNameAge": "b" before "c"
  EXPECT_EQ(file.Bytes(), expected.Bytes());
  EXPECT_EQ(indexes.StoredChangeCounter(), 2);
}

// 2.2 and 2.1 lie on either side of the options byte: 2.2 + 0.001 is above 2.2, 2.1 + 0.001 is
// not.
INSTANTIATE_TEST_SUITE_P(Generations, IndexFileLayout,
                         ::testing::Values(TLayoutCase{4.5, 256, true}, TLayoutCase{2.2, 21, true},
                                           TLayoutCase{2.1, 21, false}));

TEST(IndexFileSave, EmptyTableHasNoArraysAndTemporaryIndexesStayOut) {
  TMemoryRecordTable table({{"Name", ftString, 21}}, "RecId");
  TTestIndexFile file(std::vector<uint8_t>(300, 0xEE));  // longer than what is saved
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.AddTemporaryIndex("Name", "", "");
  indexes.AddIndex("N", "Name", false, "", "Name", 0);
  // Adding the index writes the file without a save call. It takes 16 header bytes and 269 for the
  // definition, 285 in all, so the last 15 of the old 300 bytes must be cut off.
  TIndexFileBytes expected;
  expected.I32(0).I32(1).F64(4.5).Name("N", 256).I32(1).I32(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  EXPECT_EQ(file.Bytes(), expected.Bytes());
}

// A well-formed file of TwoPeople's indexes with stored arrays as given.
TIndexFileBytes GoodFile(int32_t counter, std::vector<int32_t> idArray,
                         std::vector<int32_t> nameArray) {
  TIndexFileBytes bytes;
  bytes.I32(counter).I32(2).F64(4.5);
  bytes.Name("@RecId", 256).I32(1).I32(-1).U8(1).U8(0).U8(0).U8(0).U8(ixUnique);
  bytes.Name("ByName", 256).I32(1).I32(fName).U8(0).U8(0).U8(0).U8(0).U8(0);  // descending
  for (int32_t entry : idArray) bytes.I32(entry);
  for (int32_t entry : nameArray) bytes.I32(entry);
  return bytes;
}

TEST(IndexFileLoad, MatchingCounterReusesTheStoredArrays) {
  TMemoryRecordTable table = TwoPeople();
  // Stored in an order a rebuild would not give, so reuse is visible.
  TTestIndexFile file(GoodFile(2, {0, 1}, {0, 1}).Bytes());
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.LoadIndexes(false);
  EXPECT_THAT(Names(indexes), ElementsAre("@RecId", "ByName"));
  EXPECT_EQ(indexes.Header(0).Options, ixUnique);
  EXPECT_TRUE(indexes.IsBuilt(0) && indexes.IsBuilt(1));
  EXPECT_THAT(indexes.Entries(0), ElementsAre(0, 1));
  // No progress call means that no array was built, not even one thrown away afterwards.
  EXPECT_TRUE(table.Progress().empty());
  const std::vector<uint8_t> before = file.Bytes();
  indexes.SaveIfChanged();
  EXPECT_EQ(file.Bytes(), before);
}

TEST(IndexFileLoad, StaleCounterKeepsDefinitionsAndRebuildsArrays) {
  TMemoryRecordTable table = TwoPeople();
  TTestIndexFile file(GoodFile(1, {0, 1}, {0, 1}).Bytes());
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.LoadIndexes(false);
  EXPECT_THAT(Names(indexes), ElementsAre("@RecId", "ByName"));
  EXPECT_THAT(indexes.Entries(0), ElementsAre(1, 0));
  EXPECT_THAT(indexes.Entries(1), ElementsAre(1, 0));  // descending: "c" before "b"
  // One call at the start, one after each of the two indexes and one at the finish.
  EXPECT_EQ(table.Progress().size(), 4u);
  indexes.SaveIfChanged();
  EXPECT_EQ(file.Bytes(), GoodFile(2, {1, 0}, {1, 0}).Bytes());
}

// Arrays that are short or not each record once are rebuilt; the definitions stay.
TEST(IndexFileLoad, UnusableArraysAreRebuilt) {
  // With two records the valid numbers are 0 and 1. The first file lacks the last byte of its last
  // entry; the others put a number too large, a duplicate and a negative one in the second array.
  const std::vector<std::vector<uint8_t>> files = {
      [] {
        std::vector<uint8_t> b = GoodFile(2, {0, 1}, {0, 1}).Bytes();
        b.resize(b.size() - 1);
        return b;
      }(),
      GoodFile(2, {0, 1}, {1, 2}).Bytes(), GoodFile(2, {0, 1}, {1, 1}).Bytes(),
      GoodFile(2, {0, 1}, {-1, 0}).Bytes()};
  for (const std::vector<uint8_t>& bytes : files) {
    TMemoryRecordTable table = TwoPeople();
    TTestIndexFile file(bytes);
    TKorvIndexes indexes(table);
    indexes.SetIndexFile(file.File());
    indexes.LoadIndexes(false);
    EXPECT_THAT(Names(indexes), ElementsAre("@RecId", "ByName"));
    // The stored id array 0, 1 is valid by itself, yet a rebuilt 1, 0 is expected: one bad array
    // discards them all, as ParseIndexArrays returns the whole set or nothing.
    EXPECT_THAT(indexes.Entries(0), ElementsAre(1, 0));
    EXPECT_THAT(indexes.Entries(1), ElementsAre(1, 0));
  }
}

// Bytes runs three times per case, for the writable file, the read-only file and the final
// comparison, so it must give the same bytes each time.
struct TDamageCase {
  const char* What;
  std::function<TIndexFileBytes()> Bytes;
  std::vector<std::string> Recreated;  // the automatic indexes that take its place
};

TIndexFileBytes Header(int32_t count) {
  TIndexFileBytes bytes;
  bytes.I32(2).I32(count).F64(4.5);
  return bytes;
}

// keyCount is written as given while the bitmaps are sized from columns, so the caller must keep
// the two in step for a well-formed definition. The bitmap bits are all set, even those past the
// last part; 251 columns take 2 x 32 bytes.
TIndexFileBytes Definition(TIndexFileBytes bytes, const std::string& name, int32_t keyCount,
                           std::vector<int32_t> columns) {
  bytes.Name(name, 256).I32(keyCount);
  for (int32_t column : columns) bytes.I32(column);
  for (int i = 0; i < 2 * TIndexHeader::BitmapSize(int32_t(columns.size())); ++i) bytes.U8(0xFF);
  return bytes.U8(0).U8(0).U8(0);
}

const std::vector<std::string> kIdOnly = {"@RecId"};
// Name and Code each get a case-insensitive twin ahead of the plain index, Age gets one index and
// the BLOB none: 1 + 2 + 1 + 2 = 6.
const std::vector<std::string> kPerColumn = {"@RecId", "@@Name", "@Name", "@Age", "@@Code", "@Code"};

class IndexFileDamage : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(IndexFileDamage, IsReplacedByTheAutomaticIndexesAndSaved) {
  const TDamageCase& c = GetParam();
  TMemoryRecordTable table = TwoPeople();
  TTestIndexFile file(c.Bytes().Bytes());
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.LoadIndexes(false);
  EXPECT_EQ(Names(indexes), c.Recreated) << c.What;
  EXPECT_THAT(indexes.Entries(0), ElementsAre(1, 0)) << c.What;
  const std::vector<uint8_t> saved = file.Bytes();
  // The file may have started out empty, so its size is checked before bytes 0 and 4 are read, the
  // low bytes of the counter and the count.
  ASSERT_GE(saved.size(), 8u);
  EXPECT_EQ(saved[0], 2) << c.What;  // the table's change counter
  EXPECT_EQ(saved[4], c.Recreated.size()) << c.What;

  // A read-only load recreates the same indexes in memory but must leave the damaged bytes as they
  // were.
  TMemoryRecordTable readOnlyTable = TwoPeople();
  TTestIndexFile readOnlyFile(c.Bytes().Bytes());
  TKorvIndexes readOnly(readOnlyTable);
  readOnly.SetIndexFile(readOnlyFile.File());
  readOnly.LoadIndexes(true);
  EXPECT_EQ(Names(readOnly), c.Recreated) << c.What;
  EXPECT_EQ(readOnlyFile.Bytes(), c.Bytes().Bytes()) << c.What;
}

// Four fields put the key count limit at 10 x 25 = 250: 251 is refused for its value, while 250
// passes that check and fails because only one column follows. The "@" names read before the
// damage choose the replacement: two bring the per-column set, one or none just the id index.
INSTANTIATE_TEST_SUITE_P(
    Files, IndexFileDamage,
    ::testing::Values(
        TDamageCase{"missing (empty)", [] { return TIndexFileBytes(); }, kIdOnly},
        TDamageCase{"shorter than the header", [] { return TIndexFileBytes().I32(2).I32(1); }, kIdOnly},
        TDamageCase{"count 0", [] { return Header(0); }, kIdOnly},
        TDamageCase{"count negative", [] { return Header(-3); }, kIdOnly},
        TDamageCase{"empty name", [] { return Definition(Header(1), "", 1, {0}); }, kIdOnly},
        TDamageCase{"key count 0", [] { return Definition(Header(1), "@x", 0, {}); }, kIdOnly},
        TDamageCase{"key count beyond 10 x (fields + 1)^2",
                    [] { return Definition(Header(1), "ix", 251, std::vector<int32_t>(251, 0)); }, kIdOnly},
        TDamageCase{"key count larger than the file",
                    [] { return Header(1).Name("ix", 256).I32(250).I32(0); }, kIdOnly},
        TDamageCase{"column that does not exist", [] { return Definition(Header(1), "ix", 1, {4}); }, kIdOnly},
        TDamageCase{"column below the record id", [] { return Definition(Header(1), "ix", 1, {-2}); }, kIdOnly},
        TDamageCase{"BLOB column", [] { return Definition(Header(1), "ix", 1, {fPhoto}); }, kIdOnly},
        TDamageCase{"ends after a name", [] { return Header(1).Name("ix", 256); }, kIdOnly},
        // A crafted count is never trusted for an allocation: definitions are read one by
        // one, each only when the file holds it.
        TDamageCase{"count far beyond what the file holds",
                    [] { return Definition(Header(INT32_MAX), "@RecId", 1, {-1}); }, kIdOnly},
        TDamageCase{"more definitions counted than held",
                    [] { return Definition(Definition(Header(3), "@RecId", 1, {-1}), "@Age", 1, {fAge}); },
                    kPerColumn},
        TDamageCase{"one automatic name is not enough for per-column ones",
                    [] { return Definition(Definition(Header(3), "@RecId", 1, {-1}), "Mine", 1, {fAge}); },
                    kIdOnly}));

// An old table's names take 21 bytes; a length byte beyond 20 is no name.
TEST(IndexFileLoad, OldNameLengthBeyondItsSlotIsDamage) {
  TMemoryRecordTable table = TwoPeople(2.5);
  TIndexFileBytes bytes;
  bytes.I32(2).I32(1).F64(2.5).U8(21);
  // The length byte and 20 letters fill the 21-byte slot, so the fields after it line up and the
  // length is the only damage.
  for (int i = 0; i < 20; ++i) bytes.U8('a');
  bytes.I32(1).I32(fAge).U8(1).U8(0).U8(0).U8(0).U8(0);
  TTestIndexFile file(bytes.Bytes());
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.LoadIndexes(false);
  EXPECT_THAT(Names(indexes), ElementsAre("@RecId"));
}

}  // namespace
}  // namespace ferrox
