// The all-types table of the index tests and its random records.
#include "engine/tables/testing/index_test_tables.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "engine/tables/index_comparer.h"
#include "engine/tables/index_quicksort.h"

namespace ferrox {

// Builds the shared table, fills records for it with random picks from small fixed sets, and sorts
// record numbers by comparing whole records. The columns must stand in the order of
// TAllTypesColumn, since that enum numbers them and RandomAllTypesRecord walks them up to
// kAllTypesColumnCount. The randomness comes from the caller's generator, which each record
// advances, so its state decides the values.
TMemoryRecordTable AllTypesTable() {
  return TMemoryRecordTable({{"Name", ftString, 11},   {"Wide", ftWideString, 22},
                             {"Small", ftSmallint, 2}, {"Int", ftInteger, 4},
                             {"Word", ftWord, 2},      {"Bool", ftBoolean, 2},
                             {"Float", ftFloat, 8},    {"Money", ftCurrency, 8},
                             {"Bcd", ftBCD, 8},        {"Date", ftDate, 8},
                             {"Time", ftTime, 8},      {"Stamp", ftDateTime, 8},
                             {"Big", ftLargeint, 8},   {"Raw", ftBytes, 4}});
}

std::vector<uint8_t> RandomAllTypesRecord(const TMemoryRecordTable& table, uint32_t recordId,
                                          std::mt19937& random, bool withNaN) {
  static const char* const kNames[] = {"", "abc", "ABC", "Abc", "ab", "abcd", "\xE4pfel",
                                       "zebra", "Zebra", "a b", "0123456789"};
  static const char16_t* const kWide[] = {u"", u"abc", u"ABC", u"\u00e4pfel", u"zebra", u"Zebra",
                                          u"ab", u"\u0416uk"};
  static const int64_t kIntegers[] = {0, 1, -1, 2, 1000, -1000, 32767, -32768};
  // Without NaN the slot holds 3.0 instead of being dropped, so the same generator state makes the
  // same picks in both modes.
  const double nan = withNaN ? std::numeric_limits<double>::quiet_NaN() : 3.0;
  // 0.0 and -0.0 compare equal although their bytes differ.
  const double kDoubles[] = {0.0, -0.0, 1.5, -1.5, 1e300, -1e300, nan, 2.25};
  const double kStamps[] = {63000000000000.0, 63000000000000.4, 63000000000000.5,
                            63000000000001.5, 63000000000001.0, 1000.0, -5000.0, nan};
  std::vector<uint8_t> record = table.NewRecord(recordId);
  // Where pick chooses from an array above, its bound is that array's length written as a literal,
  // so the two must change together.
  auto pick = [&random](int n) { return int(random() % unsigned(n)); };
  for (int32_t field = 0; field < kAllTypesColumnCount; ++field) {
    if (pick(6) == 0) continue;  // stays NULL
    switch (table.FieldType(field)) {
      case ftString: table.SetString(record, field, kNames[pick(11)]); break;
      case ftWideString: table.SetWide(record, field, kWide[pick(8)]); break;
      case ftFloat:
      case ftCurrency: table.SetDouble(record, field, kDoubles[pick(8)]); break;
      case ftDateTime: table.SetDouble(record, field, kStamps[pick(8)]); break;
      // The first byte becomes 0, 1 or 2, each about a third of the time, so true appears with two
      // different byte values.
      case ftBoolean: table.SetBytes(record, field, {uint8_t(pick(3) == 0 ? 0 : pick(2) + 1), 0}); break;
      // Negative entries wrap in the cast: -1 is stored as 65535 and -32768 as 32768.
      case ftWord: table.SetInt(record, field, uint16_t(kIntegers[pick(8)])); break;
      // The factor lifts nonzero values beyond the signed 32-bit range. The largest, 32767 *
      // 4000000000, is about 1.3e14 and fits in 64 bits.
      case ftLargeint: table.SetInt(record, field, kIntegers[pick(8)] * 4000000000LL); break;
      case ftBCD: table.SetBytes(record, field, {uint8_t(pick(256)), 2, 1, 2, 3, 4, 5, 6}); break;
      case ftBytes: table.SetBytes(record, field, {uint8_t(pick(256)), 1, 2, 3}); break;
      default: table.SetInt(record, field, kIntegers[pick(8)]); break;
    }
  }
  return record;
}

std::vector<int32_t> SortedByRecordComparison(const TIndexHeader& index,
                                              const TMemoryRecordTable& table) {
  std::vector<int32_t> records(size_t(table.RecordCount()));
  std::iota(records.begin(), records.end(), 0);
  // Fewer than two records need no sorting, and an empty table would otherwise pass -1 as the last
  // position.
  if (records.size() > 1) {
    kwQuickSort(records.data(), 0, table.RecordCount() - 1, [&](int32_t a, int32_t b) {
      return CompareRecordsByIndex(index, table, table.Record(a).data(), table.Record(b).data());
    });
  }
  return records;
}

}  // namespace ferrox
