// The index list of a table: adding indexes and their messages, automatic and temporary
// indexes, the order rules seen through whole arrays, build progress, and maintenance
// checked against a rebuilt index after every step of a long random sequence.
#include "engine/tables/korv_indexes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "engine/tables/index_comparer.h"
#include "engine/tables/ktbl_exception.h"
#include "engine/tables/testing/index_test_files.h"
#include "engine/tables/testing/index_test_tables.h"
#include "engine/tables/testing/locale_param_test.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using ::testing::ElementsAre;

// Drives TKorvIndexes over a table held in memory and compares its headers and arrays with ones
// written out by hand or sorted independently. The small cases fill a table first, then add
// indexes and read back their entries, which are record numbers, not record ids. The maintenance
// cases keep a table and its indexes in step: the indexes hear of an append after the table has
// the record, but of a change or delete before the table is altered. The enumerators number
// PeopleTable's columns and must stay in its order.
enum : int32_t { fName, fAge, fPhoto, fCode };

// The version matters to the index name limit: a test passes 2.2 to get a table whose index names
// end at 20 characters. Photo is there as a column that cannot be indexed, Code as a second string
// column.
TMemoryRecordTable PeopleTable(double version = 4.5) {
  return TMemoryRecordTable({{"Name", ftString, 21}, {"Age", ftInteger, 4},
                             {"Photo", ftBlob, 0}, {"Code", ftWideString, 12}},
                            "RecId", version);
}

// A null name or age leaves that field as NewRecord made it, which the order tests count on as
// NULL. The record goes straight into the table and no index list is told, so callers add their
// people before they create the indexes.
void AddPerson(TMemoryRecordTable& table, uint32_t id, const char* name, const int* age) {
  std::vector<uint8_t> record = table.NewRecord(id);
  if (name != nullptr) table.SetString(record, fName, name);
  if (age != nullptr) table.SetInt(record, fAge, *age);
  table.Append(record);
}

std::vector<std::string> Names(const TKorvIndexes& indexes) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < indexes.Count(); ++i) names.push_back(indexes.Header(i).Name);
  return names;
}

// A string column yields two indexes, the case-insensitive "@@" one ahead of the plain "@" one,
// while the integer column yields one. The blob and bytes columns yield none, so Age's index
// follows directly after Name's pair.
TEST(KorvIndexesTest, AutomaticIndexesCoverIndexableColumnsInFieldOrder) {
  TMemoryRecordTable table = TMemoryRecordTable(
      {{"Name", ftString, 21}, {"Age", ftInteger, 4}, {"Photo", ftBlob, 0}, {"Raw", ftBytes, 3}});
  TKorvIndexes indexes(table);
  indexes.CreateAutomaticIndexes(true);
  EXPECT_THAT(Names(indexes), ElementsAre("@RecId", "@@Name", "@Name", "@Age"));
  EXPECT_EQ(indexes.Header(0).Options, ixUnique);
  EXPECT_THAT(indexes.Header(0).KeyFields, ElementsAre(kRecordIdColumn));
  EXPECT_EQ(indexes.Header(1).Options, ixCaseInsensitive);
  // The case rule is recorded twice, once for the whole index and once as a bit for the key part,
  // and both must agree here.
  EXPECT_TRUE(indexes.Header(1).CaseInsensitive);
  EXPECT_TRUE(indexes.Header(1).PartCaseInsensitiveBit(0));
  EXPECT_EQ(indexes.Header(2).Options, 0);
  EXPECT_FALSE(indexes.Header(2).PartCaseInsensitiveBit(0));
  EXPECT_THAT(indexes.Header(3).KeyFields, ElementsAre(fAge));

  // A second list over the same table starts empty, so the argument false is seen alone: just the
  // record id index is made.
  TKorvIndexes idOnly(table);
  idOnly.CreateAutomaticIndexes(false);
  EXPECT_THAT(Names(idOnly), ElementsAre("@RecId"));
}

// One refused AddIndex call: the arguments that vary, the version of the table it is tried on, and
// the full text expected from the exception.
struct TAddCase {
  const char* Name;
  const char* Fields;
  double Version;
  const char* Message;
};

class AddIndexRefusal : public ::testing::TestWithParam<TAddCase> {};

