// File page maps: reading a file's chain of map pages, appending and removing data pages
// at the end, writing map pages, and the pages that cover a byte range.
#include "storage/container/user_file_page_map_manager.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "storage/container/cofra_settings.h"

namespace ferrox {

namespace {

int32_t CeilDiv(int64_t a, int64_t b) { return int32_t((a + b - 1) / b); }

}  // namespace

TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& pageFile,
                                                 TFreeSpaceManager& freeSpace)
    : FPages(pageFile),
      FFreeSpace(freeSpace),
      FPagesPerMapPage(pageFile.PageDataSize() / kMapPageEntrySize) {}

int64_t TUserFilePageMapManager::PageCountForSize(int64_t size) const {
  const int64_t d = FPages.PageDataSize();
  return size / d + (size % d != 0 ? 1 : 0);
}

// The cache is emptied only when a list must be read: a list that is cached stays the
// authority, since a file that has just grown holds more pages than its stored size names.
TUserFilePageMapManager::TFileMaps TUserFilePageMapManager::GetMaps(const TDirEntry& entry) {
  if (entry.FirstMapPageNo != -1 && FMapCache.Find(entry.FirstMapPageNo) &&
      FDataCache.Find(entry.FirstMapPageNo))
    return Lookup(entry);
  TrimCache();
  return Lookup(entry);
}

// An over-full cache is emptied only where no list of it is held.
void TUserFilePageMapManager::TrimCache() {
  if (FMapCache.Count() > kMaxCachedFiles || FDataCache.Count() > kMaxCachedFiles) {
    FMapCache.Clear();
    FDataCache.Clear();
  }
}

