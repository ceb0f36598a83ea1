// TDIRManager: the container's directory. It loads every entry from the chain of directory
// pages when the container opens, resolves paths, creates, changes and reuses entries,
// writes back the one page that holds a changed entry, and counts how often each is open.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/system/byte_buffer.h"
#include "storage/container/dir_array.h"
#include "storage/container/entry_clock.h"
#include "storage/container/free_space_manager.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {

// Uses the page layer and the free-space manager, which must outlive it. Paths are UTF-8
// with "\" or "/" between components; entries hold them as code-page bytes. A path with a
// character outside the code page or a component longer than 259 bytes names no entry:
// it is never found, created or renamed to.
class TDIRManager {
public:
  static constexpr int32_t kErrNoSpace = -17;

  // Loads the directory. Raises for a directory page that cannot be read and for a chain
  // or entries that cannot be right (a page met twice, a parent out of range, a cycle).
  TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);

  // The entry number used (a deleted one is reused first), or -1 with LastError -17.
  int32_t AddItem(const TDirEntry& entry);
  const TDirEntry& ReadEntry(int32_t entryNo) const { return FItems.ReadItem(entryNo); }
  void WriteItem(int32_t entryNo, const TDirEntry& entry);
  int32_t EntryCount() const { return FItems.Count(); }
  // Gives a directory without pages its first page, holding no entry. Raises when no page
  // can be had.
  void AddFirstPage();

  // -1 for the root, below -1 when not found.
  int32_t FindEntry(const std::string& path) const;
  int32_t CreateFileEntry(const std::string& path, std::string_view password,
                          const std::string& question, const std::string& answer);
  int32_t OpenEntry(const std::string& path, std::string_view password, TSecureString& key);
  // OpenEntry of the entry found or made already: -1 for a number outside, a deleted entry
  // (a deleted entry is in no folder) or a folder.
  int32_t OpenEntryNo(int32_t entryNo, std::string_view password, TSecureString& key);
  void CloseEntry(int32_t entryNo);
  int32_t OpenCount(int32_t entryNo) const;
  bool RenameEntry(const std::string& oldPath, const std::string& newPath);
  bool CheckEntryPassword(const std::string& path, std::string_view password) const;
  bool CreateDir(const std::string& path);
  bool ForceDirectories(const std::string& path);
  bool DirectoryExists(const std::string& path);

  int32_t FindFirst(const std::string& mask, int32_t attributes, TCofraSearchRec& rec);
  int32_t FindNext(TCofraSearchRec& rec) { return FItems.FindNext(rec); }
  void FindClose(TCofraSearchRec& rec) { FItems.FindClose(rec); }

  // Live children of a folder (-1 the root) and the full path of an entry ("\a\b", UTF-8).
  std::vector<int32_t> Children(int32_t folder) const { return FItems.Children(folder); }
  std::string EntryPath(int32_t entryNo) const;

  // Deferral, for a batch of the store: a changed directory page is only marked, and
  // EndDeferral writes the marked pages in chain order. An entry the disk already holds
  // that would come to name as its parent an entry the disk does not yet hold calls
  // checkpoint first (the store writes what it deferred), so that the directory on disk
  // never names a parent beyond its entry count.
  void BeginDeferral(std::function<void()> checkpoint);
  void EndDeferral();
  // The directory page that holds an entry, counted along the chain.
  int32_t PageIndexOf(int32_t entryNo) const { return entryNo / FEntriesPerPage; }

  // The time stamp of entries changed now (two-second steps, UTC FILETIME).
  int64_t Now() { return FClock.Now(); }

  const std::vector<int32_t>& DirPages() const { return FDirPages; }
  int32_t EntriesPerPage() const { return FEntriesPerPage; }
  int32_t LastError() const { return FLastError; }

private:
  void Load();
  void CheckParents() const;
  bool AddDirectoryPage();
  void WriteDirectoryPage(int32_t pageIndex, const char* saveFailure);
  bool HoldDirectoryPage(int32_t pageIndex);
  TPageRecord& LayOutDirectoryPage(int32_t pageIndex);
  void WriteOrMark(int32_t pageIndex, const char* saveFailure);
  int32_t LoadRun(int32_t pageNo, int32_t wanted, int32_t entries,
                  std::unordered_set<int32_t>& visited, std::vector<TDirEntry>& loaded);
  int32_t ResolveParent(std::string_view ansiPath, std::string& name) const;
  bool IsFolderOrRoot(int32_t entryNo) const;
  bool IsInside(int32_t entryNo, int32_t folder) const;
  TDirEntry NewEntry(const std::string& name, int32_t parent);

  TFreeSpaceManager& FFreeSpace;
  std::vector<int32_t> FDirPages;  // the directory pages in chain order
  std::vector<int32_t> FDirPageNext;         // each one's next field as on disk
  std::vector<uint8_t> FDirPageEncryption;   // each one's encryption type as on disk
  int32_t FEntriesPerPage;         // N = D div 512
  int32_t FPageBytes;              // N * 512: the data length of a directory page
  TPageFileManager& FPages;
  TDIRArray FItems;
  std::vector<int32_t> FOpenCounts;  // by entry number
  int32_t FLastError = 0;
  int32_t FCurrentFolder = -1;       // the root; it never changes
  TEntryClock FClock;                // the stamps of changed entries
  TPageRun FRun;                     // directory pages read at load
  TPageRecord FPageRecord;           // scratch page of directory page writes
  bool FDeferring = false;
  std::set<int32_t> FMarkedPages;    // indexes of changed pages while deferring
  int32_t FEntriesOnDisk = 0;        // entries the header on disk counts, while deferring
  std::function<void()> FCheckpoint; // writes what the store deferred
};

}  // namespace ferrox
