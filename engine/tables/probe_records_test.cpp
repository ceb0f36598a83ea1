// Tests of the kept copies of probed records: the levels worth keeping for a budget, and a
// random run of keeps, forgets and finds against a plain map, small enough to fill up and
// start afresh many times, with record numbers that share table slots.

#include "engine/tables/probe_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace ferrox {
namespace {

TEST(ProbeRecords, KeepsTheLevelsOfTwoSearchesThatFit) {
  struct TCase {
    int32_t MaxRecords;
    int32_t FirstLevelNotKept;
  };
  // Levels 0 to d - 1 of two searches take 2 x (2^d - 1) records.
  const TCase cases[] = {{1, 0}, {2, 1}, {5, 1}, {6, 2}, {13, 2}, {14, 3},
                         {131069, 15}, {131070, 16}, {131072, 16}};
  for (const TCase& c : cases) {
    const TkwProbeRecords probes(8, c.MaxRecords);
    if (c.FirstLevelNotKept > 0) {
      EXPECT_TRUE(probes.Wanted(c.FirstLevelNotKept - 1)) << c.MaxRecords;
    }
    EXPECT_FALSE(probes.Wanted(c.FirstLevelNotKept)) << c.MaxRecords;
  }
}

TEST(ProbeRecords, RandomKeepsAndForgetsMatchAMap) {
  constexpr int32_t kRecordSize = 12;
  constexpr int32_t kMaxRecords = 16;
  TkwProbeRecords probes(kRecordSize, kMaxRecords);
  std::map<int32_t, std::vector<uint8_t>> model;
  int32_t usedSinceClear = 0;
  std::mt19937 random(14);
  auto bytesOf = [&](int32_t recNo) {
    std::vector<uint8_t> bytes(kRecordSize);
    for (int32_t k = 0; k < kRecordSize; ++k) bytes[size_t(k)] = uint8_t(recNo * 31 + k + random() % 3);
    return bytes;
  };
  for (int step = 0; step < 20000; ++step) {
    // Multiples of 32 fall into few slots of a 32-slot table, so chains and forgotten
    // slots inside them are common.
    const int32_t recNo = random() % 2 == 0 ? int32_t(random() % 40) : int32_t(random() % 8) * 32;
    const uint32_t action = random() % 10;
    const uint8_t* found = probes.Find(recNo);
    const auto expected = model.find(recNo);
    ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step << ", record " << recNo;
    if (found != nullptr) {
      ASSERT_EQ(std::memcmp(found, expected->second.data(), kRecordSize), 0) << "step " << step;
    }
    if (action < 6 && found == nullptr) {
      if (usedSinceClear == kMaxRecords) {
        model.clear();
        usedSinceClear = 0;
      }
      const std::vector<uint8_t> bytes = bytesOf(recNo);
      const uint8_t* copy = probes.Keep(recNo, bytes.data());
      ASSERT_EQ(std::memcmp(copy, bytes.data(), kRecordSize), 0);
      model[recNo] = bytes;
      ++usedSinceClear;
    } else if (action < 9) {
      probes.Forget(recNo);
      model.erase(recNo);
    } else if (step % 97 == 0) {
      probes.Clear();
      model.clear();
      usedSinceClear = 0;
    }
    ASSERT_EQ(probes.Count(), int32_t(model.size())) << "step " << step;
  }
}

}  // namespace
}  // namespace ferrox
