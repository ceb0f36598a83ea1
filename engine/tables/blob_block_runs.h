// TkwBlockRuns: the list of block runs of one BLOB value. Nearly every value lies in one
// run, so one run is held in place and only a longer list takes memory of its own: a table
// of a million values then keeps no million small allocations beside its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/tables/buffer_log_array.h"

namespace ferrox {

// A value type with the few vector operations the BLOB code uses. Not shared; the owner's
// lock (the data manager's) covers it.
class TkwBlockRuns {
public:
  TkwBlockRuns() = default;
  TkwBlockRuns(std::span<const TkwBlockRun> runs) { Assign(runs); }  // NOLINT: as a vector converts
  TkwBlockRuns(const TkwBlockRuns& other) { Assign(other.Span()); }
  TkwBlockRuns(TkwBlockRuns&& other) noexcept { Take(other); }
  TkwBlockRuns& operator=(const TkwBlockRuns& other) {
    if (this != &other) Assign(other.Span());
    return *this;
  }
  TkwBlockRuns& operator=(TkwBlockRuns&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  const TkwBlockRun* begin() const { return Data(); }
  const TkwBlockRun* end() const { return Data() + FCount; }
  const TkwBlockRun& operator[](size_t i) const { return Data()[i]; }
  const TkwBlockRun& back() const { return Data()[FCount - 1]; }
  std::span<const TkwBlockRun> Span() const { return {Data(), FCount}; }

  void push_back(const TkwBlockRun& run) {
    if (FCount == 0) {
      FFirst = run;
    } else {
      if (FCount == 1 || FCount == FCapacity) Grow();
      FMore[FCount] = run;
    }
    ++FCount;
  }
  void clear() {
    FCount = 0;
    FCapacity = 0;
    FMore.reset();
  }

private:
  // One run lies in FFirst; from two on, all of them lie in FMore.
  const TkwBlockRun* Data() const { return FCount <= 1 ? &FFirst : FMore.get(); }
  void Grow() {
    const uint32_t capacity = FCapacity < 4 ? 4 : FCapacity * 2;
    auto more = std::make_unique<TkwBlockRun[]>(capacity);
    const TkwBlockRun* from = Data();
    for (uint32_t i = 0; i < FCount; ++i) more[i] = from[i];
    FMore = std::move(more);
    FCapacity = capacity;
  }
  void Assign(std::span<const TkwBlockRun> runs) {
    clear();
    for (const TkwBlockRun& run : runs) push_back(run);
  }
  void Take(TkwBlockRuns& other) {
    FCount = other.FCount;
    FCapacity = other.FCapacity;
    FFirst = other.FFirst;
    FMore = std::move(other.FMore);
    other.FCount = 0;
    other.FCapacity = 0;
  }

  uint32_t FCount = 0;
  uint32_t FCapacity = 0;               // runs FMore holds room for
  TkwBlockRun FFirst;                   // the run of a one-run list
  std::unique_ptr<TkwBlockRun[]> FMore; // the runs of a longer list
};

}  // namespace ferrox
