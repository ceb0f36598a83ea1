// Tests of key searches and ranges through the dataset: GotoKey, GotoNearest, FindKey and
// FindNearest against a scan of a random table on ascending, descending and
// case-insensitive indexes with whole and partial keys; the set-key state's Post and
// Cancel; ranges with open and exclusive bounds, with a filter, after posts; the messages
// of wrong use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// One record as the tests see it; nullopt is NULL.
struct TRow {
  std::optional<std::string> Name;
  std::optional<int32_t> Age;
  int32_t Id = 0;
};

// Orders rows the way an index on (Name, Age) orders them, computed independently: NULL
// first, names of lowercase letters by their bytes (case folded when ignoreCase), a
// descending part reversed with its NULLs. parts limits the comparison to the first ones.
struct TRowOrder {
  bool NameDescending = false;
  bool IgnoreCase = false;
  bool AgeDescending = false;
  bool AgeFirst = false;  // the index on Age alone

  static std::string Fold(const std::string& text, bool ignoreCase) {
    std::string folded = text;
    if (ignoreCase)
      for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  }
  template <typename T>
  static int ComparePart(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
  }
  int Compare(const TRow& a, const TRow& b, int parts) const {
    auto name = [&](const TRow& row) {
      return row.Name ? std::optional<std::string>(Fold(*row.Name, IgnoreCase)) : std::nullopt;
    };
    if (AgeFirst) {
      const int order = ComparePart(a.Age, b.Age);
      return AgeDescending ? -order : order;
    }
    int order = ComparePart(name(a), name(b));
    if (NameDescending) order = -order;
    if (order != 0 || parts == 1) return order;
    order = ComparePart(a.Age, b.Age);
    return AgeDescending ? -order : order;
  }
};

class KorvDatasetKeysTest : public ::testing::Test {
protected:
  // "T": Name (string 10), Age (integer), Id (the record id), with the given indexes.
  // descFields names the descending parts of the last index.
  std::unique_ptr<TKorvTable> MakeTable(
      const std::vector<std::tuple<std::string, std::string, TIndexOptions>>& indexes,
      const std::string& descFields = "") {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName("T");
    table->FieldDefs().Add("Name", ftString, 10);
    table->FieldDefs().Add("Age", ftInteger);
    table->FieldDefs().Add("Id", ftAutoInc);
    for (const auto& [indexName, fields, options] : indexes) table->IndexDefs().Add(indexName, fields, options);
    if (!descFields.empty()) table->IndexDefs()[table->IndexDefs().Count() - 1].DescFields = descFields;
    table->CreateTable();
    table->Open();
    return table;
  }

  static void Add(TKorvTable& table, const std::optional<std::string>& name, std::optional<int32_t> age) {
    table.Append();
    if (name) table.FieldByName("Name").SetAsString(*name);
    if (age) table.FieldByName("Age").SetAsInteger(*age);
    table.Post();
  }

  static TRow Current(TKorvTable& table) {
    TRow row;
    if (!table.FieldByName("Name").IsNull()) row.Name = table.FieldByName("Name").AsString();
    if (!table.FieldByName("Age").IsNull()) row.Age = table.FieldByName("Age").AsInteger();
    row.Id = table.FieldByName("Id").AsInteger();
    return row;
  }

  static std::vector<TRow> Scan(TKorvTable& table) {
    std::vector<TRow> rows;
    for (table.First(); !table.Eof(); table.Next()) rows.push_back(Current(table));
    return rows;
  }

  static std::string Ages(TKorvTable& table) {
    std::string text;
    for (const TRow& row : Scan(table)) text += (row.Age ? std::to_string(*row.Age) : "-") + " ";
    return text;
  }

  static std::string Names(TKorvTable& table) {
    std::string text;
    for (const TRow& row : Scan(table)) text += row.Name.value_or("-") + " ";
    return text;
  }

