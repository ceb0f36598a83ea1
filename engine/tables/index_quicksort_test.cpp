// The index quicksort: its fallback for ranges too deep keeps equal keys in their order,
// and a comparison that contradicts itself (as NaN keys do) still ends inside the array
// with every record kept.
#include "engine/tables/index_quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace ferrox {
namespace {

TEST(IndexQuickSortTest, DeepRangesAreMergeSortedStably) {
  std::vector<int32_t> keys(500);
  std::mt19937 random(3);
  for (int32_t& key : keys) key = int32_t(random() % 20);
  std::vector<int32_t> items(keys.size());
  std::iota(items.begin(), items.end(), 0);
  auto byKey = [&](int32_t a, int32_t b) { return keys[size_t(a)] - keys[size_t(b)]; };
  kwQuickSort(items.data(), 0, int32_t(items.size()) - 1, byKey, 0);
  std::vector<int32_t> expected(keys.size());
  std::iota(expected.begin(), expected.end(), 0);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
  EXPECT_EQ(items, expected);
}

TEST(IndexQuickSortTest, ContradictoryComparisonsKeepEveryRecord) {
  for (int depth : {128, 2, 0}) {
    std::mt19937 random(depth + 1);
    std::vector<int32_t> items(3000);
    std::iota(items.begin(), items.end(), 0);
    kwQuickSort(items.data(), 0, int32_t(items.size()) - 1,
                [&](int32_t, int32_t) { return int(random() % 3) - 1; }, depth);
    std::vector<int32_t> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> all(items.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all) << depth;
  }
}

}  // namespace
}  // namespace ferrox
