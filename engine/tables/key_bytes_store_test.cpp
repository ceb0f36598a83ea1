// Tests of the kept key bytes: the merging of byte runs, the records laid back out byte
// by byte, the fill and its limit, and appends, changes and deletes against a model.

#include "engine/tables/key_bytes_store.h"

#include <gtest/gtest.h>

#include <random>

namespace ferrox {
namespace {

// Records of 12 bytes whose byte i of record n is 16 n + i (modulo 256).
class ModelSource : public TRecordsSource {
public:
  explicit ModelSource(int32_t count) {
    for (int32_t n = 0; n < count; ++n) Records.push_back(Make(n));
  }
  static std::vector<uint8_t> Make(int32_t n) {
    std::vector<uint8_t> record(kSize);
    for (int32_t i = 0; i < kSize; ++i) record[size_t(i)] = uint8_t(16 * n + i);
    return record;
  }
  int32_t RecordCount() const override { return int32_t(Records.size()); }
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override {
    ++Reads;
    for (int32_t k = 0; k < count; ++k)
      std::copy(Records[size_t(first + k)].begin(), Records[size_t(first + k)].end(),
                destination + k * kSize);
  }

  static constexpr int32_t kSize = 12;
  std::vector<std::vector<uint8_t>> Records;
  int32_t Reads = 0;
};

// Bytes 1-2 and 8-11 kept: the record as Record() must lay it out.
std::vector<uint8_t> KeptBytes(const std::vector<uint8_t>& record) {
  std::vector<uint8_t> kept(record.size(), 0);
  for (int32_t i : {1, 2, 8, 9, 10, 11}) kept[size_t(i)] = record[size_t(i)];
  return kept;
}

std::vector<uint8_t> Laid(TkwKeyBytesStore& store, int32_t recNo) {
  const uint8_t* record = store.Record(recNo);
  return std::vector<uint8_t>(record, record + ModelSource::kSize);
}

TEST(KeyBytesStore, MergeRangesSortsAndJoinsRunsThatOverlapOrTouch) {
  using R = TRecordByteRange;
  struct TCase {
    std::vector<R> Given;
    std::vector<R> Merged;
  };
  const TCase cases[] = {
      {{}, {}},
      {{{4, 2}}, {{4, 2}}},
      {{{8, 4}, {0, 2}}, {{0, 2}, {8, 4}}},           // sorted
      {{{0, 4}, {4, 2}}, {{0, 6}}},                   // touching
      {{{0, 4}, {2, 6}}, {{0, 8}}},                   // overlapping
      {{{0, 8}, {2, 2}}, {{0, 8}}},                   // inside another
      {{{6, 1}, {0, 2}, {2, 1}, {10, 0}}, {{0, 3}, {6, 1}}},  // empty runs dropped
      {{{3, 1}, {3, 1}}, {{3, 1}}},                   // the same column twice
  };
  for (const TCase& c : cases) EXPECT_EQ(TkwKeyBytesStore::MergeRanges(c.Given), c.Merged);
}

TEST(KeyBytesStore, RecordsLayTheKeptBytesAtTheirOffsetsAndZeroElsewhere) {
  ModelSource source(5);
  TkwKeyBytesStore store(ModelSource::kSize, 1 << 20);
  store.SetRanges({{1, 2}, {8, 4}});
  ASSERT_TRUE(store.Fill(source));
  ASSERT_TRUE(store.Filled());
  EXPECT_EQ(store.Count(), 5);
  EXPECT_EQ(Laid(store, 3),
            (std::vector<uint8_t>{0, 49, 50, 0, 0, 0, 0, 0, 56, 57, 58, 59}));
  // The other bytes stay zero after a record whose bytes were all set.
  for (int32_t n = 0; n < 5; ++n) EXPECT_EQ(Laid(store, n), KeptBytes(source.Records[size_t(n)]));
}

TEST(KeyBytesStore, FillIsRefusedPastTheLimitAndWithoutRanges) {
  ModelSource source(10);
  // Six bytes a record: 60 fit in 60 bytes, 61 do not.
  TkwKeyBytesStore fits(ModelSource::kSize, 60);
  fits.SetRanges({{1, 2}, {8, 4}});
  EXPECT_TRUE(fits.Fill(source));
  TkwKeyBytesStore tooSmall(ModelSource::kSize, 59);
  tooSmall.SetRanges({{1, 2}, {8, 4}});
  EXPECT_FALSE(tooSmall.Fill(source));
  EXPECT_FALSE(tooSmall.Filled());
  EXPECT_EQ(tooSmall.Count(), 0);
  TkwKeyBytesStore noRanges(ModelSource::kSize, 1 << 20);
  EXPECT_FALSE(noRanges.Fill(source));

  // An append past the limit empties the store instead of holding part of the table.
  fits.Append(ModelSource::Make(10).data());
  EXPECT_FALSE(fits.Filled());
  EXPECT_EQ(fits.Count(), 0);
}

// The store against the model after every step of random appends, changes and deletes
// (the last record moving into the hole), and new ranges emptying it.
TEST(KeyBytesStore, FollowsAppendsChangesAndDeletesOfAModel) {
  ModelSource source(40);
  TkwKeyBytesStore store(ModelSource::kSize, 1 << 20);
  store.SetRanges({{1, 2}, {8, 4}});
  ASSERT_TRUE(store.Fill(source));
  std::mt19937 random(15);
  int32_t made = 100;
  for (int step = 0; step < 600; ++step) {
    std::vector<std::vector<uint8_t>>& records = source.Records;
    const int32_t target = int32_t(random() % records.size());
    switch (random() % 3) {
      case 0:
        records.push_back(ModelSource::Make(made++));
        store.Append(records.back().data());
        break;
      case 1:
        records[size_t(target)] = ModelSource::Make(made++);
        store.Change(target, records[size_t(target)].data());
        break;
      default:
        if (records.size() < 5) break;
        store.Delete(target);
        records[size_t(target)] = records.back();
        records.pop_back();
    }
    ASSERT_EQ(store.Count(), int32_t(records.size())) << "step " << step;
    for (int32_t n = 0; n < int32_t(records.size()); ++n)
      ASSERT_EQ(Laid(store, n), KeptBytes(records[size_t(n)])) << "record " << n << ", step " << step;
  }
  store.SetRanges({{1, 2}, {8, 4}});  // the same ranges keep the copies
  EXPECT_TRUE(store.Filled());
  store.SetRanges({{0, 4}});
  EXPECT_FALSE(store.Filled());
  EXPECT_EQ(store.Count(), 0);
}

}  // namespace
}  // namespace ferrox
