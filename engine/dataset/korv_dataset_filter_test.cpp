// Tests of the filter expression through the dataset: the record list it restricts
// (RecordCount, RecNo, order), a blank filter, options, OnFilterRecord on top of it, a
// syntax error leaving the list, and posted records kept or dropped as a rebuild shows;
// filters, ranges and a master link together against the whole index order cut by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/data/data_source.h"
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

// In record id order a filter's list comes from the marks alone while the physical numbers
// are in that order. A delete moves the last record into the deleted one's number, and an
// append then brings the count back: the same number of entries, no longer in order.
TEST_F(KorvDatasetFilterTest, TheRecordIdOrderHoldsAfterADeleteAndAnAppend) {
  FTable->SetIndexName("");
  FTable->SetFilter("C = 4");
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "dba");
  ASSERT_TRUE(FTable->Locate("Name", TVariant("d"), 0));
  FTable->Delete();  // "a", the last record, takes d's physical number
  Add("f", 0, 0, 4);
  EXPECT_EQ(Names(), "baf");
  FTable->SetFiltered(false);
  FTable->SetFiltered(true);
  EXPECT_EQ(Names(), "baf");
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

// A random table with NULLs, before and after deletions (which leave the record id order
// out of physical order): every list a range, a filter and a master link make together is
// the whole index order with the records they reject taken out, worked out here by hand.
TEST(KorvDatasetRestrictionsTest, RangesFiltersAndMasterLinksCutTheWholeIndexOrder) {
  TKorvEngine engine;
  TTempFolder folder;
  auto makeTable = [&](const std::string& name) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(folder.File("test.kvd"));
    table->SetTableName(name);
    table->FieldDefs().Add("Grp", ftInteger);
    table->FieldDefs().Add("Age", ftInteger);
    table->FieldDefs().Add("Name", ftString, 8);
    table->FieldDefs().Add("Id", ftAutoInc);
    table->IndexDefs().Add("ByGrp", "Grp", 0);
    table->IndexDefs().Add("ByAgeDesc", "Age", ixDescending);
    table->IndexDefs().Add("ByNameCI", "Name", ixCaseInsensitive);
    table->CreateTable();
    table->Open();
    return table;
  };
  struct TRow {
    std::optional<int32_t> Grp, Age;
    std::optional<std::string> Name;
    int32_t Id = 0;
  };
  auto table = makeTable("D");
  auto master = makeTable("M");
  std::mt19937 random(4711);
  const char* names[] = {"a", "B", "b", "bc", "C", "c", "d"};
  auto maybe = [&](int32_t range) {
    return random() % 10 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(random() % range));
  };
  for (int i = 0; i < 600; ++i) {
    table->Append();
    if (const auto grp = maybe(6)) table->FieldByName("Grp").SetAsInteger(*grp);
    if (const auto age = maybe(30)) table->FieldByName("Age").SetAsInteger(*age);
    if (random() % 10 != 0) table->FieldByName("Name").SetAsString(names[random() % 7]);
    table->Post();
  }
  for (int32_t grp = 0; grp < 6; ++grp) {
    master->Append();
    master->FieldByName("Grp").SetAsInteger(grp);
    master->Post();
  }
  master->Append();  // a master record whose link is NULL
  master->Post();

  auto current = [&] {
    TRow row;
    if (!table->FieldByName("Grp").IsNull()) row.Grp = table->FieldByName("Grp").AsInteger();
    if (!table->FieldByName("Age").IsNull()) row.Age = table->FieldByName("Age").AsInteger();
    if (!table->FieldByName("Name").IsNull()) row.Name = table->FieldByName("Name").AsString();
    row.Id = table->FieldByName("Id").AsInteger();
    return row;
  };
  auto shownIds = [&] {
    std::vector<int32_t> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(current().Id);
    EXPECT_EQ(table->RecordCount(), int(ids.size()));
    return ids;
  };
  auto folded = [](const std::optional<std::string>& name) {
    std::string text = name.value_or("");
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  using TKeep = std::function<bool(const TRow&)>;
  struct TCase {
    const char* Index;
    std::vector<TVariant> Start, End;  // no range when both are empty
    const char* Filter;
    TKeep Keep;
  };
  const std::vector<TCase> cases = {
      {"", {}, {}, "Age < 15", [](const TRow& r) { return !r.Age || *r.Age < 15; }},
      {"", {TVariant(int32_t(37))}, {TVariant(int32_t(291))}, "Name = 'b'",
       [](const TRow& r) { return r.Id >= 37 && r.Id <= 291 && r.Name && r.Name->front() == 'b'; }},
      {"", {TVariant(int32_t(100))}, {TVariant(int32_t(110))}, "Age > 3",
       [](const TRow& r) { return r.Id >= 100 && r.Id <= 110 && r.Age && *r.Age > 3; }},
      {"ByAgeDesc", {TVariant(int32_t(20))}, {TVariant(int32_t(10))}, "Grp <> 3",
       [](const TRow& r) { return r.Age && *r.Age <= 20 && *r.Age >= 10 && (!r.Grp || *r.Grp != 3); }},
      {"ByNameCI", {TVariant("b")}, {TVariant("C")}, "Age >= 5",
       [&](const TRow& r) {
         return r.Name && folded(r.Name) >= "b" && folded(r.Name) <= "c" && r.Age && *r.Age >= 5;
       }},
      {"ByGrp", {TVariant(int32_t(1))}, {TVariant(int32_t(4))}, "",
       [](const TRow& r) { return r.Grp && *r.Grp >= 1 && *r.Grp <= 4; }},
  };
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(master.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before deletions" : "after deletions");
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Index) + " filter " + c.Filter);
      table->SetIndexName(c.Index);
      std::vector<TRow> whole;
      for (table->First(); !table->Eof(); table->Next()) whole.push_back(current());
      const bool ranged = !c.Start.empty() || !c.End.empty();
      if (ranged) table->SetRange(c.Start, c.End);
      table->SetFilter(c.Filter);
      table->SetFiltered(true);
      std::vector<int32_t> want;
      for (const TRow& row : whole)
        if (c.Keep(row)) want.push_back(row.Id);
      ASSERT_EQ(shownIds(), want);
      // The master link on top, at every master record.
      if (std::string(c.Index) == "ByGrp") {
        table->SetMasterSource(&masterSource);
        table->SetMasterFields("Grp");
        for (master->First(); !master->Eof(); master->Next()) {
          std::optional<int32_t> link;
          if (!master->FieldByName("Grp").IsNull()) link = master->FieldByName("Grp").AsInteger();
          SCOPED_TRACE(link ? std::to_string(*link) : "NULL");
          for (const char* filter : {"", "Age < 15"}) {
            table->SetFilter(filter);
            want.clear();
            for (const TRow& row : whole)
              if (c.Keep(row) && row.Grp == link && (*filter == 0 || !row.Age || *row.Age < 15))
                want.push_back(row.Id);
            ASSERT_EQ(shownIds(), want) << filter;
          }
        }
        table->SetMasterSource(nullptr);
      }
      table->SetFiltered(false);
      if (ranged) table->CancelRange();
    }
    // Deleting records moves the last records into their places.
    table->SetIndexName("");
    for (int deleted = 0; deleted < 80; ++deleted) {
      table->SetRecNo(int(1 + random() % uint32_t(table->RecordCount())));
      table->Delete();
    }
  }
}

}  // namespace
}  // namespace ferrox
