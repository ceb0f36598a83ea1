// Tests of filtering and searching in TDataSet: OnFilterRecord, FindFirst and its kin,
// Locate with its options and Lookup, through the in-memory dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/testing/memory_dataset.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TMemoryDataset;

// The IDs equal the record numbers, so SetRecNo(4) lands on ID 4 while no filter is on, and the
// expected numbers below can be read as positions.
class DataSetSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Code page 1252 contains the ö of "Köln", which a Lookup below expects to read back
    // unchanged.
    SetEngineCodePage(1252);
    data.FieldDefs().Add("ID", ftInteger);
    data.FieldDefs().Add("Name", ftString, 10);
    data.FieldDefs().Add("City", ftString, 10);
    data.Open();
    // The order matters: "abc" comes before "ab", so a partial key "ab" stops at record 1 while
    // the whole key has to go on to record 2. "Abd" differs from both in case.
    Add(1, "abc", "Bonn");
    Add(2, "ab", "Köln");
    Add(3, "Abd", "Bonn");
    Add(4, "x", "");
    data.AppendRecord({TVariant(int32_t(5))});  // Name and City NULL
    // AppendRecord leaves the cursor on the new record, so each test would otherwise start on
    // record 5.
    data.First();
  }

  void Add(int id, const char* name, const char* city) {
    data.AppendRecord({TVariant(int32_t(id)), TVariant(name), TVariant(city)});
  }

  int CurrentId() { return data.FieldByName("ID").AsInteger(); }

  // Moves the cursor: afterwards it stands on the last visible record, not where it was before the
  // call.
  std::vector<int> Visible() {
    std::vector<int> ids;
    for (data.First(); !data.Eof(); data.Next()) ids.push_back(CurrentId());
    return ids;
  }

  TMemoryDataset data;
};

TEST_F(DataSetSearchTest, OnFilterRecordHidesRecordsOnlyWhileFiltered) {
  data.OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("ID").AsInteger() % 2 == 1;
  };
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  data.SetFiltered(true);
  // Visible left the cursor on record 5, so turning the filter on has brought it back to the first
  // accepted record.
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 3, 5}));
  std::vector<int> backward;
  // The filter has to hold for fetches towards the beginning too, not just for Next.
  for (data.Last(); !data.Bof(); data.Prior()) backward.push_back(CurrentId());
  EXPECT_EQ(backward, (std::vector<int>{5, 3, 1}));
  data.SetFiltered(false);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DataSetSearchTest, ARejectingFilterLeavesAnEmptyView) {
  data.OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
  data.SetFiltered(true);
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Eof());
  // The records are hidden, not removed: the stored count ignores the filter.
  EXPECT_EQ(data.StoredCount(), 5);
}

TEST_F(DataSetSearchTest, FindFirstAndTheOthersMoveThroughTheFilteredRecords) {
  data.OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("City").AsString() == "Bonn";
  };
  data.SetFiltered(true);
  EXPECT_TRUE(data.FindFirst());
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_TRUE(data.FindNext());
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_FALSE(data.FindNext());
  EXPECT_FALSE(data.Found());
  EXPECT_EQ(CurrentId(), 3);
  // The cursor is already on record 3, yet this succeeds: the result tells whether there is a
  // record, not whether the cursor moved.
  EXPECT_TRUE(data.FindLast());
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_TRUE(data.FindPrior());
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_TRUE(data.Found());
  EXPECT_FALSE(data.FindPrior());
}

TEST_F(DataSetSearchTest, LocateFindsByValueWithItsOptions) {
  struct Case {
    const char* key;
    TLocateOptions options;
    int expected;  // 0: not found
  };
  // Whole keys must equal the name, so "ab" passes over "abc" to record 2. "Ab" as a partial key
  // keeps its case and so skips "abc" and "ab" for "Abd", record 3.
  const Case cases[] = {
      {"ab", 0, 2},
      {"AB", 0, 0},
      {"AB", loCaseInsensitive, 2},
      {"ab", loPartialKey, 1},
      {"abd", loCaseInsensitive | loPartialKey, 3},
      {"Ab", loPartialKey, 3},
      {"zz", loPartialKey, 0},
  };
  for (const Case& c : cases) {
    // The matches lie before record 4, so a hit shows that the search starts from the first
    // record, and a miss must leave the cursor on 4.
    data.SetRecNo(4);
    bool found = data.Locate("Name", TVariant(c.key), c.options);
    EXPECT_EQ(found, c.expected != 0) << c.key;
    EXPECT_EQ(CurrentId(), c.expected != 0 ? c.expected : 4) << c.key;
  }
}

TEST_F(DataSetSearchTest, LocateOnSeveralFieldsAndOnNull) {
  TVariant keys = VarArrayCreate(0, 1, varVariant);
  // The elements follow the order of the field list. "Bonn" alone would stop at record 1; the
  // second key carries the search on to record 3.
  keys.SetElement(0, TVariant("Bonn"));
  keys.SetElement(1, TVariant(int32_t(3)));
  EXPECT_TRUE(data.Locate("City;ID", keys, 0));
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_TRUE(data.Locate("Name", TVariant::Null(), 0));
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_TRUE(data.Locate("ID", TVariant("2"), 0));  // compared by value
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_THROW(data.Locate("Missing", TVariant(int32_t(1)), 0), EDatabaseError);
}

TEST_F(DataSetSearchTest, LocateScrollsOnceAndLookupNotAtAll) {
  int scrolls = 0;
  // Set after the fixture's own First, so that scroll is not counted.
  data.AfterScroll = [&scrolls](TDataSet&) { ++scrolls; };
  EXPECT_TRUE(data.Locate("ID", TVariant(int32_t(4)), 0));
  EXPECT_EQ(scrolls, 1);

  scrolls = 0;
  EXPECT_EQ(data.Lookup("ID", TVariant(int32_t(2)), "City").AsString(), "Köln");
  // Records 1 and 3 both match and the first one supplies the values. Several result fields come
  // back as an array in the order they were named.
  TVariant both = data.Lookup("City", TVariant("Bonn"), "ID;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.GetElement(0).AsInteger(), 1);
  EXPECT_EQ(both.GetElement(1).AsString(), "abc");
  EXPECT_TRUE(data.Lookup("ID", TVariant(int32_t(99)), "City").IsNull());
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(CurrentId(), 4);
  data.Next();
  EXPECT_EQ(CurrentId(), 5);  // the cursor is where it was, not where Lookup looked
}

TEST_F(DataSetSearchTest, LookupIsCaseSensitiveAndWhole) {
  EXPECT_TRUE(data.Lookup("Name", TVariant("AB"), "ID").IsNull());
  // "a" begins "abc" and "ab", so this would find record 1 if Lookup took partial keys.
  EXPECT_TRUE(data.Lookup("Name", TVariant("a"), "ID").IsNull());
  EXPECT_EQ(data.Lookup("Name", TVariant("ab"), "ID").AsInteger(), 2);
}

TEST_F(DataSetSearchTest, LocateSkipsRecordsTheFilterRejects) {
  data.OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("ID").AsInteger() != 1;
  };
  data.SetFiltered(true);
  // Record 1 is in Bonn too, but the scan fetches through the filter and so meets record 3 first.
  EXPECT_TRUE(data.Locate("City", TVariant("Bonn"), 0));
  EXPECT_EQ(CurrentId(), 3);
}

}  // namespace
}  // namespace ferrox