  static TVariant ValueOf(const std::optional<std::string>& text) {
    return text ? TVariant(*text) : TVariant::Null();
  }
  static TVariant ValueOf(const std::optional<int32_t>& number) {
    return number ? TVariant(*number) : TVariant::Null();
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

// A random table with NULLs and mixed case, searched with keys of one and two parts that
// exist and that do not: each answer must be the first record of a scan in index order
// that equals the key (GotoKey, FindKey) or is not before it (GotoNearest, FindNearest).
TEST_F(KorvDatasetKeysTest, KeySearchesAgreeWithAScanOfTheIndexOrder) {
  struct TCase {
    const char* IndexName;
    const char* Fields;
    TIndexOptions Options;
    const char* DescFields;
    TRowOrder Order;
  };
  const TCase cases[] = {
      {"ByNameAge", "Name;Age", 0, "", {}},
      {"ByNameAgeCI", "Name;Age", ixCaseInsensitive, "", {false, true, false, false}},
      {"ByAgeDesc", "Age", ixDescending, "", {false, false, true, true}},
      {"ByNameDescAge", "Name;Age", 0, "Name", {true, false, false, false}},
  };
  // Lowercase names order by their bytes under any collation; mixed case only where case
  // is ignored.
  const std::vector<std::string> lower = {"a", "ab", "abc", "b", "ba", "c", "cab"};
  const std::vector<std::string> mixed = {"a", "Ab", "aB", "abc", "b", "B", "ba", "C", "cab"};
  std::mt19937 random(2615);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.IndexName);
    const std::vector<std::string>& names = c.Order.IgnoreCase ? mixed : lower;
    auto randomName = [&]() -> std::optional<std::string> {
      if (random() % 10 == 0) return std::nullopt;
      return names[random() % names.size()];
    };
    // NULL ages are rare, so that a name's first record seldom has one: a key whose NULL
    // age took part would then find another record.
    auto randomAge = [&]() -> std::optional<int32_t> {
      if (random() % 40 == 0) return std::nullopt;
      return int32_t(random() % 20);
    };
    auto table = MakeTable({{c.IndexName, c.Fields, c.Options}}, c.DescFields);
    for (int i = 0; i < 300; ++i) Add(*table, randomName(), randomAge());
    table->SetIndexName(c.IndexName);
    const std::vector<TRow> rows = Scan(*table);
    ASSERT_EQ(rows.size(), 300u);
    for (size_t i = 1; i < rows.size(); ++i) ASSERT_LE(c.Order.Compare(rows[i - 1], rows[i], 2), 0) << i;
    for (int trial = 0; trial < 150; ++trial) {
      TRow key;
      key.Name = randomName();
      key.Age = random() % 4 == 0 ? std::optional<int32_t>(25) : randomAge();
      const int parts = c.Order.AgeFirst ? 1 : 1 + int(random() % 2);
      std::vector<TVariant> values;
      if (c.Order.AgeFirst) {
        values.push_back(ValueOf(key.Age));
      } else {
        values.push_back(ValueOf(key.Name));
        if (parts == 2) values.push_back(ValueOf(key.Age));
      }
      const auto equal = std::find_if(rows.begin(), rows.end(),
                                      [&](const TRow& row) { return c.Order.Compare(row, key, parts) == 0; });
      const auto nearest = std::find_if(rows.begin(), rows.end(),
                                        [&](const TRow& row) { return c.Order.Compare(row, key, parts) >= 0; });
      // Each search starts from a record it cannot find by accident.
      table->Last();
      const int32_t before = table->FieldByName("Id").AsInteger();
      const bool found = table->FindKey(values);
      ASSERT_EQ(found, equal != rows.end()) << trial;
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), found ? equal->Id : before) << trial;
      table->FindNearest(values);
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), (nearest != rows.end() ? *nearest : rows.back()).Id)
          << trial;
      // The same searches through the set-key state, the key written field by field; a
      // second key field written but left out by KeyFieldCount must not count.
      table->First();
      table->SetKey();
      for (size_t v = 0; v < values.size(); ++v) table->GetIndexField(int32_t(v))->SetAsVariant(values[v]);
      if (parts == 1 && !c.Order.AgeFirst) table->FieldByName("Age").SetAsInteger(int32_t(random() % 20));
      table->SetKeyFieldCount(parts);
      EXPECT_EQ(table->GotoKey(), found);
      if (found) {
        EXPECT_EQ(table->FieldByName("Id").AsInteger(), equal->Id);
      }
      table->GotoNearest();
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), (nearest != rows.end() ? *nearest : rows.back()).Id);
    }
  }
}