TEST_P(AddIndexRefusal, GivesItsMessageAndAddsNothing) {
  const TAddCase& c = GetParam();
  TMemoryRecordTable table = PeopleTable(c.Version);
  TKorvIndexes indexes(table);
  // This index gives the "byage" case something to collide with, which shows that names are
  // compared without regard to case. It also makes the final count meaningful: 1 means the refused
  // index left nothing behind and the earlier one survived.
  indexes.AddIndex("ByAge", "Age", true, "", "", 0);
  EXPECT_EQ(MessageOf([&] { indexes.AddIndex(c.Name, c.Fields, true, "", "", 0); }), c.Message);
  EXPECT_EQ(indexes.Count(), 1);
}

// "Name;Nope" starts with a good column, so its refusal shows that one missing column rejects the
// whole list. The last name has 21 characters, one more than a version 2.2 table takes.
INSTANTIATE_TEST_SUITE_P(
    Messages, AddIndexRefusal,
    ::testing::Values(
        TAddCase{"ix", "Name;Nope", 4.5, "Cannot add index. Field 'Nope' not found - Native error: 01067"},
        TAddCase{"byage", "Name", 4.5,
                 "Error in TKorvDataManager.InternalAddIndex - index \"byage\" already exists!"},
        TAddCase{"", "Name", 4.5, "Error in TKorvDataManager.InternalAddIndex - name is empty."},
        TAddCase{"ix", "", 4.5, "Error in TKorvDataManager.InternalAddIndex - empty field name list"},
        TAddCase{"ix", "Photo", 4.5, "Error in TKorvDataManager.InternalAddIndex - unsupported field type!"},
        TAddCase{"TwentyOneCharactersXY", "Name", 2.2,
                 "Error in TKorvDataManager.InternalAddIndex - index name \"TwentyOneCharactersXY\" is "
                 "longer than 20 characters, the most this table's index file holds."}));

// The message table compares text alone; this test pins the exception's type and its numeric code,
// which callers can branch on.
TEST(KorvIndexesTest, MissingColumnRaisesKTblException1067) {
  TMemoryRecordTable table = PeopleTable();
  TKorvIndexes indexes(table);
  try {
    indexes.AddIndex("ix", "Nope", true, "", "", 0);
    FAIL() << "no exception";
  } catch (const KTblException& e) {
    EXPECT_EQ(e.NativeError(), 1067);
  }
}

// The other side of the limit: this name has exactly 20 characters and must be accepted by the
// same old version that refuses 21.
TEST(KorvIndexesTest, TwentyCharacterNameFitsAnOldTable) {
  TMemoryRecordTable table = PeopleTable(2.2);
  TKorvIndexes indexes(table);
  indexes.AddIndex("TwentyCharactersName", "Name", true, "", "", 0);
  EXPECT_EQ(indexes.Count(), 1);
}

TEST(KorvIndexesTest, ColumnListsSetEachPartsDirectionAndCase) {
  TMemoryRecordTable table = PeopleTable();
  TKorvIndexes indexes(table);
  // The fourth argument lists the case-insensitive columns and the fifth the descending ones, both
  // matched without regard to case. Name therefore ignores case but ascends, and Age descends.
  // RecId is no column of the table's own list and resolves to kRecordIdColumn.
  indexes.AddIndex("ix", "name;Age;RecId", true, "NAME;age", "AGE", ixUnique);
  const TIndexHeader& ix = indexes.Header(0);
  EXPECT_THAT(ix.KeyFields, ElementsAre(fName, fAge, kRecordIdColumn));
  EXPECT_TRUE(ix.PartAscendingBit(0));
  EXPECT_FALSE(ix.PartAscendingBit(1));
  EXPECT_TRUE(ix.PartCaseInsensitiveBit(0));
  EXPECT_FALSE(ix.PartCaseInsensitiveBit(1));  // only string parts keep the case rule
  // One descending part does not make the index descending as a whole; that flag goes with the
  // ixDescending option, as the next index shows.
  EXPECT_FALSE(ix.Descending);
  EXPECT_EQ(ix.Options, ixUnique);

  // With both column lists empty, the options reach the parts themselves: Name and Code both
  // descend, and the case bit is set on the second string part too.
  indexes.AddIndex("all", "Name;Code", true, "", "", ixDescending | ixCaseInsensitive);
  const TIndexHeader& all = indexes.Header(1);
  EXPECT_TRUE(all.Descending);
  EXPECT_TRUE(all.CaseInsensitive);
  EXPECT_FALSE(all.PartAscendingBit(0));
  EXPECT_FALSE(all.PartAscendingBit(1));
  EXPECT_TRUE(all.PartCaseInsensitiveBit(1));
}

