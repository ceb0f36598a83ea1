// Tests of the key bytes a table served through single-record pages keeps for its index
// searches: kept only once searches have loaded enough pages, then searches that read no
// page across appends, changes and deletes, and for every key type and collation the
// index comparison over the kept bytes equal to the one over the whole records.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/tables/index_comparer.h"
#include "engine/tables/testing/index_test_tables.h"
#include "engine/tables/testing/read_counting_file_system.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

// 3,200 records of an integer V = 7 x id (ids 1 to 3,200) with an index on V and a text
// column no index orders by, served through single-record pages whose file reads are
// counted.
class CountedIndexedTable : public ::testing::Test {
protected:
  void SetUp() override {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    fields.Add("Note", ftString, 40);
    TIndexDefs indexes;
    indexes.Add("ByV", "V", 0);
    TKorvDataManager("T", &FStore, nullptr).CreateTable(fields, indexes, -1, false);
    FDataset.FCacheEnabled = false;
    FTable = std::make_unique<TKorvDataManager>("T", &FStore, nullptr);
    ASSERT_EQ(FTable->ConnectDataset(&FDataset), orOpened);
    ASSERT_FALSE(FTable->Cache()->LargeMode());
    FIndexNo = FTable->Indexes()->IndexOf("ByV");
    ASSERT_GE(FIndexNo, 0);
    for (int32_t id = 1; id <= 3200; ++id) FTable->AppendRecord(Record(id, 7 * id).data(), FIndexNo);
    FTable->FlushBuffers();
  }
  std::vector<uint8_t> Record(int32_t id, int32_t v) {
    std::vector<uint8_t> record(size_t(FTable->Layout().RecordSize));
    FTable->Layout().InitRecord(record.data(), id);
    PutI32LE(record.data(), v);
    FTable->Layout().SetNull(record.data(), 0, false);
    return record;
  }
  // The value of the record at the position a search for v finds.
  int32_t Found(int32_t v) {
    const int32_t position = FTable->Indexes()->FindKeyPosition(FIndexNo, Record(0, v).data());
    const int32_t recNo = FTable->Indexes()->Entries(FIndexNo)[size_t(position)];
    return GetI32LE(FTable->GetRecordPtr(recNo));
  }
  int64_t Reads() { return FFiles.Reads("T.dat"); }

  TReadCountingFileSystem FFiles;
  TPlainTableFileStore FStore{FFiles};
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FTable;
  int32_t FIndexNo = -1;
};

TEST_F(CountedIndexedTable, SearchesReadNoPageOnceTheKeyBytesAreKept) {
  // One search does not pay for a pass over the table.
  EXPECT_EQ(Found(700), 700);
  EXPECT_FALSE(FTable->Cache()->KeyBytes().Filled());
  // A 32nd of the records loaded by searches: about ten searches of twelve levels.
  std::mt19937 random(15);
  for (int search = 0; search < 20 && !FTable->Cache()->KeyBytes().Filled(); ++search)
    EXPECT_EQ(Found(7 * int32_t(1 + random() % 3200)) % 7, 0);
  ASSERT_TRUE(FTable->Cache()->KeyBytes().Filled());
  // V, the record id and the null bitmap: 9 bytes a record, not the whole record.
  EXPECT_EQ(FTable->Cache()->KeyBytes().Ranges().size(), 2u);
  EXPECT_LT(FTable->Cache()->KeyBytes().MemoryUsed(), size_t(3200 * 12));

  // Searches for values present, counting the file reads, then checks what they found.
  std::vector<int32_t> present;
  for (int32_t id = 1; id <= 3200; ++id) present.push_back(7 * id);
  auto searchPresent = [&](const std::string& when) {
    std::vector<std::pair<int32_t, int32_t>> found;  // value sought, record found
    const int64_t before = Reads();
    for (int search = 0; search < 300; ++search) {
      const int32_t v = present[random() % present.size()];
      const int32_t position = FTable->Indexes()->FindKeyPosition(FIndexNo, Record(0, v).data());
      ASSERT_LT(position, FTable->RecordCount()) << when;
      found.push_back({v, FTable->Indexes()->Entries(FIndexNo)[size_t(position)]});
    }
    EXPECT_EQ(Reads() - before, 0) << when;
    for (const auto& [v, recNo] : found) ASSERT_EQ(GetI32LE(FTable->GetRecordPtr(recNo)), v) << when;
  };
  searchPresent("after the fill");

  // Appends, changes and deletes keep the kept bytes whole: still no page for a search.
  FTable->AppendRecord(Record(3201, 3).data(), FIndexNo);  // a value before every other
  present.push_back(3);
  FTable->ChangeRecord(Record(5, 1).data(), FIndexNo, 4);  // 35 becomes 1
  present[4] = 1;
  FTable->kwDeleteRecord(FIndexNo, 99);                   // 700 goes, 3 moves into record 99
  present[99] = present.back();
  present.pop_back();
  EXPECT_TRUE(FTable->Cache()->KeyBytes().Filled());
  EXPECT_EQ(FTable->Cache()->KeyBytes().Count(), 3200);
  searchPresent("after the changes");
  for (int32_t v : {1, 3}) EXPECT_EQ(Found(v), v);
  EXPECT_NE(Found(700), 700);
  EXPECT_NE(Found(35), 35);
}

