// TkwIntArray and TkwSortedIntArray: the engine's growable arrays of 32-bit integers. The
// plain one holds the record-number arrays of the indexes; the sorted one maps keys to
// values in ascending key order (the page cache's page map).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrox {

// Capacity grows by a step that doubles up to a maximum, so that a long run of appends
// reallocates rarely; spare capacity beyond the shrink step is given back. Not locked:
// its owner's lock covers it.
class TkwIntArray {
public:
  TkwIntArray(int32_t count = 0, int32_t maxStep = 10000, int32_t startStep = 1000);

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return int32_t(FItems.size()); }
  // New elements are 0; a count of 0 frees everything.
  void SetCount(int32_t count);
  int32_t operator[](int32_t index) const { return FItems[size_t(index)]; }
  int32_t& operator[](int32_t index) { return FItems[size_t(index)]; }
  int32_t* Data() { return FItems.data(); }
  const int32_t* Data() const { return FItems.data(); }

  void Append(int32_t value);
  // Inserts at position (0 to Count), moving the tail up.
  void Insert(int32_t position, int32_t value);
  // Removes the element at position, moving the tail down.
  void Delete(int32_t position);
  // Takes the element at from out and puts it at to, shifting the ones between.
  void Move(int32_t from, int32_t to);
  // Copies count elements from position first into destination.
  void CopyOut(int32_t first, int32_t count, int32_t* destination) const;

private:
  void Reserve(int32_t count);
  void CheckIndex(int32_t index, int32_t limit, const char* operation) const;

  std::vector<int32_t> FItems;  // capacity-sized storage; the first FCount are used
  int32_t FCount = 0;
  int32_t FMaxStep;             // cap of both steps
  int32_t FStartStep;           // steps restart here after SetCount(0)
  int32_t FGrowStep;
  int32_t FShrinkStep;
};

// Pairs (key, value) kept in ascending key order, keys unique.
class TkwSortedIntArray {
public:
  int32_t Count() const { return int32_t(FKeys.size()); }
  int32_t Key(int32_t position) const { return FKeys[size_t(position)]; }
  int32_t Value(int32_t position) const { return FValues[size_t(position)]; }

  // The first position whose key is not below key (binary search).
  int32_t InsertPosition(int32_t key) const;
  // The position of key, or -1.
  int32_t Find(int32_t key) const;
  // The value of key, or -1.
  int32_t ValueOf(int32_t key) const;
  // Adds at the sorted position; an existing key gets the new value.
  void Add(int32_t key, int32_t value);
  // Raises "TkwSortedIntArray.Delete - no elements in array!" when empty.
  void DeleteAt(int32_t position);
  // Raises the empty message, or "TkwSortedIntArray.Delete - element not found, key = K,
  // itemCount = C!".
  void DeleteKey(int32_t key);
  void Clear();

private:
  std::vector<int32_t> FKeys;    // ascending
  std::vector<int32_t> FValues;  // FValues[i] belongs to FKeys[i]
};

}  // namespace ferrox