// The edge cases of the order rules, seen through whole index arrays.
TEST(KorvIndexesTest, IndexArraysFollowTheOrderRules) {
  // The records are numbered 0 to 4 in the order added, with ids 10 to 14. Ages are 30, NULL, 20,
  // 30, 30, so three records tie on age.
  TMemoryRecordTable table = PeopleTable();
  const int ages[] = {30, 20, 30};
  AddPerson(table, 10, "abc", &ages[0]);
  AddPerson(table, 11, "ABC", nullptr);
  AddPerson(table, 12, "abd", &ages[1]);
  AddPerson(table, 13, "ABC", &ages[2]);
  AddPerson(table, 14, "abc", &ages[2]);
  TKorvIndexes indexes(table);
  indexes.AddIndex("ci", "Name;RecId", true, "", "", ixCaseInsensitive);
  indexes.AddIndex("up", "Age", true, "", "", 0);
  indexes.AddIndex("down", "Age", true, "", "", ixDescending);
  indexes.AddIndex("downById", "Age;RecId", true, "", "Age", 0);
  // "abc" and "ABC" are one key: the record id alone orders them.
  EXPECT_THAT(indexes.Entries(0), ElementsAre(0, 1, 3, 4, 2));
  // Records 0, 3 and 4 tie on 30 and this index has no further part to order them, so just the end
  // where the NULL belongs is pinned.
  EXPECT_EQ(indexes.Entries(1).front(), 1);  // NULL first
  EXPECT_EQ(indexes.Entries(2).back(), 1);   // NULL last
  // Age descends while RecId ascends: the three 30s come first by ids 10, 13 and 14, then the 20,
  // and the NULL goes last because its part is descending.
  EXPECT_THAT(indexes.Entries(3), ElementsAre(0, 3, 4, 2, 1));
}

// What a save writes after the definitions is each index's array as the plain sort over
// whole records gives it, equal keys in the same order: random records with NULLs, ties,
// case twins and non-ASCII text, every automatic index and two composite ones, under a
// Western, a Cyrillic and a Hebrew code page (whose ranks tie, so strings compare by
// the locale).
class SavedArrays : public testing::LocaleParamTest {};

TEST_P(SavedArrays, AreTheArraysOfTheSortOverRecords) {
  TMemoryRecordTable table = AllTypesTable();
  std::mt19937 random(21);
  for (int i = 0; i < 2000; ++i) {
    // Ids repeat after 700 records, so even the record id index has equal keys, and the saved
    // array shows whether their order matches that of the plain sort.
    std::vector<uint8_t> record = RandomAllTypesRecord(table, uint32_t(i % 700), random, false);
    // Every third record gets one of two texts made of bytes above 0x7F. Some hundreds of records
    // share each text, which gives long runs of ties whose characters depend on the code page.
    if (i % 3 == 0) table.SetString(record, colName, i % 2 ? "\xC0\xE0\xE9\xF0" : "\xE0\xC0");
    table.Append(record);
  }
  TTestIndexFile file;
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.CreateAutomaticIndexes(true);
  indexes.AddIndex("composite", "Name;Float;Int", true, "Name", "Float", 0);
  indexes.AddIndex("down", "Date;Name;RecId", true, "", "", ixDescending | ixCaseInsensitive);
  indexes.SaveIndexesToDisk();

  const std::vector<uint8_t> saved = file.Bytes();
  // An array takes four bytes per record number and the arrays close the file, one after another
  // in index order. Their total size is therefore enough to find where they start without reading
  // the definitions.
  const size_t arraysSize = size_t(indexes.Count()) * size_t(table.RecordCount()) * 4;
  // The definitions come first, so the file must be larger than its arrays. The check also keeps
  // the iterator arithmetic below from stepping in front of the buffer, and so has to stop the
  // test.
  ASSERT_GT(saved.size(), arraysSize);
  TIndexFileBytes expected;
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    // The expected bytes come from sorting whole records by the index header, independently of the
    // arrays that TKorvIndexes built.
    for (int32_t recordNo : SortedByRecordComparison(indexes.Header(i), table)) expected.I32(recordNo);
  }
  const std::vector<uint8_t> arrays(saved.end() - std::ptrdiff_t(arraysSize), saved.end());
  EXPECT_TRUE(arrays == expected.Bytes());
}

