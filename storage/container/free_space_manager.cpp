// The free-space maps: loading and saving their pages, handing out pages extent by extent,
// growing the container by whole extents, and taking pages back.
#include "storage/container/free_space_manager.h"

#include <algorithm>
#include <climits>

#include "platform/system/exception.h"

namespace ferrox {

// Tracks which container pages are free in three in-memory bit maps, kept in step with map pages
// on disk: a set PFS bit marks a free page, a set GAM bit a wholly free extent, a set SGAM bit a
// partly used one with free pages left. PFS bits hold the detail, and the GAM and SGAM bits and
// the extent counters are derived from them whenever pages move. A request takes from the hinted
// extent, then from existing extents, then from new ones. Changes are made in memory first and
// collected as dirty flags per map page, which are written at the end or merged into an open
// batch.
TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& pageFile)
    : FPages(pageFile), FGeometry(pageFile.Header()) {
  // The division drops a remainder: 8 pages in extents of 2 give (8 - 1) / 2 = 3 extents, and the
  // last page belongs to none.
  FExtentCount = FGeometry.ExtentCountFor(FPages.Header().PageCount);
  CheckMapPageCounts();
  LoadPFS();
  LoadGAM();
  CountExtents();
}

// Map page counts that disagree with the extents come from a damaged header; they are
// refused before anything is allocated for them.
void TFreeSpaceManager::CheckMapPageCounts() const {
  const TContainerHeader& header = FPages.Header();
  // Together with the upper bound below this admits exactly one count. With 2048 extents per PFS
  // page and 2049 extents, one page covers too few, three exceed the rounded-up need, and only two
  // pass. The product is 64-bit so that a large count from the header cannot wrap.
  if (int64_t(header.PFSPageCount) * FGeometry.PFSExtents < FExtentCount)
    throw Exception("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  if (int64_t(header.GAMPageCount) * FGeometry.GAMExtents < FExtentCount)
    throw Exception("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  if (header.PFSPageCount > FGeometry.PFSPagesFor(FExtentCount))
    throw Exception("TFreeSpaceManager.Create - PFSPageCount exceeds the extents of the container!");
  if (header.GAMPageCount > FGeometry.GAMPagesFor(FExtentCount))
    throw Exception("TFreeSpaceManager.Create - GAMPageCount exceeds the extents of the container!");
}

// Page numbers come from the geometry, so position k in FPFSPageMap is also the position of that
// page's bytes in FPFSBits. The bytes are joined without gaps, so that bit r stands for page r +
// FirstExtentPage across the whole container.
void TFreeSpaceManager::LoadPFS() {
  const int32_t count = FPages.Header().PFSPageCount;
  const int32_t bytes = FGeometry.PFSBytes;
  FPFSBits.assign(size_t(count) * bytes, 0xFF);
  TPageRecord record;
  FPages.InitPageRecord(record);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t pageNo = FGeometry.PFSPageNo(k);
    if (!FPages.ReadPage(record, pageNo, false, nullptr, bytes))
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " +
                      std::to_string(pageNo));
    std::copy_n(record.Data.begin(), bytes, FPFSBits.begin() + int64_t(k) * bytes);
    FPFSPageMap.push_back(pageNo);
  }
}

// Each GAM page and the SGAM page right after it cover the same extents and load to the same
// offset, so one extent number indexes both arrays. Only the GAM page number is kept; the SGAM
// page is always that number plus one.
void TFreeSpaceManager::LoadGAM() {
  const int32_t count = FPages.Header().GAMPageCount;
  const int32_t bytes = FGeometry.GAMBytes;
  FGAMBits.assign(size_t(count) * bytes, 0xFF);
  FSGAMBits.assign(size_t(count) * bytes, 0);
  TPageRecord record;
  FPages.InitPageRecord(record);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t pageNo = FGeometry.GAMPageNo(k);
    if (!FPages.ReadPage(record, pageNo, false, nullptr, bytes))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " +
                      std::to_string(pageNo));
    std::copy_n(record.Data.begin(), bytes, FGAMBits.begin() + int64_t(k) * bytes);
    if (!FPages.ReadPage(record, pageNo + 1, false, nullptr, bytes))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " +
                      std::to_string(pageNo));
    std::copy_n(record.Data.begin(), bytes, FSGAMBits.begin() + int64_t(k) * bytes);
    FGAMPageMap.push_back(pageNo);
  }
}

