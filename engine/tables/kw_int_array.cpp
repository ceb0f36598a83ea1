// The growable integer arrays with their doubling grow and shrink steps.

#include "engine/tables/kw_int_array.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/system/exception.h"

namespace ferrox {

// Holds integers in a growable array, and key-value pairs in two parallel arrays sorted by key.
// TkwIntArray changes its storage through Reserve and SetCount, whose separate grow and shrink
// steps double up to a maximum, so long runs of inserts or deletes reallocate ever less often.
// Both steps start at no less than 1, and the initial elements are zero.
TkwIntArray::TkwIntArray(int32_t count, int32_t maxStep, int32_t startStep)
    : FMaxStep(std::max(maxStep, 1)),
      FStartStep(std::max(startStep, 1)),
      FGrowStep(FStartStep),
      FShrinkStep(FStartStep) {
  SetCount(count);
}

void TkwIntArray::Reserve(int32_t count) {
  if (count <= Capacity()) return;
  // With capacity 10, step 4 and count 11 this gives 14, and the next step is 8. The sum is taken
  // in 64 bits so that it cannot overflow before it is capped.
  const int64_t grown = std::max<int64_t>(int64_t(Capacity()) + FGrowStep, count);
  FItems.resize(size_t(std::min<int64_t>(grown, INT32_MAX)));
  FGrowStep = std::min(FGrowStep * 2, FMaxStep);
}

void TkwIntArray::SetCount(int32_t count) {
  if (count < 0) throw Exception("TkwIntArray.SetCount - negative count " + std::to_string(count));
  if (count == 0) {
    // Swapping with an empty vector gives the memory back, which clear() would not do. The steps
    // also start over.
    std::vector<int32_t>().swap(FItems);
    FCount = 0;
    FGrowStep = FShrinkStep = FStartStep;
    return;
  }
  if (count > FCount) {
    Reserve(count);
    // Slots past the old count can still hold values from deleted elements, so they are zeroed
    // before they come into use.
    std::fill(FItems.begin() + FCount, FItems.begin() + count, 0);
  } else if (Capacity() - count > FShrinkStep) {
    // Storage is trimmed once the unused part exceeds the shrink step: with capacity 100 and step
    // 8, a count of 92 keeps it and 91 trims it.
    FItems.resize(size_t(count));
    FItems.shrink_to_fit();
    FShrinkStep = std::min(FShrinkStep * 2, FMaxStep);
  }
  FCount = count;
}

// The limit is inclusive. Insert passes the count, since adding at the end is valid; Delete and
// Move pass one less, which refuses every index on an empty array.
void TkwIntArray::CheckIndex(int32_t index, int32_t limit, const char* operation) const {
  if (index < 0 || index > limit)
    throw Exception(std::string("TkwIntArray.") + operation + " - index " +
                    std::to_string(index) + " out of range, count = " + std::to_string(FCount));
}

void TkwIntArray::Append(int32_t value) { Insert(FCount, value); }

void TkwIntArray::Insert(int32_t position, int32_t value) {
  CheckIndex(position, FCount, "Insert");
  // Must come before the pointers are taken, because growing can move the storage.
  Reserve(FCount + 1);
  std::memmove(FItems.data() + position + 1, FItems.data() + position,
               size_t(FCount - position) * sizeof(int32_t));
  FItems[size_t(position)] = value;
  ++FCount;
}

void TkwIntArray::Delete(int32_t position) {
  CheckIndex(position, FCount - 1, "Delete");
  std::memmove(FItems.data() + position, FItems.data() + position + 1,
               size_t(FCount - position - 1) * sizeof(int32_t));
  SetCount(FCount - 1);
}

// The target is the element's final index: moving 0 to 2 in 5, 6, 7, 8 gives 6, 7, 5, 8.
void TkwIntArray::Move(int32_t from, int32_t to) {
  CheckIndex(from, FCount - 1, "Move");
  CheckIndex(to, FCount - 1, "Move");
  const int32_t value = FItems[size_t(from)];
  if (from < to) {
    std::memmove(FItems.data() + from, FItems.data() + from + 1, size_t(to - from) * 4);
  } else if (to < from) {
    std::memmove(FItems.data() + to + 1, FItems.data() + to, size_t(from - to) * 4);
  }
  FItems[size_t(to)] = value;
}

void TkwIntArray::CopyOut(int32_t first, int32_t count, int32_t* destination) const {
  if (first < 0 || count < 0 || int64_t(first) + count > FCount)
    throw Exception("TkwIntArray.CopyOut - range out of bounds");
  std::memcpy(destination, FItems.data() + first, size_t(count) * sizeof(int32_t));
}

int32_t TkwSortedIntArray::InsertPosition(int32_t key) const {
  // Gives the first position whose key is not less: in 10, 20 the key 15 gives 1, 20 gives 1 and
  // 25 gives 2.
  return int32_t(std::lower_bound(FKeys.begin(), FKeys.end(), key) - FKeys.begin());
}

int32_t TkwSortedIntArray::Find(int32_t key) const {
  const int32_t position = InsertPosition(key);
  return position < Count() && FKeys[size_t(position)] == key ? position : -1;
}

// A missing key gives -1, which looks the same as a stored -1; Find tells them apart.
int32_t TkwSortedIntArray::ValueOf(int32_t key) const {
  const int32_t position = Find(key);
  return position < 0 ? -1 : FValues[size_t(position)];
}

void TkwSortedIntArray::Add(int32_t key, int32_t value) {
  const int32_t position = InsertPosition(key);
  // An existing key gets the new value in place, so keys stay unique.
  if (position < Count() && FKeys[size_t(position)] == key) {
    FValues[size_t(position)] = value;
    return;
  }
  FKeys.insert(FKeys.begin() + position, key);
  FValues.insert(FValues.begin() + position, value);
}

void TkwSortedIntArray::DeleteAt(int32_t position) {
  if (FKeys.empty()) throw Exception("TkwSortedIntArray.Delete - no elements in array!");
  FKeys.erase(FKeys.begin() + position);
  FValues.erase(FValues.begin() + position);
}

// Unlike Find and ValueOf, a missing key is an error here and raises an exception.
void TkwSortedIntArray::DeleteKey(int32_t key) {
  if (FKeys.empty()) throw Exception("TkwSortedIntArray.Delete - no elements in array!");
  const int32_t position = Find(key);
  if (position < 0)
    throw Exception("TkwSortedIntArray.Delete - element not found, key = " + std::to_string(key) +
                    ", itemCount = " + std::to_string(Count()) + "!");
  DeleteAt(position);
}

void TkwSortedIntArray::Clear() {
  FKeys.clear();
  FValues.clear();
}

}  // namespace ferrox
