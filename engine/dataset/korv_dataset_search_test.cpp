// Tests of index selection and searching through the dataset: IndexName and
// IndexFieldNames with their messages and case rules, Locate with and without a usable
// index (the same record), partial and case-insensitive keys, several key fields, Null and
// unsupported key values, floats and times found by their own values in two locales, a
// filter restricting what Locate finds, and Lookup.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"
#include "platform/system/format_settings.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

class KorvDatasetSearchTest : public ::testing::Test {
protected:
  // "T": Name (string 10), Age (integer), Id; indexes as given (name, fields, options).
  std::unique_ptr<TKorvTable> MakeTable(const std::string& name,
                                        const std::vector<std::tuple<std::string, std::string, TIndexOptions>>& indexes) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName(name);
    table->FieldDefs().Add("Name", ftString, 10);
    table->FieldDefs().Add("Age", ftInteger);
    table->FieldDefs().Add("Id", ftAutoInc);
    for (const auto& [indexName, fields, options] : indexes) table->IndexDefs().Add(indexName, fields, options);
    table->CreateTable();
    table->Open();
    return table;
  }

  static void Add(TKorvTable& table, const std::string& name, int age) {
    table.Append();
    if (!name.empty()) table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Age").SetAsInteger(age);
    table.Post();
  }

  static std::string Names(TKorvTable& table) {
    std::string names;
    for (table.First(); !table.Eof(); table.Next()) {
      names += table.FieldByName("Name").AsString();
      names += ' ';
    }
    return names;
  }

  static std::string Current(TKorvTable& table) { return table.FieldByName("Name").AsString(); }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(KorvDatasetSearchTest, IndexFieldNamesTakesTheFirstIndexOfTheRightCase) {
  auto table = MakeTable("T", {{"NameCI", "Name", ixCaseInsensitive}, {"ByName", "Name", 0}, {"ByAge", "Age", 0}});
  Add(*table, "B", 1);
  Add(*table, "b", 3);
  Add(*table, "a", 2);
  // The first index on Name ignores case and is refused alone (below): ByName is taken.
  table->SetIndexFieldNames("Name");
  EXPECT_EQ(Names(*table), "a b B ");
  EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames("Name;Age"); }),
            "Index for fields \"Name;Age\" does not exist.");
  EXPECT_EQ(Names(*table), "B b a ");  // the default index stays selected
  table->SetIndexFieldNames(" age ");
  EXPECT_EQ(Names(*table), "B a b ");
  EXPECT_TRUE(table->IndexName().empty());
  table->SetIndexName("");
  EXPECT_EQ(Names(*table), "B b a ");
  EXPECT_TRUE(table->IndexFieldNames().empty());
}

TEST_F(KorvDatasetSearchTest, ACaseInsensitiveIndexIsNotTakenForACaseSensitiveRequest) {
  auto table = MakeTable("T", {{"NameCI", "Name", ixCaseInsensitive}});
  EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames("Name"); }),
            "Index for fields \"Name\" does not exist.");
}

TEST_F(KorvDatasetSearchTest, LocateFindsPrefixesOnlyWithPartialKeys) {
  for (const bool indexed : {false, true}) {
    auto table = MakeTable(indexed ? "Indexed" : "Plain",
                           indexed ? std::vector<std::tuple<std::string, std::string, TIndexOptions>>{{"ByName", "Name", 0}}
                                   : std::vector<std::tuple<std::string, std::string, TIndexOptions>>{});
    Add(*table, "abc", 1);
    Add(*table, "ab", 2);
    Add(*table, "AB", 3);
    table->First();
    ASSERT_TRUE(table->Locate("Name", TVariant("ab"), 0));
    EXPECT_EQ(Current(*table), "ab");
    ASSERT_TRUE(table->Locate("Name", TVariant("ab"), loPartialKey));
    EXPECT_EQ(Current(*table).substr(0, 2), "ab");
    table->First();
    ASSERT_TRUE(table->Locate("name", TVariant("Ab"), loCaseInsensitive));
    EXPECT_NE(Current(*table), "abc");
    EXPECT_FALSE(table->Locate("Name", TVariant("Ab"), 0));
    EXPECT_FALSE(table->Locate("Name", TVariant("abcd"), loPartialKey));
    EXPECT_FALSE(table->Locate("Name", TVariant::Null(), 0));
    EXPECT_EQ(MessageOf([&] { table->Locate("Name", TVariant(), 0); }),
              "TKorvDataset.PrepareAndLocate - Unsupported variant type 0");
    EXPECT_EQ(MessageOf([&] { table->Locate("Nope", TVariant("x"), 0); }),
              "Error in TKorvDataManager.InternalGetFieldNo - field \"Nope\" not found!");
  }
}