// Counts from scratch, so both maps must be loaded before. Afterwards the counters move only with
// single bit changes or are put back from a snapshot.
void TFreeSpaceManager::CountExtents() {
  FFreeExtents = 0;
  FMixedExtents = 0;
  for (int32_t j = 0; j < FExtentCount; ++j) {
    if (Bit(FGAMBits, j)) ++FFreeExtents;
    if (Bit(FSGAMBits, j)) ++FMixedExtents;
  }
}

// Hands out count pages or none: on failure list is empty and the pages already taken are free
// again. False means that the file could not grow, while other failures throw. Nothing is written
// before the whole request is met, except where a completed growth still yields too few pages.
bool TFreeSpaceManager::GetPages(int32_t count, int32_t hintPage, std::vector<int32_t>& list,
                                 bool dedicated) {
  list.clear();
  if (count <= 0) return true;
  TDirty dirty{std::vector<uint8_t>(FPFSPageMap.size(), 0),
               std::vector<uint8_t>(FGAMPageMap.size(), 0)};
  // With extents of 2 pages, hint page 5 gives (5 - 1) / 2 = extent 2, which holds pages 5 and 6.
  const int64_t hintExtent =
      (int64_t(hintPage) - FGeometry.FirstExtentPage) / FGeometry.ExtentPages;
  // The hinted extent is used whatever free pages it has, even for a dedicated request; only the
  // scan and the growth keep to wholly free extents.
  if (hintExtent >= 0 && hintExtent < FExtentCount)
    TakeFromExtent(int32_t(hintExtent), count, list, dirty);
  if (int32_t(list.size()) < count && ScanWorthStarting(dedicated))
    ScanExtents(0, count, list, dedicated, dirty);
  if (int32_t(list.size()) < count && !GrowAndTake(count, list, dedicated, dirty)) return false;
  SaveMaps(dirty);
  return true;
}

// Uses the counters to avoid walking the maps when no extent could serve the request.
bool TFreeSpaceManager::ScanWorthStarting(bool dedicated) const {
  if (dedicated) return FFreeExtents > 0;
  return FMixedExtents > 0 || FFreeExtents > 0;
}

// Takes the free pages of one extent in page order. The extent's GAM and SGAM bits follow
// its real state: it stops being wholly free when a page goes, and it stays mixed while
// free pages are left, even when a dedicated request took it, so that the rest of the last
// extent of a large file is found by later searches.
void TFreeSpaceManager::TakeFromExtent(int32_t extent, int32_t count, std::vector<int32_t>& list,
                                       TDirty& dirty) {
  const int32_t first = extent * FGeometry.ExtentPages;
  bool took = false;
  for (int32_t r = first; r < first + FGeometry.ExtentPages && int32_t(list.size()) < count; ++r) {
    // Map pages have their PFS bit clear, so this test also keeps them from being handed out.
    if (!Bit(FPFSBits, r)) continue;
    SetBit(FPFSBits, r, false);
    list.push_back(r + FGeometry.FirstExtentPage);
    took = true;
    if (FHoldingFrees) {
      // The list of marks grows by half more than needed, so that taking pages in ascending order
      // does not resize it for each one.
      if (FTakenWhileHolding.size() <= size_t(r)) FTakenWhileHolding.resize(size_t(r) + 1 + size_t(r) / 2, 0);
      FTakenWhileHolding[size_t(r)] = 1;
    }
  }
  if (!took) return;
  dirty.PFS[extent / FGeometry.PFSExtents] = 1;
  // The GAM result is stored first because both calls must run: joined by a short-circuit test, a
  // changed GAM bit would leave the SGAM bit stale. One dirty flag serves both pages, as they are
  // saved as a pair.
  const bool gamChanged = SetGAM(extent, false);
  if (SetSGAM(extent, FreePagesInExtent(extent) > 0) || gamChanged)
    dirty.GAM[extent / FGeometry.GAMExtents] = 1;
}