// Every key type and collation: the table is made with one index at a time, so that only
// its columns are kept, and the comparison of a search over the kept bytes of record a
// with record b (either way round, with and without partial keys and case) must give what
// the whole records give. A run that misses a byte of a column, its NULL bit or the record
// id differs.
TEST(TableKeyBytes, ComparisonsOverKeptBytesEqualThoseOverWholeRecords) {
  struct TCase {
    const char* Fields;
    const char* Descending;
    const char* CaseInsensitive;
  };
  const TCase cases[] = {
      {"Name", "", ""},         {"Name", "", "Name"},   {"Wide", "", ""},
      {"Wide", "Wide", "Wide"}, {"Small", "Small", ""}, {"Int", "", ""},
      {"Word", "", ""},         {"Bool", "", ""},       {"Float", "", ""},
      {"Money", "Money", ""},   {"Date", "", ""},       {"Time", "", ""},
      {"Stamp", "", ""},        {"Big", "", ""},        {"Key", "", ""},
      {"Bool;Stamp;Wide;Name", "Stamp", "Name"},        {"Bcd;Int", "", ""},
  };
  // The columns of the all-types table, in its order, with the record id "Key".
  const TMemoryRecordTable layout = AllTypesTable();
  TFieldDefs fields;
  fields.Add("Key", ftAutoInc);
  for (int32_t column = 0; column < layout.FieldCount(); ++column) {
    const TFieldType type = layout.FieldType(column);
    const int32_t size = layout.FieldSize(column);
    fields.Add(layout.FieldName(column), type,
               type == ftString ? size - 1 : type == ftWideString ? size - 2 : size);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    TMemoryTableStore store;
    TIndexDefs indexes;
    TIndexDef& searched = indexes.Add("Searched", c.Fields, 0);
    searched.DescFields = c.Descending;
    searched.CaseInsFields = c.CaseInsensitive;
    TKorvDataManager("T", store.Store(), nullptr).CreateTable(fields, indexes, -1, false);
    TTestTableDataset dataset;
    dataset.FCacheEnabled = false;
    TKorvDataManager table("T", store.Store(), nullptr);
    ASSERT_EQ(table.ConnectDataset(&dataset), orOpened);
    // The records of the all-types generator fit this table byte for byte.
    ASSERT_EQ(table.RecordSize(), layout.RecordSize());
    for (int32_t column = 0; column < layout.FieldCount(); ++column)
      ASSERT_EQ(table.FieldOffset(column), layout.FieldOffset(column));
    std::mt19937 random(15);
    for (int32_t n = 0; n < 300; ++n)
      table.AppendRecord(RandomAllTypesRecord(layout, 1 + random() % 200, random).data(), -1);
    const int32_t indexNo = table.Indexes()->IndexOf("Searched");
    ASSERT_GE(indexNo, 0);
    const TIndexHeader& header = table.Indexes()->Header(indexNo);
    for (int search = 0; search < 20 && !table.Cache()->KeyBytes().Filled(); ++search)
      table.Indexes()->FindKeyPosition(indexNo, table.GetRecordPtr(int32_t(random() % 300)));
    ASSERT_TRUE(table.Cache()->KeyBytes().Filled());
    for (int pair = 0; pair < 1500; ++pair) {
      const int32_t a = int32_t(random() % 300);
      const int32_t b = int32_t(random() % 300);
      const std::vector<uint8_t> wholeA(table.GetRecordPtr(a), table.GetRecordPtr(a) + table.RecordSize());
      const std::vector<uint8_t> wholeB(table.GetRecordPtr(b), table.GetRecordPtr(b) + table.RecordSize());
      const uint8_t* keptA = table.GetSearchRecordPtr(a, 30);
      for (const bool partial : {false, true}) {
        for (const bool ignoreCase : {false, true}) {
          ASSERT_EQ(CompareRecordsByIndex(header, table, keptA, wholeB.data(), partial, ignoreCase),
                    CompareRecordsByIndex(header, table, wholeA.data(), wholeB.data(), partial, ignoreCase))
              << "records " << a << " and " << b << ", partial " << partial << ", case " << ignoreCase;
          ASSERT_EQ(CompareRecordsByIndex(header, table, wholeB.data(), keptA, partial, ignoreCase),
                    CompareRecordsByIndex(header, table, wholeB.data(), wholeA.data(), partial, ignoreCase))
              << "records " << b << " and " << a << ", partial " << partial << ", case " << ignoreCase;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ferrox
