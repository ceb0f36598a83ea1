// The compact sort keys of a rebuild must order every pair of records exactly as the
// comparison rules do, in every locale kind (ranks, locale comparison, Turkish tables),
// so that the quicksort over them leaves equal keys in the very same order.
#include "engine/tables/index_sort_keys.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/tables/index_comparer.h"
#include "engine/tables/testing/index_test_tables.h"
#include "engine/tables/testing/locale_param_test.h"
#include "platform/locale/ansi_collation.h"
#include "platform/locale/use_locale.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Key definitions that together use every type, both directions, case rules and the id.
std::vector<TIndexHeader> IndexesOverEveryType() {
  std::vector<TIndexHeader> indexes;
  for (int32_t field = 0; field < kAllTypesColumnCount; ++field) {
    if (field == colRaw) continue;
    for (int variant = 0; variant < 3; ++variant) {
      TIndexHeader index = TIndexHeader::Make("ix", {field}, 0);
      index.SetPartAscending(0, variant != 1);
      index.SetPartCaseInsensitive(0, variant == 2);
      indexes.push_back(index);
    }
  }
  TIndexHeader composite = TIndexHeader::Make("c", {colName, colFloat, colInt, kRecordIdColumn}, 0);
  composite.Descending = true;
  composite.SetPartCaseInsensitive(0, true);
  indexes.push_back(composite);
  TIndexHeader mixed = TIndexHeader::Make("m", {colBool, colWide, colDate, colStamp, colBig}, 0);
  mixed.SetPartAscending(1, false);
  mixed.CaseInsensitive = true;
  indexes.push_back(mixed);
  return indexes;
}

TMemoryRecordTable RandomTable(int count, uint32_t seed, bool withNaN) {
  TMemoryRecordTable table = AllTypesTable();
  std::mt19937 random(seed);
  const uint32_t kIds[] = {1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 7};
  for (int i = 0; i < count; ++i) {
    table.Append(RandomAllTypesRecord(table, kIds[random() % 6], random, withNaN));
  }
  return table;
}

// Strings longer than the sixteen key bytes a sort entry carries: values that differ only
// after them, short ones that end inside them, case twins, characters above 127 (Cyrillic
// and Hebrew letters under those code pages) and NULLs, beside an integer with ties.
enum : int32_t { colText, colNumber };

TMemoryRecordTable LongTextTable(int count, uint32_t seed) {
  TMemoryRecordTable table({{"Text", ftString, 41}, {"Number", ftInteger, 4}});
  static const char* const kStems[] = {"", "abc", "ABC", "customer number ", "Customer Number ",
                                       "customer number 1", "\xC0\xE0\xE4\xF6 \xD8\xF8 \xE9",
                                       "zzzzzzzzzzzzzzz"};
  static const char* const kTails[] = {"", "1", "A", "a", "\xE9", "\xC0", "a longer tail of text"};
  static const int kNumbers[] = {-1, 0, 1, 7};
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return int(random() % unsigned(n)); };
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> record = table.NewRecord(uint32_t(pick(5)));
    if (pick(8) != 0) table.SetString(record, colText, std::string(kStems[pick(8)]) + kTails[pick(7)]);
    if (pick(5) != 0) table.SetInt(record, colNumber, kNumbers[pick(4)]);
    table.Append(record);
  }
  return table;
}

std::vector<TIndexHeader> IndexesOverLongText() {
  std::vector<TIndexHeader> indexes;
  for (int variant = 0; variant < 4; ++variant) {
    TIndexHeader index = TIndexHeader::Make("text", {colText}, 0);
    index.SetPartAscending(0, variant % 2 == 0);
    index.SetPartCaseInsensitive(0, variant >= 2);
    indexes.push_back(index);
  }
  TIndexHeader textThenNumber = TIndexHeader::Make("tn", {colText, colNumber}, 0);
  textThenNumber.SetPartAscending(1, false);
  indexes.push_back(textThenNumber);
  TIndexHeader numberThenText = TIndexHeader::Make("nt", {colNumber, colText}, 0);
  numberThenText.SetPartAscending(1, false);
  numberThenText.SetPartCaseInsensitive(1, true);
  indexes.push_back(numberThenText);
  TIndexHeader down = TIndexHeader::Make("down", {colText, kRecordIdColumn}, 0);
  down.Descending = true;
  indexes.push_back(down);
  return indexes;
}

