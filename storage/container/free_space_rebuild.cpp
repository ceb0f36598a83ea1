// The free-space maps computed from the pages in use and written over the old ones.
#include "storage/container/free_space_rebuild.h"

#include <algorithm>

#include "platform/system/exception.h"
#include "storage/container/free_space_geometry.h"

namespace ferrox {

namespace {

// Computes the three free-space maps in memory from the pages in use, then writes them page by
// page. One pass over the extents sets a PFS bit for each page and a GAM and an SGAM bit for each
// extent, so the three maps agree. Writing starts only once all are complete, and a refused page
// raises.
void SetBit(std::vector<uint8_t>& bits, int64_t index, bool value) {
  // Bits count from the lowest of each byte: index 10 is mask 4 in byte 1.
  const uint8_t mask = uint8_t(1u << (index % 8));
  if (value)
    bits[size_t(index / 8)] |= mask;
  else
    bits[size_t(index / 8)] &= uint8_t(~mask);
}

// WritePage is given length, so the checksum covers just the map bytes.
void WriteMapPage(TPageFileManager& pages, int32_t pageNo, uint8_t type,
                  const std::vector<uint8_t>& bits, int64_t offset, int32_t length) {
  TPageRecord record;
  pages.InitPageRecord(record);
  record.PageType = type;
  std::copy_n(bits.begin() + offset, length, record.Data.begin());
  if (!pages.WritePage(record, pageNo, nullptr, length))
    throw Exception("cannot write the free-space map page " + std::to_string(pageNo) + ": error " +
                    std::to_string(pages.LastError()));
}

}  // namespace

void RebuildFreeSpaceMaps(TPageFileManager& pages, const std::vector<bool>& inUse) {
  const TContainerHeader& header = pages.Header();
  const TFreeSpaceGeometry geometry(header);
  const int32_t extents = geometry.ExtentCountFor(header.PageCount);
  const int32_t e = geometry.ExtentPages;
  // Bits beyond the extents stay as a growth finds them: pages free, extents wholly free.
  std::vector<uint8_t> pfs(size_t(header.PFSPageCount) * size_t(geometry.PFSBytes), 0xFF);
  std::vector<uint8_t> gam(size_t(header.GAMPageCount) * size_t(geometry.GAMBytes), 0xFF);
  std::vector<uint8_t> sgam(gam.size(), 0);
  for (int32_t j = 0; j < extents; ++j) {
    int32_t free = 0;
    for (int64_t r = int64_t(j) * e; r < int64_t(j + 1) * e; ++r) {
      const size_t pageNo = size_t(r + geometry.FirstExtentPage);
      // A page number past the end of inUse counts as free.
      const bool used = pageNo < inUse.size() && inUse[pageNo];
      SetBit(pfs, r, !used);
      free += used ? 0 : 1;
    }
    // With extents of 8 pages, 3 used leave free at 5: GAM 0, SGAM 1. None used gives 1 and 0, all
    // used 0 and 0.
    SetBit(gam, j, free == e);
    SetBit(sgam, j, free > 0 && free < e);
  }
  for (int32_t k = 0; k < header.PFSPageCount; ++k)
    WriteMapPage(pages, geometry.PFSPageNo(k), kPageTypePFS, pfs, int64_t(k) * geometry.PFSBytes,
                 geometry.PFSBytes);
  for (int32_t k = 0; k < header.GAMPageCount; ++k) {
    const int64_t offset = int64_t(k) * geometry.GAMBytes;
    WriteMapPage(pages, geometry.GAMPageNo(k), kPageTypeGAM, gam, offset, geometry.GAMBytes);
    WriteMapPage(pages, geometry.SGAMPageNo(k), kPageTypeSGAM, sgam, offset, geometry.GAMBytes);
  }
  pages.Flush();
}

}  // namespace ferrox
