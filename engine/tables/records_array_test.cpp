// Tests of the record cache's search reads over a source of its own: when the key bytes
// are read, and a pass over the table that fails leaving the searches on their pages.

#include "engine/tables/records_array.h"

#include <gtest/gtest.h>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

// 3,200 records of 8 bytes: a 32-bit value 10 x n, then the 32-bit number n. Reads of more
// than one record fail while FailRuns is set, as a damaged page elsewhere in the file would.
class FakeSource : public TRecordsSource {
public:
  int32_t RecordCount() const override { return 3200; }
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override {
    if (count > 1) {
      ++Runs;
      if (FailRuns) throw Exception("damaged page");
    }
    for (int32_t k = 0; k < count; ++k) {
      PutI32LE(destination + 8 * k, 10 * (first + k));
      PutI32LE(destination + 8 * k + 4, first + k);
    }
  }
  bool FailRuns = false;
  int32_t Runs = 0;
};

// Probes deep enough that no probe copy is kept, so every one before the fill is a page.
int32_t SearchValue(TkwRecordsArray& cache, int32_t recNo) {
  return GetI32LE(cache.GetSearchRecordPtr(recNo, 25));
}

TEST(RecordsArraySearches, KeyBytesAreReadOnceAThirtySecondOfTheTableWasLoaded) {
  FakeSource source;
  TkwRecordsArray cache(source, 8, -1, true);
  ASSERT_FALSE(cache.LargeMode());
  cache.SetKeyRanges({{0, 4}}, 1);
  for (int32_t k = 0; k < 99; ++k) ASSERT_EQ(SearchValue(cache, 31 * k), 310 * k);
  EXPECT_FALSE(cache.KeyBytes().Filled());
  EXPECT_EQ(source.Runs, 0);
  ASSERT_EQ(SearchValue(cache, 7), 70);  // the 100th: 3,200 / 32
  EXPECT_TRUE(cache.KeyBytes().Filled());
  EXPECT_EQ(source.Runs, 1);
  // Only the kept run is laid out: the record number after it reads as zero.
  EXPECT_EQ(GetI32LE(cache.GetSearchRecordPtr(7, 0) + 4), 0);
  EXPECT_EQ(GetI32LE(cache.GetRecordPtr(7) + 4), 7);
}

TEST(RecordsArraySearches, AFailedFillLeavesSearchesOnTheirPagesAndIsNotRetried) {
  FakeSource source;
  source.FailRuns = true;
  TkwRecordsArray cache(source, 8, -1, true);
  cache.SetKeyRanges({{0, 4}}, 1);
  for (int32_t k = 0; k < 500; ++k) ASSERT_EQ(SearchValue(cache, (17 * k) % 3200), 10 * ((17 * k) % 3200));
  EXPECT_FALSE(cache.KeyBytes().Filled());
  EXPECT_EQ(source.Runs, 1);
  // New ranges (a new index) try again.
  source.FailRuns = false;
  cache.SetKeyRanges({{0, 8}}, 2);
  for (int32_t k = 0; k < 100; ++k) ASSERT_EQ(SearchValue(cache, k), 10 * k);
  EXPECT_TRUE(cache.KeyBytes().Filled());
  EXPECT_EQ(source.Runs, 2);
  EXPECT_EQ(GetI32LE(cache.GetSearchRecordPtr(9, 0) + 4), 9);
}

}  // namespace
}  // namespace ferrox
