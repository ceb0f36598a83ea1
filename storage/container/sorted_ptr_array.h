// TSortedPtrArray: pairs of an integer key and an owned object, kept sorted by key and
// found by bisection; with a counter that hands out increasing keys (handle numbers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

template <class T>
class TSortedPtrArray {
public:
  int32_t Count() const { return int32_t(FItems.size()); }

  // The object stored under key, or nullptr.
  T* Find(int32_t key) const {
    const size_t at = LowerBound(key);
    return at < FItems.size() && FItems[at].first == key ? FItems[at].second.get() : nullptr;
  }

  // Stores value under key, where it keeps the keys in order (replacing an equal key).
  T* Add(int32_t key, std::unique_ptr<T> value) {
    const size_t at = LowerBound(key);
    if (at < FItems.size() && FItems[at].first == key) {
      FItems[at].second = std::move(value);
      return FItems[at].second.get();
    }
    return FItems.insert(FItems.begin() + at, {key, std::move(value)})->second.get();
  }

  // Frees the object stored under key.
  void Delete(int32_t key) {
    if (FItems.empty()) throw Exception("TSortedPtrArray.Delete - no elements in array!");
    const size_t at = LowerBound(key);
    if (at >= FItems.size() || FItems[at].first != key)
      throw Exception("TSortedPtrArray.Delete - element not found, key = " + std::to_string(key) +
                      ", itemCount = " + std::to_string(FItems.size()) + "!");
    FItems.erase(FItems.begin() + at);
  }

  void Clear() { FItems.clear(); }

  // 0, 1, 2, ... on successive calls.
  int32_t NextKey() { return FNextKey++; }

  // Pairs in key order.
  const std::vector<std::pair<int32_t, std::unique_ptr<T>>>& Items() const { return FItems; }

private:
  size_t LowerBound(int32_t key) const {
    size_t low = 0;
    size_t high = FItems.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (FItems[middle].first < key)
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  }

  std::vector<std::pair<int32_t, std::unique_ptr<T>>> FItems;
  int32_t FNextKey = 0;
};

}  // namespace ferrox
