// TIntegerArray: a growable list of 32-bit integers whose storage grows and shrinks in
// steps that double up to a maximum, so that long lists do not reallocate on every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrox {

class TIntegerArray {
public:
  explicit TIntegerArray(int32_t growStep = 16, int32_t maxGrowStep = 4096);

  int32_t Count() const { return int32_t(FItems.size()); }
  int32_t Capacity() const { return FCapacity; }
  // Count 0 releases the storage.
  void SetCount(int32_t count);

  int32_t operator[](int32_t index) const { return FItems[size_t(index)]; }
  int32_t& operator[](int32_t index) { return FItems[size_t(index)]; }
  int32_t Last() const { return FItems.back(); }

  void Add(int32_t value);
  void Insert(int32_t index, int32_t value);
  void Delete(int32_t index);
  void Move(int32_t from, int32_t to);
  void Clear() { SetCount(0); }

  const std::vector<int32_t>& Items() const { return FItems; }

private:
  void Reserve(int32_t count);
  void ReleaseSurplus();

  std::vector<int32_t> FItems;
  int32_t FCapacity = 0;     // storage held, in items
  int32_t FGrowStep;         // doubles on each growth, up to FMaxGrowStep
  int32_t FShrinkStep;       // doubles on each release, up to FMaxGrowStep
  int32_t FMaxGrowStep;
};

}  // namespace ferrox