class SortKeysTest : public testing::LocaleParamTest {};

// Tables with NaNs among the floats and without them: the two ways doubles are kept.
TEST_P(SortKeysTest, EveryPairOrdersAsTheComparisonRules) {
  for (bool withNaN : {true, false}) {
    TMemoryRecordTable table = RandomTable(90, 11, withNaN);
    for (const TIndexHeader& index : IndexesOverEveryType()) {
      const TIndexSortKeys keys(index, table);
      for (int32_t a = 0; a < table.RecordCount(); ++a) {
        for (int32_t b = 0; b < table.RecordCount(); ++b) {
          const int expected = Sign(
              CompareRecordsByIndex(index, table, table.Record(a).data(), table.Record(b).data()));
          ASSERT_EQ(Sign(keys.Compare(a, b)), expected)
              << "key column " << index.KeyFields[0] << ", records " << a << " and " << b
              << (withNaN ? ", with NaNs" : "");
        }
      }
    }
  }
}

TEST_P(SortKeysTest, QuicksortOverKeysEqualsQuicksortOverRecords) {
  for (bool withNaN : {true, false}) {
    TMemoryRecordTable table = RandomTable(3000, 5, withNaN);
    for (const TIndexHeader& index : IndexesOverEveryType()) {
      ASSERT_EQ(TIndexSortKeys(index, table).SortedRecords(), SortedByRecordComparison(index, table))
          << "key column " << index.KeyFields[0] << (withNaN ? ", with NaNs" : "");
    }
  }
}

TEST_P(SortKeysTest, LongStringsOrderAndSortAsTheComparisonRules) {
  TMemoryRecordTable table = LongTextTable(2500, 8);
  for (const TIndexHeader& index : IndexesOverLongText()) {
    const TIndexSortKeys keys(index, table);
    for (int32_t a = 0; a < 300; ++a) {
      for (int32_t b = 0; b < 300; ++b) {
        ASSERT_EQ(Sign(keys.Compare(a, b)),
                  Sign(CompareRecordsByIndex(index, table, table.Record(a).data(),
                                             table.Record(b).data())))
            << index.Name << ", records " << a << " and " << b;
      }
    }
    ASSERT_EQ(keys.SortedRecords(), SortedByRecordComparison(index, table)) << index.Name;
  }
}

// Plain ranks (en_US), the locale's own comparison where ranks tie (Hebrew code page),
// the fixed Turkish tables, and ranks of the Cyrillic code page.
INSTANTIATE_TEST_SUITE_P(Locales, SortKeysTest,
                         ::testing::Values("en_US.UTF-8", "he_IL.UTF-8", "tr_TR.UTF-8",
                                           "ru_RU.UTF-8"));

TEST(SortKeysLocales, TheLocalesCoverBothStringPaths) {
  const std::string saved = UserLocaleName();
  UseLocale("he_IL.UTF-8");
  const bool hebrewRanks = EngineCollation().RanksArePermutation();
  UseLocale("en_US.UTF-8");
  const bool englishRanks = EngineCollation().RanksArePermutation();
  UseLocale(saved);
  EXPECT_FALSE(hebrewRanks);
  EXPECT_TRUE(englishRanks);
}

TEST(SortKeysReading, ReadsTheTableInRunsNotRecordByRecord) {
  TMemoryRecordTable table = RandomTable(20000, 3, false);
  const TIndexSortKeys keys(TIndexHeader::Make("ix", {colName}, 0), table);
  EXPECT_EQ(table.PointerReads(), 0);
  EXPECT_LE(table.RunReads(), 20000 * table.RecordSize() / (1 << 20) + 1);
}

}  // namespace
}  // namespace ferrox
