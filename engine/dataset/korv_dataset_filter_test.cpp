// Tests of the filter expression through the dataset: the record list it restricts
// (RecordCount, RecNo, order), a blank filter, options, OnFilterRecord on top of it, a
// syntax error leaving the list, and posted records kept or dropped as a rebuild shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

class KorvDatasetFilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    FTable = std::make_unique<TKorvTable>(nullptr);
    FTable->SetDatabaseFileName(FFolder.File("test.kvd"));
    FTable->SetTableName("T");
    FTable->FieldDefs().Add("Name", ftString, 10);
    FTable->FieldDefs().Add("A", ftInteger);
    FTable->FieldDefs().Add("B", ftInteger);
    FTable->FieldDefs().Add("C", ftInteger);
    FTable->FieldDefs().Add("Id", ftAutoInc);
    FTable->IndexDefs().Add("ByName", "Name", 0);
    FTable->CreateTable();
    FTable->SetIndexName("ByName");
    FTable->Open();
    Add("e", 2, 3, 0);
    Add("d", 2, 0, 4);
    Add("c", 1, 3, 0);
    Add("b", 2, 3, 4);
    Add("a", 0, 0, 4);
  }

  void Add(const std::string& name, int a, int b, int c) {
    FTable->Append();
    FTable->FieldByName("Name").SetAsString(name);
    FTable->FieldByName("A").SetAsInteger(a);
    FTable->FieldByName("B").SetAsInteger(b);
    FTable->FieldByName("C").SetAsInteger(c);
    FTable->Post();
  }

  std::string Names() {
    std::string names;
    for (FTable->First(); !FTable->Eof(); FTable->Next()) names += FTable->FieldByName("Name").AsString();
    return names;
  }

  // What a fresh dataset on the same table shows with the same filter.
  std::string NamesAfterRebuild() {
    TKorvTable other(nullptr);
    other.SetDatabaseFileName(FFolder.File("test.kvd"));
    other.SetTableName("T");
    other.SetIndexName("ByName");
    other.Open();
    other.SetFilter(FTable->Filter());
    other.SetFiltered(true);
    std::string names;
    for (other.First(); !other.Eof(); other.Next()) names += other.FieldByName("Name").AsString();
    return names;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
  std::unique_ptr<TKorvTable> FTable;
};

TEST_F(KorvDatasetFilterTest, TheFilterRestrictsTheListInIndexOrder) {
  FTable->SetFilter("A = 2 and B = 3 or C = 4");
  EXPECT_EQ(Names(), "abcde");  // not applied until Filtered
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "abde");
  EXPECT_EQ(FTable->RecordCount(), 4);
  FTable->Last();
  EXPECT_EQ(FTable->RecNo(), 4);
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "e");
  FTable->SetFilter("A = 7");
  EXPECT_EQ(FTable->RecordCount(), 0);
  EXPECT_TRUE(FTable->Eof() && FTable->Bof());
  FTable->SetFilter("  ");
  EXPECT_EQ(Names(), "abcde");
  FTable->SetFilter("A = 2");
  FTable->SetFiltered(false);
  EXPECT_EQ(FTable->RecordCount(), 5);
}

TEST_F(KorvDatasetFilterTest, OptionsReachTheParserWhenFilteredIsSet) {
  FTable->SetFilter("Name = 'B'");
  FTable->SetFilterOptions(foCaseInsensitive);
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "b");
  FTable->SetFiltered(false);
  FTable->SetFilterOptions(0);
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "");
}

TEST_F(KorvDatasetFilterTest, ASyntaxErrorLeavesTheListAndTheSwitch) {
  FTable->SetFilter("A = 2 x");
  EXPECT_EQ(MessageOf([&] { FTable->SetFiltered(true); }), "End of line expected, but \" x\" found");
  EXPECT_FALSE(FTable->Filtered());
  EXPECT_EQ(Names(), "abcde");
  FTable->SetFilter("A = 2");
  FTable->SetFiltered(true);
  EXPECT_EQ(MessageOf([&] { FTable->SetFilter("A = "); }), "Number expected, but \"\"  found");
  EXPECT_EQ(FTable->Filter(), "A = 2");
  EXPECT_EQ(Names(), "bde");
}

