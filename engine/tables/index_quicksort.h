// The engine's quicksort of an index array. Its partition steps fix the order in which
// records with equal keys end up, so it is kept exactly; only the order in which the two
// halves are sorted differs, which cannot change the result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

// A stable merge sort of items[left..right] that stays in bounds whatever compare
// answers: the fallback for ranges that would make the quicksort quadratic.
template <class T, class TCompare>
void kwMergeSort(T* items, int32_t left, int32_t right, const TCompare& compare) {
  const int32_t count = right - left + 1;
  std::vector<T> buffer(static_cast<size_t>(count));
  T* from = items + left;
  T* to = buffer.data();
  for (int32_t width = 1; width < count; width *= 2) {
    for (int32_t start = 0; start < count; start += 2 * width) {
      const int32_t middle = std::min(start + width, count);
      const int32_t end = std::min(start + 2 * width, count);
      int32_t a = start, b = middle, out = start;
      while (a < middle && b < end) to[out++] = compare(from[b], from[a]) < 0 ? from[b++] : from[a++];
      while (a < middle) to[out++] = from[a++];
      while (b < end) to[out++] = from[b++];
    }
    std::swap(from, to);
  }
  if (from != items + left) std::copy(from, from + count, items + left);
}

// Sorts items[left..right] (record numbers, or entries that carry one); compare(a, b)
// orders two items.
// The smaller half is sorted first by recursion and the larger one by the loop, so the
// stack stays logarithmic; past a depth that no ordinary data reaches, the rest of a
// range is merge-sorted instead of running quadratically on hostile data.
template <class T, class TCompare>
void kwQuickSort(T* items, int32_t left, int32_t right, const TCompare& compare,
                 int depthLeft = 128) {
  while (left < right) {
    if (depthLeft-- <= 0) {
      kwMergeSort(items, left, right, compare);
      return;
    }
    int32_t i = left;
    int32_t j = right;
    const T pivot = items[left + (right - left) / 2];
    do {
      while (compare(items[i], pivot) < 0 && i < right) ++i;
      while (compare(items[j], pivot) > 0 && j > left) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j && j == right) throw Exception("TKorvDataManager.BuildIndex - Sorting error");
    const bool leftSmaller = (j - left) < (right - i);
    if (leftSmaller) {
      if (left < j) kwQuickSort(items, left, j, compare, depthLeft);
      left = i;
    } else {
      if (i < right) kwQuickSort(items, i, right, compare, depthLeft);
      right = j;
    }
  }
}

}  // namespace ferrox