// The same random table with and without indexes: Locate finds the same record for
// single and double keys, answered from an index on one side and by scans on the other.
TEST_F(KorvDatasetSearchTest, LocateWithAndWithoutAnIndexFindsTheSameRecord) {
  auto plain = MakeTable("Plain", {});
  auto indexed = MakeTable("Indexed", {{"ByName", "Name", 0}, {"ByAge", "Age", 0}});
  std::mt19937 random(15);
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 400; ++i) {
    const std::string name = names[random() % 6];
    const int age = int(random() % 50);
    Add(*plain, name, age);
    Add(*indexed, name, age);
  }
  for (int trial = 0; trial < 200; ++trial) {
    const std::string name = names[random() % 6];
    const int age = int(random() % 55);
    TVariant both = VarArrayCreate(0, 1, varVariant);
    both.SetElement(0, TVariant(name));
    both.SetElement(1, TVariant(int32_t(age)));
    const bool inPlain = plain->Locate("Name;Age", both, 0);
    ASSERT_EQ(inPlain, indexed->Locate("Name;Age", both, 0)) << name << age;
    if (inPlain) {
      // With the record id order selected on both sides, the first match is the same one.
      EXPECT_EQ(plain->FieldByName("Id").AsInteger(), indexed->FieldByName("Id").AsInteger());
      EXPECT_EQ(Current(*plain), name);
      EXPECT_EQ(plain->FieldByName("Age").AsInteger(), age);
    }
    const bool byAge = plain->Locate("Age", TVariant(int32_t(age)), 0);
    ASSERT_EQ(byAge, indexed->Locate("Age", TVariant(int32_t(age)), 0));
    if (byAge) {
      EXPECT_EQ(plain->FieldByName("Id").AsInteger(), indexed->FieldByName("Id").AsInteger());
    }
  }
}

// Key values travel as text in the user's locale; a float that needs 17 digits and a time
// with milliseconds must still find their own record (At indexed, Price and Clock not),
// and so must a date of 1899 where the short date format writes two-digit years.
TEST_F(KorvDatasetSearchTest, LocateFindsFloatsAndTimesByTheirOwnValues) {
  struct TRestore {
    TFormatSettings Saved = FormatSettings();
    ~TRestore() { SetFormatSettings(Saved); }
  } restore;
  TFormatSettings twoDigitYears = FormatSettingsForLocale("de_DE");
  twoDigitYears.ShortDateFormat = "dd/mm/yy";
  const std::pair<std::string, TFormatSettings> locales[] = {
      {"en_US", FormatSettingsForLocale("en_US")},
      {"de_DE", FormatSettingsForLocale("de_DE")},
      {"yy", twoDigitYears}};
  for (const auto& [locale, settings] : locales) {
    SetFormatSettings(settings);
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName("T_" + locale);
    table->FieldDefs().Add("Price", ftFloat);
    table->FieldDefs().Add("At", ftDateTime);
    table->FieldDefs().Add("Clock", ftTime);
    table->FieldDefs().Add("Id", ftAutoInc);
    table->IndexDefs().Add("ByAt", "At", 0);
    table->CreateTable();
    table->Open();
    const double prices[] = {0.1 + 0.2, 0.3};
    const TDateTime times[] = {EncodeDateTime(1899, 12, 29, 3, 4, 5, 678), EncodeDateTime(1899, 12, 29, 3, 4, 5, 0)};
    const TDateTime clocks[] = {EncodeTime(12, 0, 0, 500), EncodeTime(12, 0, 0, 0)};
    for (int i = 0; i < 2; ++i) {
      table->Append();
      table->FieldByName("Price").SetAsFloat(prices[i]);
      table->FieldByName("At").SetAsDateTime(times[i]);
      table->FieldByName("Clock").SetAsDateTime(clocks[i]);
      table->Post();
    }
    for (int i = 1; i >= 0; --i) {
      ASSERT_TRUE(table->Locate("Price", TVariant(prices[i]), 0)) << locale << i;
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), i + 1) << locale;
      ASSERT_TRUE(table->Locate("At", TVariant::FromDate(times[i]), 0)) << locale << i;
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), i + 1) << locale;
      ASSERT_TRUE(table->Locate("Clock", TVariant::FromDate(clocks[i]), 0)) << locale << i;
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), i + 1) << locale;
    }
  }
}

TEST_F(KorvDatasetSearchTest, LocateFindsOnlyRecordsInView) {
  auto table = MakeTable("T", {{"ByName", "Name", 0}});
  Add(*table, "x", 1);
  Add(*table, "x", 2);
  Add(*table, "y", 3);
  table->SetFilter("Age > 1");
  table->SetFiltered(true);
  ASSERT_TRUE(table->Locate("Name", TVariant("x"), 0));
  EXPECT_EQ(table->FieldByName("Age").AsInteger(), 2);
  table->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Age").AsInteger() != 2;
  };
  EXPECT_FALSE(table->Locate("Name", TVariant("x"), 0));
  EXPECT_TRUE(table->Locate("Name", TVariant("y"), 0));
}

TEST_F(KorvDatasetSearchTest, LookupAnswersWithoutMovingTheCursor) {
  auto table = MakeTable("T", {{"ByName", "Name", 0}});
  Add(*table, "ab", 1);
  Add(*table, "abc", 2);
  Add(*table, "c", 3);
  table->First();
  table->Next();
  int scrolls = 0;
  table->AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(table->Lookup("Name", TVariant("abc"), "Age").AsInteger(), 2);
  // Whole values: "ab" is no prefix match here.
  EXPECT_EQ(table->Lookup("Name", TVariant("ab"), "Age").AsInteger(), 1);
  const TVariant both = table->Lookup("Age", TVariant(int32_t(3)), "Name;Age");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.GetElement(0).AsString(), "c");
  EXPECT_EQ(both.GetElement(1).AsInteger(), 3);
  EXPECT_TRUE(table->Lookup("Name", TVariant("zz"), "Age").IsNull());
  EXPECT_EQ(Current(*table), "abc");
  EXPECT_EQ(table->RecNo(), 2);
  EXPECT_EQ(scrolls, 0);
}

}  // namespace
}  // namespace ferrox
