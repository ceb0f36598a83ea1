// Tests of the growable integer arrays: moves inside the plain one, and the sorted one's
// look-ups and delete messages.

#include "engine/tables/kw_int_array.h"

#include <gtest/gtest.h>

#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Compares the arrays' contents after short runs of edits whose results can be worked out by hand.
// Items copies just the used elements, since the storage behind Data may be larger, so one
// comparison checks both count and order. Failing calls go through MessageOf, so that the exact
// exception text is checked.
std::vector<int32_t> Items(const TkwIntArray& array) {
  return std::vector<int32_t>(array.Data(), array.Data() + array.Count());
}

TEST(KwIntArray, InsertDeleteMoveAndGrowth) {
  TkwIntArray array(0, 10000, 2);
  for (int32_t v = 0; v < 5; ++v) array.Append(v);
  // The array becomes 9, 0, 1, 2, 3, 4, so the Delete at 3 removes the 2.
  array.Insert(0, 9);
  array.Delete(3);
  EXPECT_EQ(Items(array), (std::vector<int32_t>{9, 0, 1, 3, 4}));
  array.Move(0, 4);
  EXPECT_EQ(Items(array), (std::vector<int32_t>{0, 1, 3, 4, 9}));
  array.Move(3, 1);
  EXPECT_EQ(Items(array), (std::vector<int32_t>{0, 4, 1, 3, 9}));
  array.SetCount(7);
  EXPECT_EQ(array[6], 0);
  EXPECT_GE(array.Capacity(), 7);
  array.SetCount(0);
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(MessageOf([&] { array.Delete(0); }),
            "TkwIntArray.Delete - index 0 out of range, count = 0");
}

TEST(KwSortedIntArray, LookUpsAndDeleteMessages) {
  TkwSortedIntArray map;
  EXPECT_EQ(MessageOf([&] { map.DeleteKey(1); }), "TkwSortedIntArray.Delete - no elements in array!");
  for (int32_t key : {30, 10, 20}) map.Add(key, key * 2);
  EXPECT_EQ(map.Key(0), 10);
  // 15 lies between the keys 10 and 20, so its place is position 1, where 20 stands.
  EXPECT_EQ(map.InsertPosition(15), 1);
  EXPECT_EQ(map.Find(20), 1);
  EXPECT_EQ(map.Find(25), -1);
  EXPECT_EQ(map.ValueOf(30), 60);
  EXPECT_EQ(map.ValueOf(31), -1);
  EXPECT_EQ(MessageOf([&] { map.DeleteKey(5); }),
            "TkwSortedIntArray.Delete - element not found, key = 5, itemCount = 3!");
  map.DeleteKey(20);
  EXPECT_EQ(map.Count(), 2);
}

}  // namespace
}  // namespace ferrox