TEST_F(KorvDatasetKeysTest, ExclusiveNearestSkipsTheKeyAndKeyFieldCountLimitsTheParts) {
  auto table = MakeTable({{"ByNameAge", "Name;Age", 0}});
  Add(*table, "a", 1);
  Add(*table, "b", 1);
  Add(*table, "b", 2);
  Add(*table, "c", 1);
  table->SetIndexName("ByNameAge");
  table->SetKey();
  table->FieldByName("Name").SetAsString("b");
  table->SetKeyExclusive(true);
  table->SetKeyFieldCount(1);
  table->GotoNearest();
  EXPECT_EQ(Current(*table).Name, "c");
  // Both parts: the NULL Age of the key sorts before every b.
  table->EditKey();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b");  // the key is what the fields show
  EXPECT_TRUE(table->KeyExclusive());
  table->SetKeyFieldCount(0);
  table->SetKeyExclusive(false);
  table->GotoNearest();
  EXPECT_EQ(Current(*table).Name, "b");
  EXPECT_EQ(Current(*table).Age, 1);
  EXPECT_FALSE(table->GotoKey());  // b with a NULL Age is no record
}

TEST_F(KorvDatasetKeysTest, TheSetKeyStatePostsOrRestoresTheKey) {
  auto table = MakeTable({{"ByName", "Name", 0}});
  Add(*table, "x", 1);
  Add(*table, "y", 2);
  table->SetIndexName("ByName");
  table->First();
  table->SetKey();
  EXPECT_EQ(table->State(), dsSetKey);
  EXPECT_TRUE(table->FieldByName("Name").IsNull());  // SetKey starts from an empty key
  table->FieldByName("Name").SetAsString("y");
  table->Post();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Current(*table).Name, "x");  // writing the key does not move the cursor
  table->EditKey();
  table->FieldByName("Name").SetAsString("x");
  table->Cancel();  // the key before EditKey comes back
  ASSERT_TRUE(table->GotoKey());
  EXPECT_EQ(Current(*table).Name, "y");
  // Moving in set-key state keeps the key written, as Post does.
  table->SetKey();
  table->FieldByName("Name").SetAsString("x");
  table->Last();
  EXPECT_EQ(table->State(), dsBrowse);
  ASSERT_TRUE(table->GotoKey());
  EXPECT_EQ(Current(*table).Name, "x");
  // The record id is written in set-key state: the default index searches by it.
  table->SetIndexName("");
  ASSERT_TRUE(table->FindKey({TVariant(int32_t(2))}));
  EXPECT_EQ(Current(*table).Name, "y");
}

TEST_F(KorvDatasetKeysTest, KeySearchesSkipRecordsOnFilterRecordRejects) {
  auto table = MakeTable({{"ByName", "Name", 0}});
  Add(*table, "x", 1);
  Add(*table, "x", 2);
  Add(*table, "y", 3);
  table->SetIndexName("ByName");
  table->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Age").AsInteger() != 1;
  };
  table->SetFiltered(true);
  ASSERT_TRUE(table->FindKey({TVariant("x")}));
  EXPECT_EQ(Current(*table).Age, 2);
  table->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Name").AsString() != "x";
  };
  EXPECT_FALSE(table->FindKey({TVariant("x")}));
  table->FindNearest({TVariant("a")});
  EXPECT_EQ(Current(*table).Name, "y");
}