INSTANTIATE_TEST_SUITE_P(CodePages, SavedArrays,
                         ::testing::Values("en_US.UTF-8", "ru_RU.UTF-8", "he_IL.UTF-8"));

// A partial key matches the records it begins; the search stops at one of them, or at the
// first record after the key when none matches.
TEST(KorvIndexesTest, KeySearchFindsPartialAndCaseInsensitiveKeys) {
  TMemoryRecordTable table = PeopleTable();
  // Ignoring case, the order is abba, abc, Abe, Bert, carl. The shared record id 1 does no harm,
  // since both indexes have Name as their sole part.
  const char* const names[] = {"carl", "Abe", "abba", "Bert", "abc"};
  for (const char* name : names) AddPerson(table, 1, name, nullptr);
  TKorvIndexes indexes(table);
  indexes.AddIndex("ci", "Name", true, "", "", ixCaseInsensitive);
  indexes.AddIndex("cs", "Name", true, "", "", 0);
  // Turns an array position into a name through the record number, which works because the records
  // were appended in the order of names. The call to at throws for a position past the end instead
  // of reading beyond it.
  auto nameAt = [&](int32_t indexNo, int32_t position) {
    return std::string(names[indexes.Entries(indexNo).at(size_t(position))]);
  };
  std::vector<uint8_t> key = table.NewRecord(0);
  table.SetString(key, fName, "AB");
  const std::string ci = nameAt(0, indexes.FindKeyPosition(0, key.data(), true));
  EXPECT_TRUE(ci == "Abe" || ci == "abba" || ci == "abc") << ci;
  // With case respected no name begins with "AB", and the three names beginning with those letters
  // in another case sort before it, so the search ends at "Bert".
  EXPECT_EQ(nameAt(1, indexes.FindKeyPosition(1, key.data(), true)), "Bert");
  // The fourth argument makes this one search ignore case although the index respects it. A search
  // may stop at any of the three matches, so each is accepted.
  const std::string overridden = nameAt(1, indexes.FindKeyPosition(1, key.data(), true, true));
  EXPECT_TRUE(overridden == "Abe" || overridden == "abba" || overridden == "abc") << overridden;
  table.SetString(key, fName, "abcd");  // longer than "abc": no record begins with it
  EXPECT_EQ(nameAt(0, indexes.FindKeyPosition(0, key.data(), true)), "Abe");
  table.SetString(key, fName, "b");
  EXPECT_EQ(nameAt(0, indexes.FindKeyPosition(0, key.data())), "Bert");
  table.SetString(key, fName, "zz");
  // A key after the last record gives the record count, one past the last valid position. A caller
  // must test for that before it uses the position to read an entry.
  EXPECT_EQ(indexes.FindKeyPosition(0, key.data()), 5);  // after all
}

TEST(KorvIndexesTest, RebuildAllReportsProgressPerIndex) {
  TMemoryRecordTable table = PeopleTable();
  const int age = 1;
  AddPerson(table, 1, "x", &age);
  TKorvIndexes indexes(table);
  indexes.CreateAutomaticIndexes(true);  // @RecId, @@Name, @Name, @Age, @@Code, @Code
  // Creating the indexes has reported nothing, so the reports counted below come from RebuildAll
  // alone.
  ASSERT_TRUE(table.Progress().empty());
  indexes.RebuildAll();
  const std::vector<TMemoryRecordTable::TProgress>& p = table.Progress();
  // Six indexes give eight reports: a start at 0 percent, one after each index, and a separate
  // finish. The sixth index already reaches 100 percent, yet its report does not carry the finish
  // flag.
  ASSERT_EQ(p.size(), 8u);
  EXPECT_TRUE(p.front().Start);
  EXPECT_EQ(p.front().Percent, 0);
  EXPECT_DOUBLE_EQ(p[1].Percent, 100.0 / 6);
  EXPECT_DOUBLE_EQ(p[6].Percent, 100);
  EXPECT_FALSE(p[6].Finish);
  EXPECT_TRUE(p.back().Finish);
  EXPECT_EQ(p.back().Percent, 100);
  for (int32_t i = 0; i < indexes.Count(); ++i) EXPECT_TRUE(indexes.IsBuilt(i));
}

