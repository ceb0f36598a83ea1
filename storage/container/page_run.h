// TPageRun: consecutive pages of the container as they lie in the file, each its 32-byte
// page header and its data area, so that the page file moves the whole run in one transfer
// of the stream instead of one per page.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/container/cofra_layout.h"

namespace ferrox {

// Owns its bytes; a run is reused from one transfer to the next, keeping its storage.
struct TPageRun {
  int32_t FirstPage = 0;      // page number of the first page of the run
  int32_t Count = 0;          // pages in the run
  int32_t PageSize = 0;       // P
  std::vector<uint8_t> Bytes; // Count * P bytes: page after page, header first

  // Makes room for count pages of pageSize bytes from firstPage; the bytes are undefined.
  void Reset(int32_t firstPage, int32_t count, int32_t pageSize) {
    FirstPage = firstPage;
    Count = count;
    PageSize = pageSize;
    Bytes.resize(size_t(count) * size_t(pageSize));
  }
  uint8_t* Page(int32_t i) { return Bytes.data() + size_t(i) * size_t(PageSize); }
  const uint8_t* Page(int32_t i) const { return Bytes.data() + size_t(i) * size_t(PageSize); }
  uint8_t* Data(int32_t i) { return Page(i) + kPageHeader::kSize; }
  const uint8_t* Data(int32_t i) const { return Page(i) + kPageHeader::kSize; }
};

// How many of pages from index first on are consecutive page numbers (at least 1, at most
// maxRun): the length of the run that starts there.
inline int32_t ConsecutiveRun(const std::vector<int32_t>& pages, size_t first, int32_t maxRun) {
  int32_t count = 1;
  while (first + size_t(count) < pages.size() && count < maxRun &&
         pages[first + size_t(count)] == pages[first] + count)
    ++count;
  return count;
}

}  // namespace ferrox