// Ranges on the three kinds of index order: the records between the bounds, in the
// index's order, as a filter over a scan computes them.
TEST_F(KorvDatasetKeysTest, RangesShowTheRecordsBetweenTheirBounds) {
  auto table = MakeTable({{"ByAgeDesc", "Age", ixDescending},
                          {"ByNameCI", "Name", ixCaseInsensitive},
                          {"ByName", "Name", 0}});
  std::mt19937 random(77);
  const char* names[] = {"a", "B", "b", "bc", "C", "c", "d"};
  for (int i = 0; i < 120; ++i)
    Add(*table, std::string(names[random() % 7]),
        random() % 12 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(random() % 30)));
  auto expected = [&](const std::function<bool(const TRow&)>& inRange) {
    std::vector<int32_t> ids;
    for (const TRow& row : Scan(*table))
      if (inRange(row)) ids.push_back(row.Id);
    return ids;
  };
  auto shown = [&] {
    std::vector<int32_t> ids;
    for (const TRow& row : Scan(*table)) ids.push_back(row.Id);
    return ids;
  };

  // Descending: the start is the larger age.
  table->SetIndexName("ByAgeDesc");
  std::vector<int32_t> want = expected([](const TRow& row) { return row.Age && *row.Age <= 20 && *row.Age >= 10; });
  table->SetRange({TVariant(int32_t(20))}, {TVariant(int32_t(10))});
  EXPECT_EQ(shown(), want);
  EXPECT_EQ(table->RecordCount(), int(want.size()));
  table->First();
  EXPECT_EQ(Current(*table).Age.value_or(-1) <= 20, true);
  // Exclusive bounds, set field by field; an open end runs to the end of the index.
  table->CancelRange();
  want = expected([](const TRow& row) { return !row.Age || *row.Age < 20; });
  table->SetRangeStart();
  table->FieldByName("Age").SetAsInteger(20);
  table->SetKeyExclusive(true);
  table->SetRangeEnd();  // the end of the last range goes, and nothing is written to it
  table->ApplyRange();
  EXPECT_EQ(shown(), want);  // the NULLs come last in a descending order
  table->EditRangeStart();
  table->SetKeyExclusive(false);
  table->SetRangeEnd();
  table->FieldByName("Age").SetAsInteger(5);
  table->SetKeyExclusive(true);
  table->ApplyRange();
  want = expected([](const TRow& row) { return row.Age && *row.Age <= 20 && *row.Age > 5; });
  EXPECT_EQ(shown(), want);

  // Case-insensitive: b to c takes B, b, bc, C and c.
  table->SetIndexName("ByNameCI");
  EXPECT_EQ(shown().size(), 120u);  // another index cancels the range
  table->SetRange({TVariant("b")}, {TVariant("C")});
  want = expected([](const TRow& row) { return TRowOrder::Fold(*row.Name, true) >= "b" &&
                                              TRowOrder::Fold(*row.Name, true) <= "c"; });
  EXPECT_EQ(shown(), want);
  // With a filter on top.
  table->SetFilter("Age < 15");
  table->SetFiltered(true);
  want = expected([](const TRow& row) { return !row.Age || *row.Age < 15; });  // NULL is smallest
  EXPECT_EQ(shown(), want);
  for (const TRow& row : Scan(*table)) EXPECT_NE(TRowOrder::Fold(*row.Name, true), "a");
  table->SetFiltered(false);

  // Case-sensitive: the run of the index from the first b to the last c, wherever the
  // collation puts the uppercase letters.
  table->SetIndexName("ByName");
  const std::vector<TRow> all = Scan(*table);
  const auto first = std::find_if(all.begin(), all.end(), [](const TRow& row) { return *row.Name == "b"; });
  const auto last = std::find_if(all.rbegin(), all.rend(), [](const TRow& row) { return *row.Name == "c"; });
  ASSERT_TRUE(first != all.end() && last != all.rend());
  want.clear();
  for (auto row = first; row != last.base(); ++row) want.push_back(row->Id);
  table->SetRange({TVariant("b")}, {TVariant("c")});
  EXPECT_EQ(shown(), want);
}

