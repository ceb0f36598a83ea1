// THeldPages: whole pages written during a batch of the store, kept in memory exactly as
// they go to disk (page header, stored data, checksum) until the page file writes them out
// together: held pages that follow each other go out in one transfer, from where they lie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ferrox {

// Owns its bytes. The pages lie in a window of consecutive page numbers, each at its own
// place; a page outside the window has no place until the held pages are written out and
// the window starts again. A page put twice keeps its last bytes. Not locked: it belongs
// to one page file.
class THeldPages {
public:
  void Configure(int32_t pageSize, int32_t windowPages) {
    FPageSize = pageSize;
    FWindowPages = windowPages;
  }
  // Where the bytes of page pageNo go (one page size), marked held; nullptr when the page
  // lies outside the window. An empty window starts a little below the page, as the pages
  // of a change come in roughly ascending order.
  uint8_t* Slot(int32_t pageNo) {
    if (FHeldCount == 0) {
      FFirst = std::max(1, pageNo - FWindowPages / 16);
      if (FBytes.empty()) {
        FBytes.resize(size_t(FWindowPages) * size_t(FPageSize));
        FHeld.assign(size_t(FWindowPages), 0);
      }
    }
    if (pageNo < FFirst || pageNo - FFirst >= FWindowPages) return nullptr;
    const size_t at = size_t(pageNo - FFirst);
    if (!FHeld[at]) {
      FHeld[at] = 1;
      ++FHeldCount;
      FScanFrom = std::min(FScanFrom, at);
    }
    return FBytes.data() + at * size_t(FPageSize);
  }
  // Forgets the pages first .. first + count - 1: newer bytes of them went to disk.
  void Drop(int32_t first, int32_t count) {
    if (FHeldCount == 0) return;
    const int32_t from = std::max(first, FFirst);
    const int32_t to = std::min(first + count, FFirst + FWindowPages);
    for (int32_t page = from; page < to; ++page) Release(size_t(page - FFirst));
  }
  // Finds the lowest held pages that follow each other (maxPages at most) and releases
  // them: their bytes stay where they lie until the next Slot. False when none is held.
  bool TakeFirstRun(int32_t maxPages, int32_t& firstPage, int32_t& count, const uint8_t*& bytes) {
    if (FHeldCount == 0) return false;
    size_t at = FScanFrom;
    while (!FHeld[at]) ++at;
    size_t end = at;
    while (end < FHeld.size() && FHeld[end] && int32_t(end - at) < maxPages) Release(end++);
    FScanFrom = FHeldCount == 0 ? 0 : end;
    firstPage = FFirst + int32_t(at);
    count = int32_t(end - at);
    bytes = FBytes.data() + at * size_t(FPageSize);
    return true;
  }
  void Clear() {
    std::fill(FHeld.begin(), FHeld.end(), 0);
    FHeldCount = 0;
    FScanFrom = 0;
  }
  bool Empty() const { return FHeldCount == 0; }

private:
  void Release(size_t at) {
    if (!FHeld[at]) return;
    FHeld[at] = 0;
    if (--FHeldCount == 0) FScanFrom = 0;
  }

  int32_t FPageSize = 0;
  int32_t FWindowPages = 0;
  int32_t FFirst = 1;           // page number of the window's first place
  std::vector<uint8_t> FBytes;  // FWindowPages places of FPageSize bytes
  std::vector<uint8_t> FHeld;   // 1 where a place holds a page
  int32_t FHeldCount = 0;
  size_t FScanFrom = 0;         // no page is held before this place while taking runs
};

}  // namespace ferrox