// A scan from the first extent starts at the first that may be a candidate: the extents
// before it are passed over by any scan, so the pages found are the same.
void TFreeSpaceManager::ScanExtents(int32_t from, int32_t count, std::vector<int32_t>& list,
                                    bool dedicated, TDirty& dirty) {
  if (from == 0) {
    SkipToFirstCandidate();
    from = FFirstCandidate;
  }
  for (int32_t j = from; j < FExtentCount && int32_t(list.size()) < count; ++j) {
    // Whole bytes of extents without a candidate are skipped at once.
    const uint8_t candidates = FGAMBits[j / 8] | (dedicated ? 0 : FSGAMBits[j / 8]);
    if (candidates == 0) {
      // Moves to the last extent of this byte and lets the loop step over it: from extent 10, 10 |
      // 7 is 15 and the next is 16. This is right from the middle of a byte too, since the whole
      // byte is zero.
      j |= 7;
      continue;
    }
    if (Bit(FGAMBits, j) || (!dedicated && Bit(FSGAMBits, j)))
      TakeFromExtent(j, count, list, dirty);
  }
}

// A failed growth puts the maps back as they were before the request, so that the
// pages already taken are free again and nothing refers to extents that do not exist.
bool TFreeSpaceManager::GrowAndTake(int32_t count, std::vector<int32_t>& list, bool dedicated,
                                    TDirty& dirty) {
  // The snapshot already shows the pages in list as taken, so Restore alone does not undo the
  // request; GiveBack must follow it to free them.
  TSnapshot snapshot = TakeSnapshot();
  const std::vector<int32_t> takenBefore = list;
  const int32_t oldExtentCount = FExtentCount;
  const int32_t added = AddExtents(count - int32_t(list.size()), dedicated, dirty);
  // Zero means that even one more extent would take the page count past INT32_MAX. If the limit is
  // met after some extents were added, the growth goes on and the shortage shows after the scan.
  if (added == 0) {
    Restore(snapshot);
    GiveBack(takenBefore);
    list.clear();
    throw Exception("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
  }
  // The file grows only after the maps in memory are ready, so a refusal is undone without
  // touching a map page on disk.
  if (!FPages.AddPages(added * FGeometry.ExtentPages)) {
    Restore(snapshot);
    GiveBack(takenBefore);
    list.clear();
    return false;
  }
  ScanExtents(oldExtentCount, count, list, dedicated, dirty);
  // Here the file has already grown, so the new extents stay and only the pages are given back.
  // The maps are saved at once, even inside a batch, because the exception skips the SaveMaps of
  // GetPages.
  if (int32_t(list.size()) < count) {
    GiveBack(list);
    list.clear();
    SaveGAM(dirty.GAM);
    SavePFS(dirty.PFS);
    throw Exception("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
  }
  return true;
}

// Adds extents in memory until they offer enough pages, and returns how many were added. Extents
// filled by map pages gain nothing and the loop goes on. With 2048 extents per PFS page and 2
// pages per extent, a dedicated request for 20 pages at extent 2048 adds 11: the first holds the
// new PFS page and counts 0, the next ten give 2 each.
int32_t TFreeSpaceManager::AddExtents(int32_t missing, bool dedicated, TDirty& dirty) {
  MarkPagesPastTheExtentsFree();
  int32_t gained = 0;
  int32_t added = 0;
  while (gained < missing) {
    const int32_t n = FExtentCount;
    if ((int64_t(n) + 1) * FGeometry.ExtentPages + FGeometry.FirstExtentPage > INT32_MAX) break;
    const bool needPFS = int64_t(n) == int64_t(FGeometry.PFSExtents) * int64_t(FPFSPageMap.size());
    const bool needGAM = int64_t(n) == int64_t(FGeometry.GAMExtents) * int64_t(FGAMPageMap.size());
    // The PFS page comes before the GAM page, as it appends the bits that both this SetBit and
    // AddGAMPage clear. Both come before ClassifyNewExtent, which counts the PFS bits and writes
    // the GAM and SGAM bits.
    if (needPFS) {
      AddPFSPage(dirty);
      SetBit(FPFSBits, int64_t(n) * FGeometry.ExtentPages, false);
    }
    if (needGAM) AddGAMPage(n, dirty);
    FExtentCount = n + 1;
    ++added;
    gained += ClassifyNewExtent(n, dedicated);
  }
  return added;
}

// Pages past the extents belong to no one yet: a new extent starts with all pages free.
void TFreeSpaceManager::MarkPagesPastTheExtentsFree() {
  int64_t r = int64_t(FExtentCount) * FGeometry.ExtentPages;
  const int64_t end = int64_t(FPFSBits.size()) * 8;
  // Single bits up to the byte boundary, since that byte may also hold pages of the last extent.
  // With 3 extents of 2 pages, bits 6 and 7 are set one by one and the fill starts at byte 1.
  for (; r < end && r % 8 != 0; ++r) SetBit(FPFSBits, r, true);
  std::fill(FPFSBits.begin() + r / 8, FPFSBits.end(), uint8_t(0xFF));
}

// Header count, bits, page map and dirty list all grow by one page together, because the save
// methods require the dirty list and the page map to be of equal length.
void TFreeSpaceManager::AddPFSPage(TDirty& dirty) {
  ++FPages.Header().PFSPageCount;
  FPFSBits.insert(FPFSBits.end(), size_t(FGeometry.PFSBytes), 0xFF);
  const int32_t pageNo =
      FPFSPageMap.empty()
          ? FGeometry.FirstExtentPage
          : FPFSPageMap.back() + FGeometry.PFSExtents * FGeometry.ExtentPages;
  FPFSPageMap.push_back(pageNo);
  dirty.PFS.push_back(1);
}

void TFreeSpaceManager::AddGAMPage(int32_t extent, TDirty& dirty) {
  ++FPages.Header().GAMPageCount;
  FGAMBits.insert(FGAMBits.end(), size_t(FGeometry.GAMBytes), 0xFF);
  FSGAMBits.insert(FSGAMBits.end(), size_t(FGeometry.GAMBytes), 0);
  const int64_t first = int64_t(extent) * FGeometry.ExtentPages;
  // Reserves the GAM and SGAM pages. With extents of 2 pages the second bit falls in the next
  // extent: for extent 0, bits 1 and 2 are pages 2 and 3, and page 3 opens extent 1. That extent
  // is classified later in the loop and so sees the page as used.
  SetBit(FPFSBits, first + 1, false);
  SetBit(FPFSBits, first + 2, false);
  const int32_t pageNo =
      FGAMPageMap.empty()
          ? FGeometry.FirstExtentPage + 1
          : FGAMPageMap.back() + FGeometry.GAMExtents * FGeometry.ExtentPages;
  FGAMPageMap.push_back(pageNo);
  dirty.GAM.push_back(1);
}

// Sets the bits of an extent just added from its PFS bits; answers the pages it offers
// to this request (a dedicated request only takes wholly free extents).
int32_t TFreeSpaceManager::ClassifyNewExtent(int32_t extent, bool dedicated) {
  const int32_t free = FreePagesInExtent(extent);
  const bool whollyFree = free == FGeometry.ExtentPages;
  // The bits are set directly and the counters raised by hand. New GAM bytes start as 0xFF, so
  // SetGAM would find a wholly free extent's bit unchanged and not count it.
  SetBit(FGAMBits, extent, whollyFree);
  SetBit(FSGAMBits, extent, free > 0 && !whollyFree);
  if (free > 0) FFirstCandidate = std::min(FFirstCandidate, extent);
  if (whollyFree) ++FFreeExtents;
  if (free > 0 && !whollyFree) ++FMixedExtents;
  if (dedicated) return whollyFree ? free : 0;
  return free;
}

// During a hold, only pages that were also taken during it return at once; the others wait in
// FHeldFrees with their PFS bits clear, so that no request can be given them before
// ReleaseHeldFrees.
void TFreeSpaceManager::FreePages(const std::vector<int32_t>& list) {
  if (FHoldingFrees) {
    std::vector<int32_t> now;
    for (int32_t page : list) {
      const int64_t r = int64_t(page) - FGeometry.FirstExtentPage;
      if (r >= 0 && size_t(r) < FTakenWhileHolding.size() && FTakenWhileHolding[size_t(r)])
        now.push_back(page);
      else
        FHeldFrees.push_back(page);
    }
    if (now.empty()) return;
    for (int32_t page : now) FTakenWhileHolding[size_t(page - FGeometry.FirstExtentPage)] = 0;
    // The flag is lowered for the nested call, which would otherwise sort the same pages again,
    // now unmarked, into FHeldFrees.
    FHoldingFrees = false;
    FreePages(now);
    FHoldingFrees = true;
    return;
  }
  TDirty dirty{std::vector<uint8_t>(FPFSPageMap.size(), 0),
               std::vector<uint8_t>(FGAMPageMap.size(), 0)};
  std::vector<int32_t> touched;
  const int64_t pagesInExtents = int64_t(FExtentCount) * FGeometry.ExtentPages;
  for (int32_t page : list) {
    const int64_t r = int64_t(page) - FGeometry.FirstExtentPage;
    // Page 0, pages beyond the extents and map pages are skipped silently; freeing a map page
    // would let it be handed out and overwritten.
    if (r < 0 || r >= pagesInExtents || page >= FPages.Header().PageCount || IsMapPage(page))
      continue;
    SetBit(FPFSBits, r, true);
    const int32_t extent = int32_t(r / FGeometry.ExtentPages);
    dirty.PFS[extent / FGeometry.PFSExtents] = 1;
    touched.push_back(extent);
  }
  // Runs after all bits are set, so the first visit to an extent sees its final state. Repeated
  // extents or pages do no harm, since a bit that does not change leaves the counters alone.
  for (int32_t extent : touched) ClassifyExtent(extent, dirty);
  SaveMaps(dirty);
}

void TFreeSpaceManager::HoldFrees() {
  FHoldingFrees = true;
  FTakenWhileHolding.clear();
}

void TFreeSpaceManager::ReleaseHeldFrees() {
  FHoldingFrees = false;
  FTakenWhileHolding.clear();
  std::vector<int32_t> held;
  // The swap empties FHeldFrees before the pages go through FreePages, which now frees them
  // directly because the hold has ended.
  held.swap(FHeldFrees);
  if (!held.empty()) FreePages(held);
}

// After pages came back: wholly free, mixed with free pages (found again by any scan), or
// still full.
void TFreeSpaceManager::ClassifyExtent(int32_t extent, TDirty& dirty) {
  const int32_t free = FreePagesInExtent(extent);
  const bool whollyFree = free == FGeometry.ExtentPages;
  const bool gamChanged = SetGAM(extent, whollyFree);
  if (SetSGAM(extent, free > 0 && !whollyFree) || gamChanged)
    dirty.GAM[extent / FGeometry.GAMExtents] = 1;
}

// Undoes takes in memory only. Its dirty flags are dropped: the extents return to their state
// before the request, and the caller saves where something must reach the disk.
void TFreeSpaceManager::GiveBack(const std::vector<int32_t>& list) {
  TDirty unused{std::vector<uint8_t>(FPFSPageMap.size(), 0),
                std::vector<uint8_t>(FGAMPageMap.size(), 0)};
  for (int32_t page : list) SetBit(FPFSBits, int64_t(page) - FGeometry.FirstExtentPage, true);
  for (int32_t page : list)
    ClassifyExtent((page - FGeometry.FirstExtentPage) / FGeometry.ExtentPages, unused);
}

// Copies only the tail that a growth can change, starting at the byte that holds the first bit
// past the extents. With 5 extents of 2 pages that is byte 10 / 8 = 1, which also holds two bits
// of the last extent.
TFreeSpaceManager::TSnapshot TFreeSpaceManager::TakeSnapshot() const {
  TSnapshot snapshot;
  snapshot.PFSFrom = std::min(size_t(int64_t(FExtentCount) * FGeometry.ExtentPages / 8),
                              FPFSBits.size());
  snapshot.GAMFrom = std::min(size_t(FExtentCount / 8), FGAMBits.size());
  snapshot.PFSTail.assign(FPFSBits.begin() + int64_t(snapshot.PFSFrom), FPFSBits.end());
  snapshot.GAMTail.assign(FGAMBits.begin() + int64_t(snapshot.GAMFrom), FGAMBits.end());
  snapshot.SGAMTail.assign(FSGAMBits.begin() + int64_t(snapshot.GAMFrom), FSGAMBits.end());
  snapshot.PFSBytes = FPFSBits.size();
  snapshot.GAMBytes = FGAMBits.size();
  snapshot.PFSMapSize = FPFSPageMap.size();
  snapshot.GAMMapSize = FGAMPageMap.size();
  snapshot.FreeExtents = FFreeExtents;
  snapshot.MixedExtents = FMixedExtents;
  snapshot.ExtentCount = FExtentCount;
  snapshot.PFSPageCount = FPages.Header().PFSPageCount;
  snapshot.GAMPageCount = FPages.Header().GAMPageCount;
  return snapshot;
}

void TFreeSpaceManager::Restore(TSnapshot& snapshot) {
  FPFSBits.resize(snapshot.PFSBytes);
  FGAMBits.resize(snapshot.GAMBytes);
  FSGAMBits.resize(snapshot.GAMBytes);
  std::copy(snapshot.PFSTail.begin(), snapshot.PFSTail.end(),
            FPFSBits.begin() + int64_t(snapshot.PFSFrom));
  std::copy(snapshot.GAMTail.begin(), snapshot.GAMTail.end(),
            FGAMBits.begin() + int64_t(snapshot.GAMFrom));
  std::copy(snapshot.SGAMTail.begin(), snapshot.SGAMTail.end(),
            FSGAMBits.begin() + int64_t(snapshot.GAMFrom));
  FPFSPageMap.resize(snapshot.PFSMapSize);
  FGAMPageMap.resize(snapshot.GAMMapSize);
  FFreeExtents = snapshot.FreeExtents;
  FMixedExtents = snapshot.MixedExtents;
  FExtentCount = snapshot.ExtentCount;
  FPages.Header().PFSPageCount = snapshot.PFSPageCount;
  FPages.Header().GAMPageCount = snapshot.GAMPageCount;
  // Zero is a valid lower bound for any state of the maps; the next scan from the start moves it
  // forward again.
  FFirstCandidate = 0;
}

// Inside a batch the flags are merged and nothing is written. The lists are resized first because
// the maps may have gained pages since the last merge.
void TFreeSpaceManager::SaveMaps(const TDirty& dirty) {
  if (FBatchDepth == 0) return WriteMaps(dirty);
  FBatchDirty.PFS.resize(FPFSPageMap.size(), 0);
  FBatchDirty.GAM.resize(FGAMPageMap.size(), 0);
  for (size_t k = 0; k < dirty.PFS.size() && k < FBatchDirty.PFS.size(); ++k) FBatchDirty.PFS[k] |= dirty.PFS[k];
  for (size_t k = 0; k < dirty.GAM.size() && k < FBatchDirty.GAM.size(); ++k) FBatchDirty.GAM[k] |= dirty.GAM[k];
}

void TFreeSpaceManager::EndBatch() {
  // Only the end of the outermost batch writes; a call without an open batch does nothing.
  if (FBatchDepth == 0 || --FBatchDepth > 0) return;
  WriteBatchMaps();
}

void TFreeSpaceManager::WriteBatchMaps() {
  TDirty dirty;
  dirty.PFS.swap(FBatchDirty.PFS);
  dirty.GAM.swap(FBatchDirty.GAM);
  dirty.PFS.resize(FPFSPageMap.size(), 0);
  dirty.GAM.resize(FGAMPageMap.size(), 0);
  WriteMaps(dirty);
}

// GAM and SGAM first, then PFS; where every map page is a whole data area (all geometries
// of the table), consecutive map pages (PFS, GAM and SGAM of the first range lie on pages 1
// to 3) go out in one transfer.
void TFreeSpaceManager::WriteMaps(const TDirty& dirty) {
  const int32_t dataSize = FPages.PageDataSize();
  // A run copies a full data area for each page. With fewer map bytes per page it would read into
  // the next page's bits or past the end of the array, so such geometries go page by page.
  if (FGeometry.PFSBytes == dataSize && FGeometry.GAMBytes == dataSize && WriteMapsInRuns(dirty))
    return;
  SaveGAM(dirty.GAM);
  SavePFS(dirty.PFS);
}

// False, having written nothing, when the dirty lists do not fit the maps (SaveGAM and
// SavePFS then raise their messages).
bool TFreeSpaceManager::WriteMapsInRuns(const TDirty& dirty) {
  if (dirty.PFS.size() != FPFSPageMap.size() || dirty.GAM.size() != FGAMPageMap.size()) return false;
  struct TMapPage {
    int32_t PageNo;
    uint8_t PageType;
    const uint8_t* Bits;
  };
  std::vector<TMapPage> pages;
  for (size_t k = 0; k < dirty.GAM.size(); ++k) {
    if (!dirty.GAM[k]) continue;
    const size_t offset = k * size_t(FGeometry.GAMBytes);
    pages.push_back({FGAMPageMap[k], kPageTypeGAM, FGAMBits.data() + offset});
    pages.push_back({FGAMPageMap[k] + 1, kPageTypeSGAM, FSGAMBits.data() + offset});
  }
  for (size_t k = 0; k < dirty.PFS.size(); ++k)
    if (dirty.PFS[k])
      pages.push_back({FPFSPageMap[k], kPageTypePFS, FPFSBits.data() + k * size_t(FGeometry.PFSBytes)});
  std::sort(pages.begin(), pages.end(),
            [](const TMapPage& a, const TMapPage& b) { return a.PageNo < b.PageNo; });
  TPageRun run;
  // Each pass writes one stretch of consecutive page numbers. Dirty pages 1, 2, 3 and 4097 make a
  // run of three and a run of one.
  for (size_t first = 0; first < pages.size();) {
    size_t count = 1;
    while (first + count < pages.size() && pages[first + count].PageNo == pages[first].PageNo + int32_t(count))
      ++count;
    run.Reset(pages[first].PageNo, int32_t(count), FPages.Header().PageSize);
    for (size_t i = 0; i < count; ++i) {
      TPageFileManager::SetRunHeader(run, int32_t(i), -1, pages[first + i].PageType, kEncryptionNone);
      std::copy_n(pages[first + i].Bits, FPages.PageDataSize(), run.Data(int32_t(i)));
    }
    const int32_t written = FPages.WritePageRun(run, nullptr);
    if (written < int32_t(count)) {
      // WritePageRun returns how many pages it wrote, so the first one not written is at that
      // offset in the run, and its type selects the message.
      const TMapPage& failed = pages[first + size_t(written)];
      if (failed.PageType == kPageTypePFS)
        throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                        std::to_string(failed.PageNo));
      if (failed.PageType == kPageTypeGAM)
        throw Exception("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                        std::to_string(failed.PageNo));
      // Names the GAM page of the pair, one before the SGAM page, as SaveGAM does.
      throw Exception("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      std::to_string(failed.PageNo - 1));
    }
    first += count;
  }
  return true;
}

void TFreeSpaceManager::SavePFS(const std::vector<uint8_t>& dirty) {
  if (dirty.size() != FPFSPageMap.size())
    throw Exception("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  for (size_t k = 0; k < dirty.size(); ++k) {
    if (!dirty[k]) continue;
    SaveMapPage(FPFSPageMap[k], kPageTypePFS, FPFSBits, int32_t(k) * FGeometry.PFSBytes,
                FGeometry.PFSBytes, "TFreeSpaceManager.SavePFS - can not save page, pageNo = ");
  }
}

void TFreeSpaceManager::SaveGAM(const std::vector<uint8_t>& dirty) {
  if (dirty.size() != FGAMPageMap.size())
    throw Exception("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  for (size_t k = 0; k < dirty.size(); ++k) {
    if (!dirty[k]) continue;
    const int32_t offset = int32_t(k) * FGeometry.GAMBytes;
    SaveMapPage(FGAMPageMap[k], kPageTypeGAM, FGAMBits, offset, FGeometry.GAMBytes,
                "TFreeSpaceManager.SaveGAM - can not save page, pageNo = ");
    try {
      // The failure text is empty because the handler below replaces the exception with one that
      // names the GAM page.
      SaveMapPage(FGAMPageMap[k] + 1, kPageTypeSGAM, FSGAMBits, offset, FGeometry.GAMBytes, "");
    } catch (const Exception&) {
      throw Exception("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      std::to_string(FGAMPageMap[k]));
    }
  }
}

void TFreeSpaceManager::SaveMapPage(int32_t pageNo, uint8_t pageType,
                                    const std::vector<uint8_t>& bits, int32_t offset,
                                    int32_t length, const char* failure) {
  TPageRecord record;
  FPages.InitPageRecord(record);
  record.PageType = pageType;
  std::copy_n(bits.begin() + offset, length, record.Data.begin());
  if (!FPages.WritePage(record, pageNo, nullptr, length))
    throw Exception(failure + std::to_string(pageNo));
}

bool TFreeSpaceManager::PageIsFree(int32_t page) const {
  const int64_t r = int64_t(page) - FGeometry.FirstExtentPage;
  // The bits past the last extent are set to free before a growth, so without this check pages
  // that do not exist could be reported as free.
  if (r < 0 || r >= int64_t(FExtentCount) * FGeometry.ExtentPages) return false;
  return Bit(FPFSBits, r);
}

bool TFreeSpaceManager::IsMapPage(int32_t page) const {
  return FGeometry.IsMapPage(page, int32_t(FPFSPageMap.size()), int32_t(FGAMPageMap.size()));
}

// Map pages have their bit clear and are not counted, so an extent that holds one is never
// classified as wholly free.
int32_t TFreeSpaceManager::FreePagesInExtent(int32_t extent) const {
  const int64_t first = int64_t(extent) * FGeometry.ExtentPages;
  int32_t free = 0;
  for (int64_t r = first; r < first + FGeometry.ExtentPages; ++r)
    if (Bit(FPFSBits, r)) ++free;
  return free;
}

// Moves FFirstCandidate itself, through the reference, so later scans start where this one
// stopped. No extent before it has a GAM or SGAM bit set; whatever sets such a bit must lower it
// again, or scans would miss that extent.
void TFreeSpaceManager::SkipToFirstCandidate() {
  int32_t& j = FFirstCandidate;
  while (j < FExtentCount && !Bit(FGAMBits, j) && !Bit(FSGAMBits, j)) {
    if (j % 8 == 0 && (FGAMBits[size_t(j / 8)] | FSGAMBits[size_t(j / 8)]) == 0)
      j += 8;
    else
      ++j;
  }
  // The jump of eight can pass the end: with 10 extents and an empty second byte, 8 becomes 16 and
  // is cut back to 10.
  j = std::min(j, FExtentCount);
}

// Returns whether the bit changed, which decides if the map page needs saving. The counter moves
// only on a change, so repeated calls with the same value do not distort it.
bool TFreeSpaceManager::SetGAM(int32_t extent, bool value) {
  if (value) FFirstCandidate = std::min(FFirstCandidate, extent);
  if (Bit(FGAMBits, extent) == value) return false;
  SetBit(FGAMBits, extent, value);
  if (extent < FExtentCount) FFreeExtents += value ? 1 : -1;
  return true;
}

bool TFreeSpaceManager::SetSGAM(int32_t extent, bool value) {
  if (value) FFirstCandidate = std::min(FFirstCandidate, extent);
  if (Bit(FSGAMBits, extent) == value) return false;
  SetBit(FSGAMBits, extent, value);
  if (extent < FExtentCount) FMixedExtents += value ? 1 : -1;
  return true;
}

// Bits count from the lowest of each byte: index 10 is bit 2 of byte 1, mask 4. There is no range
// check, so callers must keep the index inside the array.
bool TFreeSpaceManager::Bit(const std::vector<uint8_t>& bits, int64_t index) {
  return (bits[size_t(index / 8)] >> (index % 8)) & 1;
}

void TFreeSpaceManager::SetBit(std::vector<uint8_t>& bits, int64_t index, bool value) {
  const uint8_t mask = uint8_t(1u << (index % 8));
  if (value)
    bits[size_t(index / 8)] |= mask;
  else
    bits[size_t(index / 8)] &= uint8_t(~mask);
}

}  // namespace ferrox
