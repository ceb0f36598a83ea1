// The sizes the free-space maps derive from the page geometry, and the placement rule of
// their pages: PFS page k opens extent k * XP, GAM page k and its SGAM page follow the
// first page of extent k * XG. Shared by the free-space manager and the checker.
#pragma once

#include <cstdint>

#include "storage/container/container_header.h"

namespace ferrox {

struct TFreeSpaceGeometry {
  int32_t DataSize = 0;         // D
  int32_t ExtentPages = 0;      // E
  int32_t FirstExtentPage = 1;  // always 1
  int32_t PFSBytes = 0;         // BP: bytes of PFS bits in one PFS page
  int32_t PFSExtents = 0;       // XP: extents covered by one PFS page
  int32_t GAMBytes = 0;         // BG: bytes of GAM (or SGAM) bits in one page
  int32_t GAMExtents = 0;       // XG: extents covered by one GAM page

  // The header's geometry must be sound (the page file checks it when it loads).
  explicit TFreeSpaceGeometry(const TContainerHeader& header);

  // Whether one PFS page covers at least two extents of extentPages pages of this size, so
  // that each PFS page leaves extents without a map page, and an extent is at most
  // kMaxExtentBytes long, so that a growth by one extent stays small.
  static bool IsSound(int32_t pageSize, int32_t extentPages);
  static constexpr int64_t kMaxExtentBytes = 4 << 20;  // 32 times the largest mode's extent

  // Whole extents in a container of pageCount pages.
  int32_t ExtentCountFor(int32_t pageCount) const;
  int32_t PFSPageNo(int32_t k) const;
  int32_t GAMPageNo(int32_t k) const;
  int32_t SGAMPageNo(int32_t k) const { return GAMPageNo(k) + 1; }
  // Map pages needed for extentCount extents.
  int32_t PFSPagesFor(int32_t extentCount) const;
  int32_t GAMPagesFor(int32_t extentCount) const;
  // Whether page is one of the first pfsPages PFS pages or gamPages GAM/SGAM pages.
  bool IsMapPage(int32_t page, int32_t pfsPages, int32_t gamPages) const;
};

}  // namespace ferrox