TEST_F(KorvDatasetKeysTest, APostedRecordStaysInTheRangeOnlyWhenItsKeyLiesInside) {
  auto table = MakeTable({{"ByAge", "Age", 0}});
  for (int age : {1, 5, 7, 9}) Add(*table, std::to_string(age), age);
  table->SetIndexName("ByAge");
  table->SetRange({TVariant(int32_t(4))}, {TVariant(int32_t(8))});
  EXPECT_EQ(Ages(*table), "5 7 ");
  Add(*table, "in", 6);
  EXPECT_EQ(Current(*table).Name, "in");
  Add(*table, "out", 3);
  EXPECT_EQ(Ages(*table), "5 6 7 ");
  table->First();
  table->Edit();
  table->FieldByName("Age").SetAsInteger(20);  // 5 moves out of the range
  table->Post();
  EXPECT_EQ(Ages(*table), "6 7 ");
  // CancelRange keeps the current record.
  table->Last();
  table->CancelRange();
  EXPECT_EQ(Current(*table).Age, 7);
  EXPECT_EQ(Ages(*table), "1 3 6 7 9 20 ");
  // Exclusive bounds keep a posted record at either bound out.
  table->SetRangeStart();
  table->FieldByName("Age").SetAsInteger(3);
  table->SetKeyExclusive(true);
  table->SetRangeEnd();
  table->FieldByName("Age").SetAsInteger(9);
  table->SetKeyExclusive(true);
  table->ApplyRange();
  EXPECT_EQ(Ages(*table), "6 7 ");
  Add(*table, "at end", 9);
  Add(*table, "at start", 3);
  Add(*table, "inside", 8);
  EXPECT_EQ(Ages(*table), "6 7 8 ");
}

TEST_F(KorvDatasetKeysTest, WrongUseGetsItsMessage) {
  auto table = MakeTable({{"ByName", "Name", 0}});
  Add(*table, "x", 1);
  table->SetIndexName("ByName");
  table->SetName("Items");
  EXPECT_EQ(MessageOf([&] { table->KeyExclusive(); }), "Items: Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { table->SetKeyFieldCount(1); }), "Items: Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { table->FindKey({TVariant("x"), TVariant(int32_t(1))}); }),
            "Error in TKorvDataSet.GetIndexField - invalid index, index = 1.");
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(MessageOf([&] { table->GetIndexField(-1); }),
            "Error in TKorvDataSet.GetIndexField - invalid index, index = -1.");
  table->Close();
  EXPECT_EQ(table->GetIndexFieldCount(), 0);
  EXPECT_EQ(MessageOf([&] { table->SetKey(); }), "Items: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(MessageOf([&] { table->GotoKey(); }), "Items: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(MessageOf([&] { table->SetRange({}, {}); }),
            "Items: Cannot perform this operation on a closed dataset");

  // Without a shown record id, the default index's key has no field.
  auto noId = std::make_unique<TKorvTable>(nullptr);
  noId->SetDatabaseFileName(FFolder.File("test.kvd"));
  noId->SetTableName("NoId");
  noId->FieldDefs().Add("Name", ftString, 10);
  noId->CreateTable();
  noId->Open();
  EXPECT_EQ(MessageOf([&] { noId->FindKey({TVariant(int32_t(1))}); }),
            "Error in TKorvDataSet.GetIndexField - no such field, FieldNo = -1.");
}

TEST_F(KorvDatasetKeysTest, IndexFieldsFollowTheSelectedIndex) {
  auto table = MakeTable({{"ByAgeName", "Age;Name", 0}});
  EXPECT_EQ(table->GetIndexFieldCount(), 1);
  EXPECT_EQ(table->GetIndexField(0)->FieldName(), "Id");
  table->SetIndexName("ByAgeName");
  ASSERT_EQ(table->GetIndexFieldCount(), 2);
  EXPECT_EQ(table->GetIndexField(0)->FieldName(), "Age");
  EXPECT_EQ(table->GetIndexField(1)->FieldName(), "Name");
  EXPECT_TRUE(table->IsIndexField(&table->FieldByName("Name")));
  EXPECT_FALSE(table->IsIndexField(&table->FieldByName("Id")));
  table->SetIndexFieldNames("");
  EXPECT_FALSE(table->IsIndexField(&table->FieldByName("Name")));
}

}  // namespace
}  // namespace ferrox
