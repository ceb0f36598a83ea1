// The two searches of an index array: where a key belongs (insertion position) and where
// a given record's entry is (find position). Both take the comparison of the key sought
// with the record at an array position, so they serve the record bytes and the tests.
#pragma once

#include <cstdint>

namespace ferrox {

// compareAt(position, depth) is the comparison of the key K with the record at that
// position of a sorted array of count entries: negative when K comes before it; depth
// counts the probes before this one. The answer is the
// position of an entry with K's key when the search meets one, else the position of the
// first entry after K (count when K comes after all). Among equal keys any position
// keeps the array sorted, which is all an insertion needs.
template <class TCompareAt>
int32_t kwFindInsertPosition(int32_t count, const TCompareAt& compareAt) {
  int32_t low = 0;
  int32_t high = count;
  for (int32_t depth = 0; low < high; ++depth) {
    const int32_t middle = low + (high - low) / 2;
    const int result = compareAt(middle, depth);
    if (result == 0) return middle;
    if (result > 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The position of recordNo in entries[0..count), searched first where its key belongs
// and then outwards (one before, one after, two before, ...); -1 when it is absent.
template <class TCompareAt>
int32_t kwFindRecordPosition(const int32_t* entries, int32_t count, int32_t recordNo,
                             const TCompareAt& compareAt) {
  const int32_t start = kwFindInsertPosition(count, compareAt);
  if (start < count && entries[start] == recordNo) return start;
  for (int32_t distance = 1; distance <= count; ++distance) {
    const int32_t before = start - distance;
    const int32_t after = start + distance;
    if (before < 0 && after >= count) break;
    if (before >= 0 && before < count && entries[before] == recordNo) return before;
    if (after < count && entries[after] == recordNo) return after;
  }
  return -1;
}

}  // namespace ferrox
