// Tests of TkwBlockRuns, the run list of a BLOB value: lists of every length up to past its
// first growths hold their runs in order, copies and moves stay apart from their source,
// and a cleared list takes runs again.
#include "engine/tables/blob_block_runs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ferrox {
namespace {

using TPairs = std::vector<std::pair<int32_t, int32_t>>;

TPairs AsPairs(const TkwBlockRuns& runs) {
  TPairs pairs;
  for (const TkwBlockRun& run : runs) pairs.emplace_back(run.FirstBlock, run.BlockCount);
  return pairs;
}

TEST(BlockRuns, HoldRunsInOrderAsTheyAreCopiedMovedAndCleared) {
  for (int count = 0; count <= 20; ++count) {
    SCOPED_TRACE(count);
    std::vector<TkwBlockRun> given;
    TPairs expected;
    TkwBlockRuns runs;
    for (int i = 0; i < count; ++i) {
      given.push_back({100 * i + 7, i + 1});
      expected.emplace_back(100 * i + 7, i + 1);
      runs.push_back(given.back());
      ASSERT_EQ(AsPairs(runs), expected);
      ASSERT_EQ(runs.back().FirstBlock, 100 * i + 7);
    }
    EXPECT_EQ(runs.empty(), count == 0);
    EXPECT_EQ(runs.size(), size_t(count));

    TkwBlockRuns copy = runs;
    TkwBlockRuns fromVector(given);
    EXPECT_EQ(AsPairs(fromVector), expected);
    copy.push_back({-1, 1});
    EXPECT_EQ(AsPairs(runs), expected) << "a copy grows apart from its source";
    TkwBlockRuns moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from list is empty by contract
    ASSERT_EQ(moved.size(), size_t(count) + 1);
    EXPECT_EQ(moved[size_t(count)].FirstBlock, -1);

    copy = runs;  // a moved-from list takes a copy again
    EXPECT_EQ(AsPairs(copy), expected);
    runs = moved;
    EXPECT_EQ(runs.size(), size_t(count) + 1);
    runs.clear();
    EXPECT_TRUE(runs.empty());
    runs.push_back({3, 4});
    EXPECT_EQ(AsPairs(runs), (TPairs{{3, 4}}));
    EXPECT_EQ(AsPairs(copy), expected);
  }
}

}  // namespace
}  // namespace ferrox
