// Derived sizes and placement of the free-space map pages, with integer division.
#include "storage/container/free_space_geometry.h"

#include "storage/container/cofra_layout.h"

namespace ferrox {

TFreeSpaceGeometry::TFreeSpaceGeometry(const TContainerHeader& header)
    : DataSize(header.PageSize - kPageHeader::kSize),
      ExtentPages(header.ExtentPages),
      FirstExtentPage(header.FirstExtentPage) {
  const int32_t bits = 8 * DataSize;
  PFSBytes = (bits - bits % ExtentPages) / 8;
  PFSExtents = 8 * PFSBytes / ExtentPages;
  GAMBytes = (bits - bits % PFSExtents) / 8;
  GAMExtents = 8 * GAMBytes;
}

bool TFreeSpaceGeometry::IsSound(int32_t pageSize, int32_t extentPages) {
  if (pageSize <= kPageHeader::kSize || extentPages < 1) return false;
  if (int64_t(pageSize) * extentPages > kMaxExtentBytes) return false;
  const int64_t bits = 8 * int64_t(pageSize - kPageHeader::kSize);
  const int64_t pfsBytes = (bits - bits % extentPages) / 8;
  // One extent per PFS page would hold that PFS page in every extent: none could ever be
  // wholly free, and a request for whole extents would grow the container without end.
  return 8 * pfsBytes / extentPages >= 2;
}

int32_t TFreeSpaceGeometry::ExtentCountFor(int32_t pageCount) const {
  return (pageCount - FirstExtentPage) / ExtentPages;
}

int32_t TFreeSpaceGeometry::PFSPageNo(int32_t k) const {
  return int32_t(FirstExtentPage + int64_t(k) * PFSExtents * ExtentPages);
}

int32_t TFreeSpaceGeometry::GAMPageNo(int32_t k) const {
  return int32_t(FirstExtentPage + 1 + int64_t(k) * GAMExtents * ExtentPages);
}

int32_t TFreeSpaceGeometry::PFSPagesFor(int32_t extentCount) const {
  return int32_t((int64_t(extentCount) + PFSExtents - 1) / PFSExtents);
}

int32_t TFreeSpaceGeometry::GAMPagesFor(int32_t extentCount) const {
  return int32_t((int64_t(extentCount) + GAMExtents - 1) / GAMExtents);
}

bool TFreeSpaceGeometry::IsMapPage(int32_t page, int32_t pfsPages, int32_t gamPages) const {
  const int64_t relative = int64_t(page) - FirstExtentPage;
  if (relative < 0) return false;
  const int64_t pfsSpan = int64_t(PFSExtents) * ExtentPages;
  if (relative % pfsSpan == 0 && relative / pfsSpan < pfsPages) return true;
  const int64_t gamSpan = int64_t(GAMExtents) * ExtentPages;
  const int64_t inSpan = relative % gamSpan;
  return (inSpan == 1 || inSpan == 2) && relative / gamSpan < gamPages;
}

}  // namespace ferrox
