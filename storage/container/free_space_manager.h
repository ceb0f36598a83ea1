// TFreeSpaceManager: which pages of the container are in use. Three bitmaps live in memory
// and in pages of their own: PFS (a bit per page, set = free), GAM (a bit per extent, set =
// wholly free) and SGAM (a bit per extent, set = in mixed use with free pages).
#pragma once

#include <cstdint>
#include <vector>

#include "storage/container/free_space_geometry.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {

// Uses the page layer, which must outlive it. Only the PFS bits decide whether a page may
// be handed out; GAM and SGAM steer the search. The two extent counters always equal the
// number of set GAM and SGAM bits among the container's extents.
class TFreeSpaceManager {
public:
  // Computes the sizes, checks the map page counts against the extents and loads the maps.
  explicit TFreeSpaceManager(TPageFileManager& pageFile);

  // Fills list with count pages, all marked used, growing the container by whole extents
  // when needed. hintPage's extent is searched first; dedicated takes wholly free extents
  // only. False (nothing taken, maps unchanged) when the container cannot grow.
  bool GetPages(int32_t count, int32_t hintPage, std::vector<int32_t>& list, bool dedicated);
  // Marks the listed pages free. Pages outside the extents and map pages are ignored.
  void FreePages(const std::vector<int32_t>& list);

  // While a batch is open, the map pages that GetPages and FreePages change are written
  // once, when it closes, consecutive ones in one transfer. The caller closes it before
  // anything on disk names the pages taken, so that no page named is free on disk.
  void BeginBatch() { ++FBatchDepth; }
  void EndBatch();
  // Writes the map pages the open batches changed so far; they stay open.
  void WriteBatchMaps();
  // While frees are held, FreePages only notes the pages it is given: they stay in use, so
  // that no page that something on disk may still name is handed out again, until
  // ReleaseHeldFrees frees them all (and saves the maps as FreePages does). Pages taken
  // since HoldFrees are named by nothing on disk yet, and are freed at once.
  void HoldFrees();
  void ReleaseHeldFrees();

  bool PageIsFree(int32_t page) const;
  bool ExtentIsFree(int32_t extent) const { return Bit(FGAMBits, extent); }
  bool ExtentIsMixed(int32_t extent) const { return Bit(FSGAMBits, extent); }
  int32_t FreeExtentCount() const { return FFreeExtents; }
  int32_t MixedExtentCount() const { return FMixedExtents; }
  int32_t ExtentCount() const { return FExtentCount; }
  const std::vector<int32_t>& PFSPageMap() const { return FPFSPageMap; }
  const std::vector<int32_t>& GAMPageMap() const { return FGAMPageMap; }
  const TFreeSpaceGeometry& Geometry() const { return FGeometry; }
  bool IsMapPage(int32_t page) const;

private:
  // One flag per PFS page and per GAM page: the map pages a request has changed.
  struct TDirty {
    std::vector<uint8_t> PFS;
    std::vector<uint8_t> GAM;
  };
  // Everything a failed growth must put back. A growth changes only the bits of extents
  // beyond the old last one and appends map pages, so the bitmaps are kept from the byte
  // that holds the first such bit on, with their lengths.
  struct TSnapshot {
    size_t PFSFrom, GAMFrom;  // the first byte kept of the PFS and of the GAM and SGAM bits
    std::vector<uint8_t> PFSTail, GAMTail, SGAMTail;
    size_t PFSBytes, GAMBytes, PFSMapSize, GAMMapSize;
    int32_t FreeExtents, MixedExtents, ExtentCount, PFSPageCount, GAMPageCount;
  };

  void CheckMapPageCounts() const;
  void LoadPFS();
  void LoadGAM();
  void CountExtents();
  void SavePFS(const std::vector<uint8_t>& dirty);
  void SaveGAM(const std::vector<uint8_t>& dirty);
  void SaveMaps(const TDirty& dirty);
  void WriteMaps(const TDirty& dirty);
  bool WriteMapsInRuns(const TDirty& dirty);
  void SaveMapPage(int32_t pageNo, uint8_t pageType, const std::vector<uint8_t>& bits,
                   int32_t offset, int32_t length, const char* failure);

  void TakeFromExtent(int32_t extent, int32_t count, std::vector<int32_t>& list, TDirty& dirty);
  void ScanExtents(int32_t from, int32_t count, std::vector<int32_t>& list, bool dedicated,
                   TDirty& dirty);
  bool ScanWorthStarting(bool dedicated) const;
  bool GrowAndTake(int32_t count, std::vector<int32_t>& list, bool dedicated, TDirty& dirty);
  int32_t AddExtents(int32_t missing, bool dedicated, TDirty& dirty);
  void MarkPagesPastTheExtentsFree();
  void AddPFSPage(TDirty& dirty);
  void AddGAMPage(int32_t extent, TDirty& dirty);
  int32_t ClassifyNewExtent(int32_t extent, bool dedicated);
  void ClassifyExtent(int32_t extent, TDirty& dirty);
  TSnapshot TakeSnapshot() const;
  void Restore(TSnapshot& snapshot);
  void GiveBack(const std::vector<int32_t>& list);

  int32_t FreePagesInExtent(int32_t extent) const;
  void SkipToFirstCandidate();
  // Each answers whether the bit changed.
  bool SetGAM(int32_t extent, bool value);
  bool SetSGAM(int32_t extent, bool value);
  static bool Bit(const std::vector<uint8_t>& bits, int64_t index);
  static void SetBit(std::vector<uint8_t>& bits, int64_t index, bool value);

  TPageFileManager& FPages;
  TFreeSpaceGeometry FGeometry;
  std::vector<uint8_t> FPFSBits;    // PFSPageCount * BP bytes; bit r: relative page r free
  std::vector<uint8_t> FGAMBits;    // GAMPageCount * BG bytes; bit j: extent j wholly free
  std::vector<uint8_t> FSGAMBits;   // GAMPageCount * BG bytes; bit j: extent j mixed
  std::vector<int32_t> FPFSPageMap; // page numbers of the PFS pages
  std::vector<int32_t> FGAMPageMap; // page numbers of the GAM pages (SGAM follows each)
  int32_t FFreeExtents = 0;         // set GAM bits among the extents
  int32_t FMixedExtents = 0;        // set SGAM bits among the extents
  int32_t FExtentCount = 0;
  int32_t FFirstCandidate = 0;      // no extent before it has its GAM or SGAM bit set
  int32_t FBatchDepth = 0;          // open batches; the pages they changed wait in FBatchDirty
  TDirty FBatchDirty;
  bool FHoldingFrees = false;
  std::vector<int32_t> FHeldFrees;  // pages FreePages was given while frees are held
  std::vector<uint8_t> FTakenWhileHolding;  // by relative page: 1 when taken since HoldFrees
};

// A batch of map page saves for a scope: Close writes them; a scope left by an exception
// writes them too, quietly, since the maps in memory changed all the same.
class TMapSaveBatch {
public:
  explicit TMapSaveBatch(TFreeSpaceManager& maps) : FMaps(maps) { FMaps.BeginBatch(); }
  ~TMapSaveBatch() {
    if (FOpen) try {
        FMaps.EndBatch();
      } catch (const std::exception&) {
        // already failing; the error that left the scope is the one reported
      }
  }
  TMapSaveBatch(const TMapSaveBatch&) = delete;
  TMapSaveBatch& operator=(const TMapSaveBatch&) = delete;
  void Close() {
    FOpen = false;
    FMaps.EndBatch();
  }

private:
  TFreeSpaceManager& FMaps;
  bool FOpen = true;
};

}  // namespace ferrox