TEST_F(KorvDatasetFilterTest, OnFilterRecordActsOnTopOfTheExpressionWhenFetching) {
  FTable->SetFilter("A = 2");
  FTable->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Name").AsString() != "d";
  };
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "be");
  EXPECT_EQ(FTable->RecordCount(), 3);  // the list itself holds what the expression accepts
}

TEST_F(KorvDatasetFilterTest, PostedRecordsStayOrLeaveAsARebuildShows) {
  FTable->SetFilter("A = 2 and B = 3 or C = 4");
  FTable->SetFiltered(true);
  Add("f", 1, 0, 4);   // accepted through C = 4
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "f");
  Add("bb", 1, 0, 0);  // rejected
  EXPECT_EQ(Names(), "abdef");
  EXPECT_EQ(NamesAfterRebuild(), "abdef");
  // An edit that leaves the filter drops the record; one that moves it keeps the order.
  FTable->First();
  FTable->Next();  // b
  FTable->Edit();
  FTable->FieldByName("C").SetAsInteger(0);
  FTable->FieldByName("B").SetAsInteger(0);
  FTable->Post();
  EXPECT_EQ(Names(), "adef");
  FTable->First();  // a
  FTable->Edit();
  FTable->FieldByName("Name").SetAsString("g");
  FTable->Post();
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "g");
  EXPECT_EQ(Names(), "defg");
  EXPECT_EQ(NamesAfterRebuild(), "defg");
  FTable->First();
  FTable->Delete();
  EXPECT_EQ(Names(), "efg");
  EXPECT_EQ(NamesAfterRebuild(), "efg");
  FTable->SetFiltered(false);
  EXPECT_EQ(Names(), "bbbcefg");
}

TEST_F(KorvDatasetFilterTest, FindFirstAndFindNextWalkTheMatchesOfTheFilterText) {
  Add("Abx", 5, 0, 0);
  Add("Ab", 5, 0, 0);
  Add("ab", 5, 0, 0);
  FTable->SetFilter("[Name] = 'Ab*'");  // Filtered stays off
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Ab");
  ASSERT_TRUE(FTable->FindNext());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Abx");
  EXPECT_FALSE(FTable->FindNext());
  EXPECT_FALSE(FTable->Found());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Abx");
  ASSERT_TRUE(FTable->FindPrior());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Ab");
  ASSERT_TRUE(FTable->FindLast());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Abx");
  // Without the trailing star values compare whole.
  FTable->SetFilter("Name = 'Ab'");
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Ab");
  EXPECT_FALSE(FTable->FindNext());
  // A record posted since is among the matches of the next call.
  Add("Ab", 6, 0, 0);
  ASSERT_TRUE(FTable->FindNext());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "Ab");
  ASSERT_TRUE(FTable->FindFirst());
  const int first = FTable->FieldByName("A").AsInteger();
  ASSERT_TRUE(FTable->FindNext());
  EXPECT_EQ(first + FTable->FieldByName("A").AsInteger(), 11);  // 5 and 6, in list order
  EXPECT_FALSE(FTable->FindNext());
}

TEST_F(KorvDatasetFilterTest, FindNavigatesPlainlyWithoutAFilterText) {
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "a");
  ASSERT_TRUE(FTable->FindNext());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "b");
  ASSERT_TRUE(FTable->FindLast());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "e");
  // With BDELikeFilter an unfiltered dataset ignores the text.
  FTable->SetBDELikeFilter(true);
  FTable->SetFilter("Name = 'c'");
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "a");
  FTable->SetBDELikeFilter(false);
  ASSERT_TRUE(FTable->FindFirst());
  EXPECT_EQ(FTable->FieldByName("Name").AsString(), "c");
}

}  // namespace
}  // namespace ferrox
