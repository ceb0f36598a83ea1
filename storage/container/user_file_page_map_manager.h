// TUserFilePageMapManager: for each file of the container, the list of its data pages in a
// chain of map pages that starts at the entry's first map page. It grows and shrinks files
// page by page, answers which pages cover a byte range, and caches recently used lists.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/container/dir_entry.h"
#include "storage/container/free_space_manager.h"
#include "storage/container/page_file_manager.h"
#include "storage/container/sorted_ptr_array.h"

namespace ferrox {

// Uses the page layer and the free-space manager, which must outlive it. The cached lists
// stay right because every change to a file's pages goes through this object. Functions
// that take an entry may change its FirstMapPageNo, never its size: the caller sets the
// size and writes the entry back.
class TUserFilePageMapManager {
public:
  static constexpr int32_t kErrNoSpace = -17;
  static constexpr int32_t kMaxCachedFiles = 100;

  struct TFileMaps {
    std::vector<int32_t>* MapPages;   // the chain, from FirstMapPageNo
    std::vector<int32_t>* DataPages;  // the file's data pages in file order
  };

  // A growth taken in memory whose map pages are not yet written: the data pages can then
  // be written first, so that no map on disk ever names a page before it holds its bytes.
  struct TPendingGrowth {
    bool Active = false;           // pages were taken
    bool HadMap = false;           // the file had a map before
    size_t OldDataCount = 0;       // data pages before the growth
    int32_t WriteFrom = 0;         // the map pages to write: from this index ...
    int32_t WriteCount = 0;        // ... this many
    std::vector<int32_t> NewMaps;  // map pages taken
    std::vector<int32_t> NewData;  // data pages taken, in file order
  };

  TUserFilePageMapManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);

  int64_t PageCountForSize(int64_t size) const;
  int32_t PagesPerMapPage() const { return FPagesPerMapPage; }

  // The lists of a file with a map, read once and then served from the cache. Raises for
  // a chain that is broken, loops, or names pages outside the container; for a map page
  // that cannot be read, the page layer's LastError and LastErrorPage name it.
  TFileMaps GetMaps(const TDirEntry& entry);
  // False with LastError -17 when no pages could be had, or with the page layer's code when
  // a new page could not be written; the file's pages are then as they were.
  bool AppendPages(TDirEntry& entry, int32_t count, bool initialise);
  // Cuts count data pages off the end. The caller writes the entry with its smaller size
  // first, so that a failure here only loses pages; false with the page layer's code when
  // the new last map page could not be written (then nothing is freed).
  bool DeletePagesFromEOF(TDirEntry& entry, int32_t count);
  // Takes the data (and map) pages that make the file cover newSize, naming them in the
  // cached lists only; nothing is written. Nothing to take leaves growth inactive. False
  // with LastError -17 when the pages cannot be had (nothing taken).
  bool BeginGrowth(TDirEntry& entry, int64_t newSize, TPendingGrowth& growth);
  // Writes the map pages of the growth; false with the page layer's code when one fails,
  // and then the growth is given back as by AbandonGrowth.
  bool CommitGrowth(TDirEntry& entry, TPendingGrowth& growth);
  // Gives every page of the growth back and the lists their former length.
  void AbandonGrowth(TDirEntry& entry, TPendingGrowth& growth);
  // The data pages of a file with a map, as cached; no trim, so a pending growth stays.
  const std::vector<int32_t>& DataPagesOf(const TDirEntry& entry) { return *Lookup(entry).DataPages; }
  // False with the page layer's code in LastError when a page could not be written.
  bool WriteMapPages(int32_t first, int32_t count, const std::vector<int32_t>& dataPages,
                     const std::vector<int32_t>& mapPages);
  // The data pages covering count bytes from position; with extend the file first grows
  // to cover them (new pages written as zeros), false as AppendPages when it cannot.
  bool GetFilePages(TDirEntry& entry, bool extend, std::vector<int32_t>& list, int64_t count,
                    int64_t position);
  // Grows the file's pages to cover newSize; a smaller size changes nothing here (see
  // DeletePagesFromEOF).
  bool SetFileSize(TDirEntry& entry, bool initialise, int64_t newSize);
  // For a file whose chain GetMaps refuses: the map pages that read back sound, up to the
  // first that does not, and the data pages they name, each once. Its cached lists go.
  std::vector<int32_t> SoundPagesOf(const TDirEntry& entry);

  int32_t LastError() const { return FLastError; }

private:
  void TrimCache();
  TFileMaps Lookup(const TDirEntry& entry);
  TFileMaps ReadMaps(const TDirEntry& entry);
  void ReadMapChain(int32_t firstMapPage, int64_t dataPages, std::vector<int32_t>& maps,
                    std::vector<int32_t>& data);
  bool TakeGrowth(TDirEntry& entry, int32_t count, TPendingGrowth& growth);
  bool TakeMapPages(TDirEntry& entry, int32_t count, int32_t& writeFrom, int32_t& writeCount,
                    std::vector<int32_t>& taken);
  void GiveBackMapPages(TDirEntry& entry, const std::vector<int32_t>& taken, bool hadMap);
  bool InitialiseDataPages(const std::vector<int32_t>& pages);
  void ForgetFile(int32_t firstMapPage);
  bool PageFailed();
  bool NoSpace();

  TPageFileManager& FPages;
  int32_t FLastError = 0;
  TFreeSpaceManager& FFreeSpace;
  TSortedPtrArray<std::vector<int32_t>> FMapCache;   // map pages by FirstMapPageNo
  TSortedPtrArray<std::vector<int32_t>> FDataCache;  // data pages by FirstMapPageNo
  int32_t FPagesPerMapPage;                          // M = D div 4
  TPageRecord FMapRecord;                            // scratch page of map page writes
};

}  // namespace ferrox
