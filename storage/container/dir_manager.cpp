// The directory: loading the chain of directory pages, adding and rewriting entries,
// resolving and making paths, renaming, per-file passwords and searches.
#include "storage/container/dir_manager.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_settings.h"

namespace ferrox {

namespace {

bool IsRootPath(std::string_view path) { return path == "\\" || path == "/"; }

// A name that could never be found again as a path component.
bool IsUnusableName(std::string_view name) { return name.empty() || name == ".."; }

// The path in the code page, or false when one of its characters has no place there or
// a component is longer than an entry holds: either would make it another entry's name.
bool ToEntryPath(std::string_view path, std::string& ansiPath) {
  bool replaced = false;
  ansiPath = Utf8ToAnsi(path, &replaced);
  if (replaced) return false;
  size_t begin = 0;
  while (begin <= ansiPath.size()) {
    size_t end = ansiPath.find_first_of("\\/", begin);
    if (end == std::string::npos) end = ansiPath.size();
    if (end - begin > size_t(kDirEntry::kMaxNameLength)) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace

TDIRManager::TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace)
    : FFreeSpace(freeSpace),
      FEntriesPerPage(pageFile.PageDataSize() / kDirEntry::kSize),
      FPageBytes(FEntriesPerPage * kDirEntry::kSize),
      FPages(pageFile) {
  Load();
}

void TDIRManager::Load() {
  const TContainerHeader& header = FPages.Header();
  const int32_t pages = header.DirPageCount;
  const int32_t entries = header.DirEntryCount;
  if (pages > header.PageCount || int64_t(entries) > int64_t(pages) * FEntriesPerPage)
    throw Exception("TDIRManager.Load - directory counts exceed the container, entries = " +
                    std::to_string(entries));
  FItems.SetSize(entries);
  std::vector<TDirEntry> loaded;
  loaded.reserve(size_t(entries));
  std::unordered_set<int32_t> visited;
  int32_t pageNo = header.FirstDirPage;
  // A run doubles while the chain goes through it whole and on to the page after it, and
  // starts again at one page where the chain leaves it: pages read and not used stay fewer
  // than those used, and a chain spread among file pages is read a page at a time.
  int32_t runLength = 1;
  while (int32_t(FDirPages.size()) < pages) {
    const int32_t wanted = std::min(pages - int32_t(FDirPages.size()), runLength);
    const size_t before = FDirPages.size();
    pageNo = LoadRun(pageNo, wanted, entries, visited, loaded);
    const bool followed = int32_t(FDirPages.size() - before) == wanted && pageNo == FDirPages.back() + 1;
    runLength = followed ? std::min(runLength * 2, FPages.MaxRunPages()) : 1;
  }
  FItems.AddLoaded(std::move(loaded));
  FOpenCounts.assign(size_t(FItems.Count()), 0);
  CheckParents();
}

// Directory pages are often taken one after the other, so the chain runs through
// consecutive pages: wanted pages from pageNo are read in one transfer, and the chain is
// followed through them for as long as it stays in the run. Answers the next page of the
// chain. A page of the run that could not be read counts only when the chain reaches it;
// it is then read alone, and refused with the message of its failure.
int32_t TDIRManager::LoadRun(int32_t pageNo, int32_t wanted, int32_t entries,
                             std::unordered_set<int32_t>& visited, std::vector<TDirEntry>& loaded) {
  const int32_t sound = FPages.ReadPageRun(FRun, pageNo, wanted, false, nullptr, FPageBytes);
  if (sound == 0)
    throw Exception("TDIRManager.Load - can not load page, pageNo = " + std::to_string(pageNo));
  for (int32_t k = 0; k < sound; ++k) {
    if (!visited.insert(pageNo).second)
      throw Exception("TDIRManager.Load - directory chain meets a page twice, pageNo = " +
                      std::to_string(pageNo));
    for (int32_t slot = 0; slot < FEntriesPerPage && int32_t(loaded.size()) < entries; ++slot) {
      loaded.emplace_back();
      loaded.back().Decode(FRun.Data(k) + slot * kDirEntry::kSize);
    }
    const int32_t next = GetI32LE(FRun.Page(k) + kPageHeader::kNextPage);
    FDirPages.push_back(pageNo);
    FDirPageNext.push_back(next);
    FDirPageEncryption.push_back(GetU8(FRun.Page(k) + kPageHeader::kEncryptionType));
    if (int32_t(FDirPages.size()) == int32_t(FPages.Header().DirPageCount) || next != pageNo + 1)
      return next;
    pageNo = next;
  }
  return pageNo;
}

// Every live entry must lead to the root or to a deleted entry (an orphan, never listed);
// a parent out of range or a cycle would make paths endless.
void TDIRManager::CheckParents() const {
  enum : uint8_t { kUnknown, kVisiting, kReachesRoot };
  std::vector<uint8_t> state(size_t(FItems.Count()), kUnknown);
  std::vector<int32_t> chain;
  for (int32_t start = 0; start < FItems.Count(); ++start) {
    chain.clear();
    int32_t current = start;
    while (current >= 0 && state[size_t(current)] == kUnknown) {
      if (FItems.ReadItem(current).Deleted) break;  // an orphan's chain ends here
      state[size_t(current)] = kVisiting;
      chain.push_back(current);
      const int32_t parent = FItems.ReadItem(current).ParentID;
      if (parent < -1 || parent >= FItems.Count())
        throw Exception("TDIRManager.Load - invalid parent of entry " + std::to_string(current));
      current = parent;
    }
    if (current >= 0 && state[size_t(current)] == kVisiting)
      throw Exception("TDIRManager.Load - folder cycle at entry " + std::to_string(current));
    for (int32_t item : chain) state[size_t(item)] = kReachesRoot;
  }
}

int32_t TDIRManager::AddItem(const TDirEntry& entry) {
  const int32_t reused = FItems.FirstDeleted();
  if (reused >= 0) {
    WriteItem(reused, entry);
    return reused;
  }
  const bool pagesFull = int64_t(FDirPages.size()) * FEntriesPerPage == FItems.Count();
  if (pagesFull && !AddDirectoryPage()) {
    FLastError = kErrNoSpace;
    return -1;
  }
  const int32_t entryNo = FItems.Count();
  ++FPages.Header().DirEntryCount;
  FItems.Add(entry);
  FOpenCounts.push_back(0);
  WriteOrMark(entryNo / FEntriesPerPage, "TDIRManager.AddItem - can not save page, pageNo = ");
  FPages.SaveHeader();
  return entryNo;
}

void TDIRManager::AddFirstPage() {
  if (!FDirPages.empty()) return;
  if (!AddDirectoryPage())
    throw Exception("TDIRManager.AddFirstPage - no page for the first directory page");
  WriteDirectoryPage(0, "TDIRManager.AddItem - can not save page, pageNo = ");
  FPages.SaveHeader();
}

bool TDIRManager::AddDirectoryPage() {
  const int32_t hint = FDirPages.empty() ? FPages.Header().FirstExtentPage : FDirPages.back();
  // Beyond one extent's worth of pages the directory keeps to extents of its own; the
  // container's own extent size decides, whatever geometry a caller had in mind.
  const bool dedicated = int32_t(FDirPages.size()) > FPages.Header().ExtentPages;
  std::vector<int32_t> list;
  if (!FFreeSpace.GetPages(1, hint, list, dedicated)) return false;
  const int32_t newPage = list.front();
  if (FDirPages.empty()) {
    FPages.Header().FirstDirPage = newPage;
  } else if (FDeferring) {
    // The page left behind is whole for now. One new to the disk goes among the pages the
    // batch holds, out in the runs of the pages about it; any other waits for the end.
    FDirPageNext.back() = newPage;
    const int32_t last = int32_t(FDirPages.size()) - 1;
    if (HoldDirectoryPage(last))
      FMarkedPages.erase(last);
    else
      FMarkedPages.insert(last);
  } else {
    TPageRecord last;
    const int32_t lastPage = FDirPages.back();
    if (!FPages.ReadPage(last, lastPage, false, nullptr, 0))
      throw Exception("TDIRManager.AddItem - can not load last page, pageNo = " +
                      std::to_string(lastPage));
    last.NextPage = newPage;
    if (!FPages.WritePage(last, lastPage, nullptr, 0))
      throw Exception("TDIRManager.AddItem - can not save last page, pageNo = " +
                      std::to_string(lastPage));
    FDirPageNext.back() = newPage;
  }
  FDirPages.push_back(newPage);
  FDirPageNext.push_back(-1);
  FDirPageEncryption.push_back(FPages.Header().EncryptionType);
  ++FPages.Header().DirPageCount;
  return true;
}

// An entry whose page cannot be written keeps its former state in memory too, so that the
// directory in use never disagrees with the one on disk.
void TDIRManager::WriteItem(int32_t entryNo, const TDirEntry& entry) {
  if (FDeferring && FCheckpoint && entryNo < FEntriesOnDisk && !entry.Deleted &&
      entry.ParentID >= FEntriesOnDisk)
    FCheckpoint();
  if (FDeferring) {
    FItems.UpdateItem(entryNo, entry);
    FMarkedPages.insert(entryNo / FEntriesPerPage);
    if (entry.Deleted) FOpenCounts[size_t(entryNo)] = 0;
    return;
  }
  const TDirEntry previous = FItems.ReadItem(entryNo);
  FItems.UpdateItem(entryNo, entry);
  try {
    WriteDirectoryPage(entryNo / FEntriesPerPage,
                       "TDIRManager.WriteItem - can not save page, pageNo = ");
  } catch (const Exception&) {
    FItems.UpdateItem(entryNo, previous);
    throw;
  }
  if (entry.Deleted) FOpenCounts[size_t(entryNo)] = 0;
}

void TDIRManager::WriteOrMark(int32_t pageIndex, const char* saveFailure) {
  if (FDeferring)
    FMarkedPages.insert(pageIndex);
  else
    WriteDirectoryPage(pageIndex, saveFailure);
}

void TDIRManager::BeginDeferral(std::function<void()> checkpoint) {
  FDeferring = true;
  FCheckpoint = std::move(checkpoint);
  FEntriesOnDisk = FItems.Count();
}

// Pages are written in chain order: the directory on disk reaches a new page only once the
// header counts it, and that is written after all of them.
void TDIRManager::EndDeferral() {
  if (!FDeferring) return;
  FDeferring = false;
  FCheckpoint = nullptr;
  std::set<int32_t> marked;
  marked.swap(FMarkedPages);
  for (int32_t pageIndex : marked)
    WriteDirectoryPage(pageIndex, "TDIRManager.WriteItem - can not save page, pageNo = ");
}

// Writes the N entries of one directory page with the next field and the encryption type
// it has on disk (kept since the page was loaded or made), so no header is read first; a
// new page takes the container's encryption type.
void TDIRManager::WriteDirectoryPage(int32_t pageIndex, const char* saveFailure) {
  TPageRecord& record = LayOutDirectoryPage(pageIndex);
  const int32_t pageNo = FDirPages[size_t(pageIndex)];
  if (!FPages.WritePage(record, pageNo, nullptr, FPageBytes))
    throw Exception(saveFailure + std::to_string(pageNo));
}

bool TDIRManager::HoldDirectoryPage(int32_t pageIndex) {
  TPageRecord& record = LayOutDirectoryPage(pageIndex);
  return FPages.HoldNewPage(record, FDirPages[size_t(pageIndex)], nullptr, FPageBytes);
}

// The scratch record with the page's N entries (zeros after the last entry of the
// directory), its next field and its encryption type.
TPageRecord& TDIRManager::LayOutDirectoryPage(int32_t pageIndex) {
  TPageRecord& record = FPageRecord;
  if (record.Data.empty()) FPages.InitPageRecord(record);
  record.NextPage = FDirPageNext[size_t(pageIndex)];
  record.EncryptionType = FDirPageEncryption[size_t(pageIndex)];
  record.PageType = kPageTypeDirectory;
  record.ChecksumType = CofraPageChecksumType();
  const int32_t first = pageIndex * FEntriesPerPage;
  const int32_t present = std::clamp(FItems.Count() - first, 0, FEntriesPerPage);
  for (int32_t slot = 0; slot < present; ++slot)
    FItems.ReadItem(first + slot).Encode(record.Data.data() + slot * kDirEntry::kSize);
  std::memset(record.Data.data() + present * kDirEntry::kSize, 0,
              size_t(FEntriesPerPage - present) * kDirEntry::kSize);
  return record;
}

int32_t TDIRManager::FindEntry(const std::string& path) const {
  std::string ansiPath;
  if (!ToEntryPath(path, ansiPath)) return -2;
  return FItems.FindPath(ansiPath, FCurrentFolder);
}

// The folder that holds the last component of path (the current folder when there is no
// separator), or below -1; name receives the last component.
int32_t TDIRManager::ResolveParent(std::string_view ansiPath, std::string& name) const {
  const size_t cut = ansiPath.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    name = std::string(ansiPath.substr(0, kDirEntry::kMaxNameLength));
    return FCurrentFolder;
  }
  name = std::string(ansiPath.substr(cut + 1).substr(0, kDirEntry::kMaxNameLength));
  const std::string_view folder = ansiPath.substr(0, cut);
  return folder.empty() ? -1 : FItems.FindPath(folder, FCurrentFolder);
}

bool TDIRManager::IsFolderOrRoot(int32_t entryNo) const {
  return entryNo == -1 || (entryNo >= 0 && FItems.ReadItem(entryNo).IsFolder);
}

TDirEntry TDIRManager::NewEntry(const std::string& name, int32_t parent) {
  TDirEntry entry;
  entry.Name = name;
  entry.ParentID = parent;
  const int64_t now = FClock.Now();
  entry.CreationTime = now;
  entry.LastWriteTime = now;
  entry.LastAccessTime = now;
  return entry;
}

int32_t TDIRManager::CreateFileEntry(const std::string& path, std::string_view password,
                                     const std::string& question, const std::string& answer) {
  FLastError = 0;
  std::string ansiPath;
  if (!ToEntryPath(path, ansiPath) || IsRootPath(ansiPath)) return -1;
  std::string name;
  const int32_t parent = ResolveParent(ansiPath, name);
  if (!IsFolderOrRoot(parent) || IsUnusableName(name)) return -1;
  TDirEntry entry = NewEntry(name, parent);
  if (!password.empty()) {
    entry.HasPassword = true;
    entry.PasswordRecord = BuildPasswordRecord(password, question, answer);
  }
  return AddItem(entry);
}

int32_t TDIRManager::OpenEntry(const std::string& path, std::string_view password,
                               TSecureString& key) {
  return OpenEntryNo(FindEntry(path), password, key);
}

int32_t TDIRManager::OpenEntryNo(int32_t entryNo, std::string_view password, TSecureString& key) {
  if (entryNo < 0 || entryNo >= FItems.Count()) return -1;
  const TDirEntry& current = FItems.ReadItem(entryNo);
  if (current.IsFolder || current.Deleted) return -1;
  ++FOpenCounts[size_t(entryNo)];
  key.Clear();
  if (current.HasPassword) CheckPasswordRecord(current.PasswordRecord, password, key);
  // An entry opened in the second it was stamped (a file just made) is not rewritten.
  const int64_t now = FClock.Now();
  if (!FPages.ReadOnly() && current.LastAccessTime != now) {
    TDirEntry entry = current;
    entry.LastAccessTime = now;
    WriteItem(entryNo, entry);
  }
  return entryNo;
}

void TDIRManager::CloseEntry(int32_t entryNo) {
  if (entryNo >= 0 && entryNo < FItems.Count() && FOpenCounts[size_t(entryNo)] > 0)
    --FOpenCounts[size_t(entryNo)];
}

int32_t TDIRManager::OpenCount(int32_t entryNo) const {
  if (entryNo < 0 || entryNo >= FItems.Count()) return -1;
  return FOpenCounts[size_t(entryNo)];
}

bool TDIRManager::CheckEntryPassword(const std::string& path, std::string_view password) const {
  const int32_t entryNo = FindEntry(path);
  if (entryNo < 0) return false;
  const TDirEntry& entry = FItems.ReadItem(entryNo);
  if (!entry.HasPassword) return true;
  TSecureString key;
  return CheckPasswordRecord(entry.PasswordRecord, password, key);
}

bool TDIRManager::RenameEntry(const std::string& oldPath, const std::string& newPath) {
  std::string ansiOld;
  std::string ansiNew;
  if (!ToEntryPath(oldPath, ansiOld) || !ToEntryPath(newPath, ansiNew)) return false;
  if (FindEntry(newPath) >= 0 && AnsiLowerCase(ansiOld) != AnsiLowerCase(ansiNew)) return false;
  const int32_t entryNo = FindEntry(oldPath);
  if (entryNo < 0 || FOpenCounts[size_t(entryNo)] > 0) return false;
  std::string name;
  int32_t parent = ResolveParent(ansiNew, name);
  if (parent < -1) {
    const size_t cut = ansiNew.find_last_of("\\/");
    if (!ForceDirectories(AnsiToUtf8(ansiNew.substr(0, cut)))) return false;
    parent = ResolveParent(ansiNew, name);
  }
  // A folder moved into itself would leave its subtree unreachable.
  if (!IsFolderOrRoot(parent) || IsUnusableName(name) || IsInside(parent, entryNo)) return false;
  TDirEntry entry = FItems.ReadItem(entryNo);
  entry.ParentID = parent;
  entry.Name = name;
  entry.Deleted = false;
  const int64_t now = FClock.Now();
  entry.LastWriteTime = now;
  entry.LastAccessTime = now;
  WriteItem(entryNo, entry);
  return true;
}

// Whether entryNo is folder or lies below it.
bool TDIRManager::IsInside(int32_t entryNo, int32_t folder) const {
  for (int32_t steps = 0; entryNo >= 0 && steps <= FItems.Count(); ++steps) {
    if (entryNo == folder) return true;
    entryNo = FItems.ReadItem(entryNo).ParentID;
  }
  return false;
}

bool TDIRManager::CreateDir(const std::string& path) {
  std::string ansiPath;
  if (!ToEntryPath(path, ansiPath) || IsRootPath(ansiPath) || DirectoryExists(path)) return false;
  std::string name;
  const int32_t parent = ResolveParent(ansiPath, name);
  if (!IsFolderOrRoot(parent) || IsUnusableName(name)) return false;
  TDirEntry entry = NewEntry(name, parent);
  entry.Attributes = kAttrDirectory;
  entry.IsFolder = true;
  return AddItem(entry) >= 0;
}

// Component by component from the start, so that a long path needs no deep recursion.
bool TDIRManager::ForceDirectories(const std::string& path) {
  std::string ansiPath;
  if (!ToEntryPath(path, ansiPath)) return false;
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut == 0) return DirectoryExists(path) || CreateDir(path);
  std::string prefix;
  size_t begin = 0;
  if (path[0] == '\\' || path[0] == '/') {
    prefix = path.substr(0, 1);
    begin = 1;
  }
  while (begin <= path.size()) {
    size_t end = path.find_first_of("\\/", begin);
    if (end == std::string::npos) end = path.size();
    prefix += path.substr(begin, end - begin);
    const bool last = end == path.size();
    if (!DirectoryExists(prefix) && !CreateDir(prefix)) {
      if (last) return false;
      throw Exception("TDIRManager.ForceDirectories - ForceDirectories error!");
    }
    if (last) return true;
    prefix += '\\';
    begin = end + 1;
  }
  return true;
}

// The path is resolved as a name, not matched as a mask: "o*" is the folder of that name,
// whatever else it would match. A file of that name counts too.
bool TDIRManager::DirectoryExists(const std::string& path) {
  if (IsRootPath(path) || path == ".") return true;
  return FindEntry(path) >= 0;
}

// A mask that no entry's name could hold matches nothing.
int32_t TDIRManager::FindFirst(const std::string& mask, int32_t attributes, TCofraSearchRec& rec) {
  std::string ansiMask;
  if (!ToEntryPath(mask, ansiMask)) {
    rec.FindHandle = -1;
    return kFindNoMore;
  }
  return FItems.FindFirst(ansiMask, attributes, FCurrentFolder, rec);
}

std::string TDIRManager::EntryPath(int32_t entryNo) const {
  std::string path;
  for (int32_t steps = 0; entryNo >= 0 && steps <= FItems.Count(); ++steps) {
    const TDirEntry& entry = FItems.ReadItem(entryNo);
    path = "\\" + entry.Name + path;
    entryNo = entry.ParentID;
  }
  return AnsiToUtf8(path);
}

}  // namespace ferrox