TEST(KorvIndexesTest, TemporaryIndexIsNeverSaved) {
  TMemoryRecordTable table = PeopleTable();
  const int age = 3;
  AddPerson(table, 1, "x", &age);
  TTestIndexFile file;
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(file.File());
  indexes.CreateAutomaticIndexes(false);
  indexes.AddIndex("ByName", "Name", true, "", "", 0);
  // The argument order differs from AddIndex: here the descending columns come before the
  // case-insensitive ones. Age therefore descends and Name ignores case, as the part bits below
  // confirm.
  const std::string temporary = indexes.AddTemporaryIndex("Age;Name", "Age", "Name");
  // Taking the smaller of 6 and the length keeps substr from throwing on a shorter name, so a
  // wrong name shows up as a failed expectation.
  const std::string digits = temporary.substr(std::min<size_t>(6, temporary.size()));
  EXPECT_EQ(temporary.substr(0, 6), "$_IDX_");
  EXPECT_TRUE(!digits.empty() && digits.size() <= 5 &&
              digits.find_first_not_of("0123456789") == std::string::npos)
      << temporary;
  EXPECT_FALSE(indexes.Header(2).PartAscendingBit(0));
  EXPECT_TRUE(indexes.Header(2).PartCaseInsensitiveBit(1));
  indexes.SaveIndexesToDisk();

  // A second list that knows just the table and the file shows what was really written: the
  // temporary index, third in the first list, is gone and the other two keep their order.
  TKorvIndexes reopened(table);
  reopened.SetIndexFile(file.File());
  reopened.LoadIndexes(false);
  EXPECT_THAT(Names(reopened), ElementsAre("@RecId", "ByName"));
  EXPECT_THAT(reopened.Header(1).KeyFields, ElementsAre(fName));
}

// ---- Maintenance against a rebuilt index ---------------------------------------------

// The array is each record number once and in order under the index.
void ExpectSortedPermutation(TKorvIndexes& indexes, int32_t indexNo, TMemoryRecordTable& table) {
  const std::vector<int32_t> entries = indexes.Entries(indexNo);
  // Equal sizes together with the check for repeats below prove that no record is missing: n
  // different numbers in the range 0 to n - 1 must be all of them.
  ASSERT_EQ(int32_t(entries.size()), table.RecordCount()) << indexes.Header(indexNo).Name;
  std::vector<bool> seen(entries.size());
  for (int32_t recordNo : entries) {
    // The range tests come first because the last one uses the number as a subscript.
    ASSERT_TRUE(recordNo >= 0 && recordNo < table.RecordCount() && !seen[size_t(recordNo)]);
    seen[size_t(recordNo)] = true;
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    // Zero is allowed since different records can have equal keys. Comparing neighbours is enough,
    // as the order carries over from pair to pair.
    ASSERT_LE(CompareRecordsByIndex(indexes.Header(indexNo), table,
                                    table.Record(entries[i - 1]).data(),
                                    table.Record(entries[i]).data()),
              0)
        << indexes.Header(indexNo).Name << " at " << i;
  }
}

class MaintenanceTest : public ::testing::Test {
protected:
  // The indexes are created while the table is empty, so their contents must come from the
  // maintenance calls or a later build. "@RecId" is index 0, which the tests below use as the
  // current index.
  MaintenanceTest() : FTable(AllTypesTable()), FIndexes(FTable) {
    FIndexes.CreateAutomaticIndexes(true);
    FIndexes.AddIndex("composite", "Name;Float;Int", true, "Name", "Float", 0);
    FIndexes.AddIndex("down", "Wide;Stamp;RecId", true, "", "", ixDescending);
  }

