// Growth and release of the integer list's storage in doubling steps.
#include "storage/container/integer_array.h"

#include <algorithm>

namespace ferrox {

// Tracks the reserved storage in FCapacity: growth reserves ahead by the grow step, and removals
// trim the surplus once it exceeds the shrink step. Both steps double with use and keep their size
// even when the list is emptied.
TIntegerArray::TIntegerArray(int32_t growStep, int32_t maxGrowStep)
    : FGrowStep(std::max(growStep, 1)), FShrinkStep(std::max(growStep, 1)),
      FMaxGrowStep(std::max(maxGrowStep, growStep)) {}

void TIntegerArray::SetCount(int32_t count) {
  if (count <= 0) {
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<int32_t>().swap(FItems);
    FCapacity = 0;
    return;
  }
  if (count > FCapacity) Reserve(count);
  FItems.resize(size_t(count), 0);
  ReleaseSurplus();
}

void TIntegerArray::Reserve(int32_t count) {
  // The step doubles before it is used: starting from 16, an empty list filled by Add reserves 32
  // items, then 96.
  FGrowStep = std::min(FGrowStep * 2, FMaxGrowStep);
  FCapacity = std::max(count, FCapacity + FGrowStep);
  FItems.reserve(size_t(FCapacity));
}

// Storage is given back only when more than a shrink step would be left over.
void TIntegerArray::ReleaseSurplus() {
  if (FCapacity - Count() <= FShrinkStep) return;
  FShrinkStep = std::min(FShrinkStep * 2, FMaxGrowStep);
  std::vector<int32_t> smaller;
  smaller.reserve(FItems.size());
  smaller.assign(FItems.begin(), FItems.end());
  FItems.swap(smaller);
  FCapacity = Count();
}

void TIntegerArray::Add(int32_t value) {
  if (Count() + 1 > FCapacity) Reserve(Count() + 1);
  FItems.push_back(value);
}

void TIntegerArray::Insert(int32_t index, int32_t value) {
  if (Count() + 1 > FCapacity) Reserve(Count() + 1);
  FItems.insert(FItems.begin() + index, value);
}

void TIntegerArray::Delete(int32_t index) {
  FItems.erase(FItems.begin() + index);
  if (FItems.empty())
    SetCount(0);
  else
    ReleaseSurplus();
}

void TIntegerArray::Move(int32_t from, int32_t to) {
  if (from == to) return;
  const int32_t value = FItems[size_t(from)];
  FItems.erase(FItems.begin() + from);
  // The target index applies after the removal: moving 0 to 2 in 5, 6, 7 gives 6, 7, 5.
  FItems.insert(FItems.begin() + to, value);
}

}  // namespace ferrox
