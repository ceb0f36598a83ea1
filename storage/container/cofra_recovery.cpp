// Salvaging a damaged container: the directory read page by page, paths made from the
// entries that read sound, the chains of map pages that no entry names, and each file read
// up to its first page that fails.
#include "storage/container/cofra_recovery.h"

#include <algorithm>
#include <unordered_set>

#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_store.h"
#include "storage/container/directory_page_check.h"
#include "storage/container/free_space_geometry.h"

namespace ferrox {

namespace {

std::string PageProblem(int32_t pageNo, int32_t code) {
  return "page " + std::to_string(pageNo) + ": " + CofraErrorText(code);
}

}  // namespace

TCofraRecovery::TCofraRecovery(const std::string& fileName, std::string_view password)
    : FPages(std::make_unique<TPageFileManager>(fileName, password, TPageFileManager::TSalvage{})) {
  if (FPages->Header().EncryptionType != kEncryptionNone && !FPages->PasswordAccepted())
    throw ECofraWrongPassword("the password does not open the container");
  FPages->InitPageRecord(FRecord);
}

std::vector<TRecoveredFile> TCofraRecovery::Files() {
  ReadDirectory();
  std::vector<TRecoveredFile> files;
  for (size_t n = 0; n < FEntries.size(); ++n) {
    const TDirEntry& entry = FEntries[n];
    if (!FEntryKnown[n] || entry.Deleted) continue;
    TRecoveredFile file;
    file.Path = PathOf(int32_t(n));
    file.IsFolder = entry.IsFolder;
    file.Size = entry.IsFolder ? 0 : entry.Size;
    file.FirstMapPage = entry.IsFolder ? -1 : entry.FirstMapPageNo;
    file.HasOwnPassword = entry.HasPassword;
    files.push_back(file);
  }
  if (!FDirectoryWhole) FindLostChains(files);
  return files;
}

// Entries of pages that cannot be read stay unknown; so do entries that a sound page holds
// but that are not well formed.
void TCofraRecovery::ReadDirectory() {
  const TContainerHeader& header = FPages->Header();
  const int32_t perPage = FPages->PageDataSize() / kDirEntry::kSize;
  const int64_t count = std::min<int64_t>(header.DirEntryCount, int64_t(header.DirPageCount) * perPage);
  FEntries.assign(size_t(count), TDirEntry());
  FEntryKnown.assign(size_t(count), false);
  FDirectoryWhole = count == header.DirEntryCount;
  std::unordered_set<int32_t> visited;
  int32_t pageNo = header.FirstDirPage;
  for (int32_t i = 0; i < header.DirPageCount; ++i) {
    if (pageNo < 1 || pageNo >= header.PageCount || visited.count(pageNo)) {
      FDirectoryWhole = false;
      // A link that was lost: the chain goes on at the one directory page nothing leads to.
      pageNo = (i == 0 || visited.count(pageNo)) ? -1 : UnlinkedDirectoryPage(visited);
      if (pageNo == -1) return;
    }
    visited.insert(pageNo);
    if (FPages->ReadPage(FRecord, pageNo, false, nullptr, perPage * kDirEntry::kSize)) {
      for (int32_t slot = 0; slot < perPage && int64_t(i) * perPage + slot < count; ++slot) {
        const uint8_t* bytes = FRecord.Data.data() + slot * kDirEntry::kSize;
        const size_t n = size_t(int64_t(i) * perPage + slot);
        FEntryKnown[n] = DirectoryEntryIsWellFormed(bytes, header);
        if (FEntryKnown[n]) FEntries[n].Decode(bytes);
        FDirectoryWhole = FDirectoryWhole && FEntryKnown[n];
      }
    } else {
      FDirectoryWhole = false;
      // The page header lies outside the checksum: its next field may still lead on.
      if (!FPages->ReadPage(FRecord, pageNo, true, nullptr, 0)) return;
    }
    pageNo = FRecord.NextPage;
  }
}

// The directory page, not among those visited, that no directory page leads to: the one
// that followed the page whose next field was lost. -1 unless there is exactly one.
int32_t TCofraRecovery::UnlinkedDirectoryPage(const std::unordered_set<int32_t>& visited) {
  const int32_t pageCount = FPages->Header().PageCount;
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> ledTo;
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    if (!FPages->ReadPage(FRecord, pageNo, true, nullptr, 0) ||
        FRecord.PageType != kPageTypeDirectory)
      continue;
    ledTo.insert(FRecord.NextPage);
    if (!visited.count(pageNo)) pages.push_back(pageNo);
  }
  int32_t found = -1;
  for (int32_t pageNo : pages) {
    if (ledTo.count(pageNo) || pageNo == FPages->Header().FirstDirPage) continue;
    if (found != -1) return -1;
    found = pageNo;
  }
  return found;
}

// The entry's path through its folders. Where the folder chain breaks (a folder unknown,
// deleted or looping), the part below the break goes to "lost/folder-N/", N the entry
// number of the missing folder, so that what was together stays together.
std::string TCofraRecovery::PathOf(int32_t entryNo) const {
  std::string path = AnsiToUtf8(FEntries[size_t(entryNo)].Name);
  int32_t parent = FEntries[size_t(entryNo)].ParentID;
  for (size_t steps = 0; parent != -1; ++steps) {
    const bool sound = parent >= 0 && size_t(parent) < FEntries.size() &&
                       FEntryKnown[size_t(parent)] && !FEntries[size_t(parent)].Deleted &&
                       FEntries[size_t(parent)].IsFolder && steps <= FEntries.size();
    if (!sound) return "lost/folder-" + std::to_string(parent) + "/" + path;
    path = AnsiToUtf8(FEntries[size_t(parent)].Name) + "/" + path;
    parent = FEntries[size_t(parent)].ParentID;
  }
  return path;
}