  // Reads the id out of the stored record, so that a changed record can be built with the id it
  // already had.
  uint32_t RecordId(int32_t recordNo) const {
    return GetU32LE(FTable.Record(recordNo).data() + FTable.RecordIdOffset());
  }

  // FIndexes is constructed from FTable, and members are initialized in declaration order, so the
  // table has to stay declared first.
  TMemoryRecordTable FTable;
  TKorvIndexes FIndexes;
};

TEST_F(MaintenanceTest, RandomAppendsChangesAndDeletesKeepEveryIndexSorted) {
  std::mt19937 random(42);
  uint32_t nextId = 1;
  for (int step = 0; step < 1500; ++step) {
    const int32_t current = int32_t(random() % unsigned(FIndexes.Count()));
    const bool all = random() % 4 != 0;
    // Below five records the step is forced to be an append, so a change or delete has a record to
    // pick and the remainder by RecordCount() never divides by zero.
    const unsigned action = FTable.RecordCount() < 5 ? 0 : random() % 3;
    int32_t recordNo = -1;
    int32_t position = -1;
    std::vector<bool> builtBefore;
    // Taken before the step, because the step itself may drop an index's array or build the
    // current one.
    for (int32_t i = 0; i < FIndexes.Count(); ++i) builtBefore.push_back(FIndexes.IsBuilt(i));
    if (action == 0) {
      recordNo = FTable.Append(RandomAllTypesRecord(FTable, nextId++, random, false));
      position = FIndexes.RecordAppended(recordNo, current, all);
    } else if (action == 1) {
      recordNo = int32_t(random() % unsigned(FTable.RecordCount()));
      std::vector<uint8_t> changed = RandomAllTypesRecord(FTable, RecordId(recordNo), random, false);
      // Called while the table still holds the old record; the new bytes are passed separately and
      // stored afterwards.
      position = FIndexes.RecordChanging(recordNo, changed.data(), current, all);
      FTable.Change(recordNo, changed);
    } else {
      const int32_t deleted = int32_t(random() % unsigned(FTable.RecordCount()));
      const int32_t last = FTable.RecordCount() - 1;
      position = FIndexes.RecordDeleting(deleted, current, all);
      FTable.Delete(deleted);
      // The table fills the gap with its last record, whose number changes to the deleted one.
      // With 10 records, deleting 3 turns record 9 into record 3, and the returned position is
      // that entry's. Deleting 9 moves nothing and gives -1.
      recordNo = deleted < last ? deleted : -1;
    }
    ASSERT_TRUE(FIndexes.IsBuilt(current));
    if (recordNo < 0) {
      EXPECT_EQ(position, -1);
    } else {
      ASSERT_EQ(FIndexes.Entries(current).at(size_t(position)), recordNo) << "step " << step;
    }
    if (!all) {
      // Outside the current index only a unique or primary one that was built stays built.
      for (int32_t i = 0; i < FIndexes.Count(); ++i) {
        const bool checksKeys = (FIndexes.Header(i).Options & (ixUnique | ixPrimary)) != 0;
        if (i != current) {
          // For example, with all false and "@Name" not current, its array is dropped even if it
          // was built; "@RecId" is unique and keeps its array if it had one.
          ASSERT_EQ(FIndexes.IsBuilt(i), checksKeys && builtBefore[size_t(i)]) << "step " << step;
        }
      }
    }
    if (step % 10 == 0) {
      for (int32_t i = 0; i < FIndexes.Count(); ++i) {
        if (FIndexes.IsBuilt(i)) {
          ExpectSortedPermutation(FIndexes, i, FTable);
        }
      }
    }
  }
  // The final pass has no IsBuilt test, so an index whose array was dropped along the way must
  // also give a full, sorted array when its entries are asked for.
  for (int32_t i = 0; i < FIndexes.Count(); ++i) ExpectSortedPermutation(FIndexes, i, FTable);
}