TUserFilePageMapManager::TFileMaps TUserFilePageMapManager::Lookup(const TDirEntry& entry) {
  if (entry.FirstMapPageNo == -1)
    throw Exception("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  std::vector<int32_t>* maps = FMapCache.Find(entry.FirstMapPageNo);
  std::vector<int32_t>* data = FDataCache.Find(entry.FirstMapPageNo);
  if (maps && data) return TFileMaps{maps, data};
  return ReadMaps(entry);
}

TUserFilePageMapManager::TFileMaps TUserFilePageMapManager::ReadMaps(const TDirEntry& entry) {
  // A file cannot have more data pages than the container has pages.
  if (entry.Size < 0 || PageCountForSize(entry.Size) > FPages.Header().PageCount)
    throw Exception("TUserFilePageMapManager.GetMaps - file size exceeds the container.");
  auto maps = std::make_unique<std::vector<int32_t>>();
  auto data = std::make_unique<std::vector<int32_t>>();
  const int64_t dataPages = PageCountForSize(entry.Size);
  if (dataPages == 0)
    maps->push_back(entry.FirstMapPageNo);
  else
    ReadMapChain(entry.FirstMapPageNo, dataPages, *maps, *data);
  TFileMaps result{FMapCache.Add(entry.FirstMapPageNo, std::move(maps)),
                   FDataCache.Add(entry.FirstMapPageNo, std::move(data))};
  return result;
}

void TUserFilePageMapManager::ReadMapChain(int32_t firstMapPage, int64_t dataPages,
                                           std::vector<int32_t>& maps, std::vector<int32_t>& data) {
  const int32_t mapPages = CeilDiv(dataPages, FPagesPerMapPage);
  const int32_t pageCount = FPages.Header().PageCount;
  std::unordered_set<int32_t> visited;
  TPageRecord record;
  FPages.InitPageRecord(record);
  int32_t pageNo = firstMapPage;
  for (int32_t i = 0; i < mapPages; ++i) {
    if (!visited.insert(pageNo).second)
      throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
    if (!FPages.ReadPage(record, pageNo, false, nullptr, -1))
      throw Exception("TUserFilePageMapManager.GetMaps - Error on reading map page.");
    maps.push_back(pageNo);
    for (int32_t k = 0; k < FPagesPerMapPage && int64_t(data.size()) < dataPages; ++k) {
      const int32_t dataPage = GetI32LE(record.Data.data() + k * kMapPageEntrySize);
      if (dataPage < 1 || dataPage >= pageCount)
        throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
      data.push_back(dataPage);
    }
    if (int64_t(data.size()) < dataPages && record.NextPage == -1)
      throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
    pageNo = record.NextPage;
  }
}

// New data pages are zeroed before any map names them, and the map pages are written from
// the last to the first, so that the chain on disk reaches the new pages only once all of
// them are in place. On a failed write everything taken is given back.
bool TUserFilePageMapManager::AppendPages(TDirEntry& entry, int32_t count, bool initialise) {
  if (count <= 0) throw Exception("TUserFilePageMapManager.AppendPages - PageCount <= 0.");
  TrimCache();
  TPendingGrowth growth;
  if (!TakeGrowth(entry, count, growth)) return NoSpace();
  if (initialise && !InitialiseDataPages(growth.NewData)) {
    AbandonGrowth(entry, growth);
    return false;
  }
  return CommitGrowth(entry, growth);
}

bool TUserFilePageMapManager::BeginGrowth(TDirEntry& entry, int64_t newSize,
                                          TPendingGrowth& growth) {
  growth = TPendingGrowth();
  if (newSize <= entry.Size) return true;
  const int64_t wanted = PageCountForSize(newSize);
  if (wanted > INT32_MAX) return NoSpace();
  TrimCache();
  if (entry.FirstMapPageNo == -1 && entry.Size > 0)
    throw Exception("TUserFilePageMapManager.SetFileSize - file has a size but no map page.");
  const int64_t have =
      entry.FirstMapPageNo == -1 ? 0 : int64_t(Lookup(entry).DataPages->size());
  if (wanted <= have) return true;
  return TakeGrowth(entry, int32_t(wanted - have), growth) || NoSpace();
}

// Takes the map pages and the count data pages of a growth and names them in the lists.
bool TUserFilePageMapManager::TakeGrowth(TDirEntry& entry, int32_t count, TPendingGrowth& growth) {
  growth.HadMap = entry.FirstMapPageNo != -1;
  if (!TakeMapPages(entry, count, growth.WriteFrom, growth.WriteCount, growth.NewMaps))
    return false;
  TFileMaps maps = Lookup(entry);
  const bool dedicated = int64_t(maps.DataPages->size()) + count > FPages.Header().ExtentPages;
  const int32_t hint = maps.DataPages->empty() ? 1 : maps.DataPages->back() + 1;
  if (!FFreeSpace.GetPages(count, hint, growth.NewData, dedicated)) {
    GiveBackMapPages(entry, growth.NewMaps, growth.HadMap);
    return false;
  }
  growth.OldDataCount = maps.DataPages->size();
  maps.DataPages->insert(maps.DataPages->end(), growth.NewData.begin(), growth.NewData.end());
  growth.Active = true;
  return true;
}

bool TUserFilePageMapManager::CommitGrowth(TDirEntry& entry, TPendingGrowth& growth) {
  if (!growth.Active) return true;
  TFileMaps maps = Lookup(entry);
  if (!WriteMapPages(growth.WriteFrom, growth.WriteCount, *maps.DataPages, *maps.MapPages)) {
    AbandonGrowth(entry, growth);
    return false;
  }
  growth.Active = false;
  return true;
}

void TUserFilePageMapManager::AbandonGrowth(TDirEntry& entry, TPendingGrowth& growth) {
  if (!growth.Active) return;
  Lookup(entry).DataPages->resize(growth.OldDataCount);
  FFreeSpace.FreePages(growth.NewData);
  GiveBackMapPages(entry, growth.NewMaps, growth.HadMap);
  growth.Active = false;
}

// Takes the map pages the grown file needs and tells which map pages are to be written:
// all of a new chain, or the former last page and the new ones.
bool TUserFilePageMapManager::TakeMapPages(TDirEntry& entry, int32_t count, int32_t& writeFrom,
                                           int32_t& writeCount, std::vector<int32_t>& taken) {
  if (entry.FirstMapPageNo == -1) {
    if (!FFreeSpace.GetPages(CeilDiv(count, FPagesPerMapPage), 1, taken, false)) return false;
    entry.FirstMapPageNo = taken.front();
    FMapCache.Add(entry.FirstMapPageNo, std::make_unique<std::vector<int32_t>>(taken));
    FDataCache.Add(entry.FirstMapPageNo, std::make_unique<std::vector<int32_t>>());
    writeFrom = 0;
    writeCount = int32_t(taken.size());
    return true;
  }
  TFileMaps maps = Lookup(entry);
  const int32_t mapCount = int32_t(maps.MapPages->size());
  const int32_t extra =
      CeilDiv(int64_t(maps.DataPages->size()) + count, FPagesPerMapPage) - mapCount;
  writeFrom = mapCount - 1;
  writeCount = 1;
  if (extra <= 0) return true;
  if (!FFreeSpace.GetPages(extra, maps.MapPages->back() + 1, taken, false)) return false;
  maps.MapPages->insert(maps.MapPages->end(), taken.begin(), taken.end());
  writeCount = extra + 1;
  return true;
}

// Map pages taken for an append that could not be completed: nothing refers to them, and a cached chain longer than the one on disk would be written wrongly later.
void TUserFilePageMapManager::GiveBackMapPages(TDirEntry& entry, const std::vector<int32_t>& taken,
                                               bool hadMap) {
  if (taken.empty()) return;
  if (!hadMap) {
    ForgetFile(entry.FirstMapPageNo);
    entry.FirstMapPageNo = -1;
  } else {
    std::vector<int32_t>& maps = *Lookup(entry).MapPages;
    maps.resize(maps.size() - taken.size());
  }
  FFreeSpace.FreePages(taken);
}

// Zero pages, not enciphered, written in runs of consecutive pages.
bool TUserFilePageMapManager::InitialiseDataPages(const std::vector<int32_t>& pages) {
  TPageRun run;
  const int32_t maxRun = FPages.MaxRunPages();
  for (size_t first = 0; first < pages.size();) {
    const size_t count = size_t(ConsecutiveRun(pages, first, maxRun));
    run.Reset(pages[first], int32_t(count), FPages.Header().PageSize);
    std::fill(run.Bytes.begin(), run.Bytes.end(), 0);
    for (int32_t i = 0; i < int32_t(count); ++i)
      TPageFileManager::SetRunHeader(run, i, -1, kPageTypeFileData, kEncryptionNone);
    if (FPages.WritePageRun(run, nullptr) < int32_t(count)) return PageFailed();
    first += count;
  }
  return true;
}

bool TUserFilePageMapManager::WriteMapPages(int32_t first, int32_t count,
                                            const std::vector<int32_t>& dataPages,
                                            const std::vector<int32_t>& mapPages) {
  TPageRecord& record = FMapRecord;
  if (record.Data.empty()) FPages.InitPageRecord(record);
  for (int32_t i = first + count - 1; i >= first; --i) {
    record.PageType = kPageTypeFileMap;
    record.EncryptionType = kEncryptionNone;
    record.ChecksumType = kChecksumXOR32;
    record.NextPage = size_t(i) + 1 < mapPages.size() ? mapPages[size_t(i) + 1] : -1;
    std::fill(record.Data.begin(), record.Data.end(), 0);
    const size_t begin = size_t(i) * size_t(FPagesPerMapPage);
    for (size_t k = 0; k < size_t(FPagesPerMapPage) && begin + k < dataPages.size(); ++k)
      PutI32LE(record.Data.data() + k * kMapPageEntrySize, dataPages[begin + k]);
    if (!FPages.WritePage(record, mapPages[size_t(i)], nullptr, -1)) return PageFailed();
  }
  return true;
}

// The new last map page is written before any page is freed: a failure leaves the file's
// pages where they were, at worst lost to the container, never handed out twice.
bool TUserFilePageMapManager::DeletePagesFromEOF(TDirEntry& entry, int32_t count) {
  if (entry.FirstMapPageNo == -1)
    throw Exception("TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
  TFileMaps maps = GetMaps(entry);
  const int32_t remaining = std::max<int32_t>(int32_t(maps.DataPages->size()) - count, 0);
  const int32_t mapsNeeded = CeilDiv(remaining, FPagesPerMapPage);
  std::vector<int32_t> freed(maps.MapPages->begin() + mapsNeeded, maps.MapPages->end());
  freed.insert(freed.end(), maps.DataPages->begin() + remaining, maps.DataPages->end());
  if (mapsNeeded == 0) {
    ForgetFile(entry.FirstMapPageNo);
    entry.FirstMapPageNo = -1;
  } else {
    const std::vector<int32_t> keptMaps(maps.MapPages->begin(), maps.MapPages->begin() + mapsNeeded);
    const std::vector<int32_t> keptData(maps.DataPages->begin(), maps.DataPages->begin() + remaining);
    if (!WriteMapPages(mapsNeeded - 1, 1, keptData, keptMaps)) return false;
    maps.MapPages->resize(size_t(mapsNeeded));
    maps.DataPages->resize(size_t(remaining));
  }
  FFreeSpace.FreePages(freed);
  return true;
}

bool TUserFilePageMapManager::GetFilePages(TDirEntry& entry, bool extend, std::vector<int32_t>& list,
                                           int64_t count, int64_t position) {
  list.clear();
  TrimCache();
  const int64_t end = position + count;
  if (extend && entry.Size < end && !SetFileSize(entry, true, end)) return false;
  if (entry.FirstMapPageNo == -1 || position < 0) return true;
  // No trim after growing: the caller has not yet written the new size, and a list read
  // back with the old one would hand out the new pages a second time.
  const std::vector<int32_t>& data = *Lookup(entry).DataPages;
  const int64_t d = FPages.PageDataSize();
  for (int64_t i = position / d; i <= end / d && i < int64_t(data.size()); ++i)
    list.push_back(data[size_t(i)]);
  return true;
}

bool TUserFilePageMapManager::SetFileSize(TDirEntry& entry, bool initialise, int64_t newSize) {
  if (newSize < 0) return false;
  const int64_t wanted = PageCountForSize(newSize);
  if (wanted > INT32_MAX) return NoSpace();
  if (entry.FirstMapPageNo == -1) {
    // Sizes are only ever given to files that have pages: this entry is damaged, and its
    // size must not decide how much is allocated.
    if (entry.Size > 0)
      throw Exception("TUserFilePageMapManager.SetFileSize - file has a size but no map page.");
    return newSize == 0 || AppendPages(entry, int32_t(wanted), initialise);
  }
  const int64_t have = int64_t(GetMaps(entry).DataPages->size());
  if (entry.Size < newSize && wanted > have) return AppendPages(entry, int32_t(wanted - have), initialise);
  return true;
}

// Stops at the first map page that fails to read, is met twice or names a page outside the
// container: what such a page names cannot be trusted to be this file's.
std::vector<int32_t> TUserFilePageMapManager::SoundPagesOf(const TDirEntry& entry) {
  ForgetFile(entry.FirstMapPageNo);
  const int32_t pageCount = FPages.Header().PageCount;
  const int64_t dataPages = std::min<int64_t>(PageCountForSize(std::max<int64_t>(entry.Size, 0)),
                                              pageCount);
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> sound;
  TPageRecord record;
  FPages.InitPageRecord(record);
  int64_t named = 0;
  for (int32_t pageNo = entry.FirstMapPageNo; pageNo != -1 && !seen.count(pageNo);
       pageNo = record.NextPage) {
    if (!FPages.ReadPage(record, pageNo, false, nullptr, -1)) break;
    std::vector<int32_t> data;
    for (int32_t k = 0; k < FPagesPerMapPage && named + int64_t(data.size()) < dataPages; ++k)
      data.push_back(GetI32LE(record.Data.data() + k * kMapPageEntrySize));
    if (std::any_of(data.begin(), data.end(), [&](int32_t p) { return p < 1 || p >= pageCount; }))
      break;
    seen.insert(pageNo);
    sound.push_back(pageNo);
    for (int32_t dataPage : data)
      if (seen.insert(dataPage).second) sound.push_back(dataPage);
    named += int64_t(data.size());
    if (named >= dataPages) break;
  }
  return sound;
}

void TUserFilePageMapManager::ForgetFile(int32_t firstMapPage) {
  if (FMapCache.Find(firstMapPage)) FMapCache.Delete(firstMapPage);
  if (FDataCache.Find(firstMapPage)) FDataCache.Delete(firstMapPage);
}

bool TUserFilePageMapManager::PageFailed() {
  FLastError = FPages.LastError();
  return false;
}

bool TUserFilePageMapManager::NoSpace() {
  FLastError = kErrNoSpace;
  return false;
}

}  // namespace ferrox