// Map pages that read sound and begin a chain (no other map page leads to them) that no
// known entry starts; a map page the PFS marks free is a deleted file's and is left out.
void TCofraRecovery::FindLostChains(std::vector<TRecoveredFile>& files) {
  const TContainerHeader& header = FPages->Header();
  const TFreeSpaceGeometry geometry(header);
  std::vector<uint8_t> pfs;
  std::vector<bool> pfsKnown;
  for (int32_t k = 0; k < header.PFSPageCount; ++k) {
    const bool sound = FPages->ReadPage(FRecord, geometry.PFSPageNo(k), false, nullptr, geometry.PFSBytes);
    pfs.insert(pfs.end(), FRecord.Data.begin(), FRecord.Data.begin() + geometry.PFSBytes);
    pfsKnown.push_back(sound);
  }
  auto markedFree = [&](int32_t pageNo) {
    const int64_t r = int64_t(pageNo) - geometry.FirstExtentPage;
    const int64_t k = r / (int64_t(geometry.PFSExtents) * geometry.ExtentPages);
    if (r < 0 || size_t(k) >= pfsKnown.size() || !pfsKnown[size_t(k)]) return false;
    return ((pfs[size_t(r / 8)] >> (r % 8)) & 1) != 0;
  };
  std::unordered_set<int32_t> named;
  for (size_t n = 0; n < FEntries.size(); ++n)
    if (FEntryKnown[n]) named.insert(FEntries[n].FirstMapPageNo);
  std::vector<int32_t> mapPages;
  std::unordered_set<int32_t> ledTo;
  for (int32_t pageNo = 1; pageNo < header.PageCount; ++pageNo) {
    if (!FPages->ReadPage(FRecord, pageNo, true, nullptr, 0) || FRecord.PageType != kPageTypeFileMap)
      continue;
    if (markedFree(pageNo) || !FPages->ReadPage(FRecord, pageNo, false, nullptr, -1)) continue;
    mapPages.push_back(pageNo);
    ledTo.insert(FRecord.NextPage);
  }
  for (int32_t pageNo : mapPages) {
    if (ledTo.count(pageNo) || named.count(pageNo)) continue;
    TRecoveredFile file;
    file.Path = "lost/map-" + std::to_string(pageNo);
    file.FirstMapPage = pageNo;
    file.Size = DataPagesOfChain(pageNo) * FPages->PageDataSize();
    files.push_back(file);
  }
}

// The data pages a chain names, counted up to the first entry that names no page.
int64_t TCofraRecovery::DataPagesOfChain(int32_t firstMapPage) {
  const int32_t perMap = FPages->PageDataSize() / kMapPageEntrySize;
  std::unordered_set<int32_t> visited;
  int64_t pages = 0;
  for (int32_t pageNo = firstMapPage; pageNo != -1 && visited.insert(pageNo).second;) {
    if (!FPages->ReadPage(FRecord, pageNo, false, nullptr, -1)) break;
    for (int32_t k = 0; k < perMap; ++k) {
      const int32_t dataPage = GetI32LE(FRecord.Data.data() + k * kMapPageEntrySize);
      if (dataPage < 1 || dataPage >= FPages->Header().PageCount) return pages;
      ++pages;
    }
    pageNo = FRecord.NextPage;
  }
  return pages;
}

std::string TCofraRecovery::Read(const TRecoveredFile& file,
                                 const std::function<void(const uint8_t*, size_t)>& sink) {
  if (file.IsFolder) return "";
  if (file.FirstMapPage == -1) return file.Size == 0 ? "" : "it has a size but no map page";
  if (file.HasOwnPassword) return "it has a password of its own";
  const int32_t d = FPages->PageDataSize();
  const int32_t perMap = d / kMapPageEntrySize;
  const int64_t needed = file.Size / d + (file.Size % d != 0 ? 1 : 0);
  TPageRecord data;
  FPages->InitPageRecord(data);
  std::unordered_set<int32_t> visited;
  int64_t index = 0;
  int64_t done = 0;
  for (int32_t pageNo = file.FirstMapPage; index < needed;) {
    if (pageNo < 1 || pageNo >= FPages->Header().PageCount || !visited.insert(pageNo).second)
      return "the map chain breaks at page " + std::to_string(pageNo);
    if (!FPages->ReadPage(FRecord, pageNo, false, nullptr, -1))
      return PageProblem(pageNo, FPages->LastError());
    std::vector<int32_t> listed;
    for (int32_t k = 0; k < perMap && index + int64_t(listed.size()) < needed; ++k)
      listed.push_back(GetI32LE(FRecord.Data.data() + k * kMapPageEntrySize));
    const int32_t next = FRecord.NextPage;
    for (int32_t dataPage : listed) {
      if (!FPages->ReadPage(data, dataPage, false, nullptr, d))
        return PageProblem(dataPage, FPages->LastError());
      const int64_t length = std::min<int64_t>(d, file.Size - done);
      sink(data.Data.data(), size_t(length));
      done += length;
      ++index;
    }
    if (index < needed && next == -1)
      return "the map chain ends at page " + std::to_string(pageNo) + " before the last data page";
    pageNo = next;
  }
  return "";
}

}  // namespace ferrox