TEST_F(MaintenanceTest, DeleteRenamesTheLastRecordsEntry) {
  std::mt19937 random(7);
  for (uint32_t id = 1; id <= 4; ++id) {
    FIndexes.RecordAppended(FTable.Append(RandomAllTypesRecord(FTable, id, random)), 0, true);
  }
  EXPECT_THAT(FIndexes.Entries(0), ElementsAre(0, 1, 2, 3));  // "@RecId"
  // The array 0, 1, 2, 3 loses entry 1 and becomes 0, 2, 3; then 3 is renamed to 1. The renamed
  // entry stays at position 2, since its key did not change.
  EXPECT_EQ(FIndexes.RecordDeleting(1, 0, true), 2);  // record 3 (id 4) becomes record 1
  FTable.Delete(1);
  EXPECT_THAT(FIndexes.Entries(0), ElementsAre(0, 2, 1));
  EXPECT_EQ(FIndexes.RecordDeleting(2, 0, true), -1);  // the last record: nothing moves
  FTable.Delete(2);
  EXPECT_THAT(FIndexes.Entries(0), ElementsAre(0, 1));
}

TEST_F(MaintenanceTest, ChangeWithTheSameKeyLeavesTheEntryInPlace) {
  // A separate list with one index over the fixture's table. FIndexes is not told of the records
  // appended here, so this test must not read it.
  TKorvIndexes indexes(FTable);
  indexes.AddIndex("int", "Int", true, "", "", 0);
  for (uint32_t id = 1; id <= 5; ++id) {
    std::vector<uint8_t> record = FTable.NewRecord(id);
    FTable.SetInt(record, colInt, 7);
    indexes.RecordAppended(FTable.Append(record), 0, true);
  }
  const std::vector<int32_t> before = indexes.Entries(0);
  std::vector<uint8_t> changed = FTable.Record(before[2]);
  FTable.SetString(changed, colName, "other");
  // Only Name differs and the index is on Int, so the entry must keep its place among five equal
  // keys. The change is not stored in the table, but the old record still has the same key 7 for
  // the next call.
  EXPECT_EQ(indexes.RecordChanging(before[2], changed.data(), 0, true), 2);
  EXPECT_EQ(indexes.Entries(0), before);
  FTable.SetInt(changed, colInt, 100);
  // Now the key rises from 7 to 100, past the other four, so the entry moves from position 2 to
  // the end at position 4.
  EXPECT_EQ(indexes.RecordChanging(before[2], changed.data(), 0, true), 4);
  FTable.Change(before[2], changed);
  EXPECT_EQ(indexes.Entries(0).back(), before[2]);
}

// An append is compared with the index's last entry as that record now stands: after the
// last entry's key was raised, a key between the old and the new last key goes by the
// search, not to the end; after it was lowered, the next entry is the last one.
TEST_F(MaintenanceTest, AppendAfterTheLastEntryChangedGoesWhereItsKeyBelongs) {
  TKorvIndexes indexes(FTable);
  indexes.AddIndex("int", "Int", true, "", "", 0);
  // Appends to the table first and then to the index, and returns the position at which the index
  // placed the new entry.
  auto append = [&](uint32_t id, int value) {
    std::vector<uint8_t> record = FTable.NewRecord(id);
    FTable.SetInt(record, colInt, value);
    return indexes.RecordAppended(FTable.Append(record), 0, true);
  };
  for (uint32_t id = 1; id <= 3; ++id) EXPECT_EQ(append(id, int(id)), int32_t(id) - 1);
  std::vector<uint8_t> raised = FTable.Record(2);
  FTable.SetInt(raised, colInt, 10);
  EXPECT_EQ(indexes.RecordChanging(2, raised.data(), 0, true), 2);
  FTable.Change(2, raised);
  // Record 2 went from 3 to 10. The key 5 is above the old last key but below the new one, so a
  // remembered 3 would wrongly send it to position 3.
  EXPECT_EQ(append(4, 5), 2);  // 1, 2, 5, 10
  std::vector<uint8_t> lowered = FTable.Record(2);
  FTable.SetInt(lowered, colInt, 0);
  EXPECT_EQ(indexes.RecordChanging(2, lowered.data(), 0, true), 0);
  FTable.Change(2, lowered);
  EXPECT_EQ(append(5, 7), 4);  // 0, 1, 2, 5, 7: after the new last entry
  // The keys 0, 1, 2, 5, 7 belong to records 2, 0, 1, 3, 4: record 2 is the one raised and then
  // lowered to the front.
  EXPECT_THAT(indexes.Entries(0), ElementsAre(2, 0, 1, 3, 4));
}

}  // namespace
}  // namespace ferrox
