// The container file system: assembling the layers, and the file operations by handle.
#include "storage/container/cofra_store.h"

#include <algorithm>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/ui/user_interface.h"
#include "storage/container/cofra_settings.h"

namespace ferrox {

std::string CofraErrorText(int32_t code) {
  switch (code) {
    case 0: return "no error";
    case kCofraNotFound: return "not found";
    case kCofraNoHandle: return "no such handle";
    case kErrReadPageHeader: return "page header could not be read";
    case kErrWritePageHeader: return "page header could not be written";
    case kErrReadPageData: return "page data could not be read";
    case kErrWritePageData: return "page data could not be written";
    case kErrPageChecksum: return "page checksum mismatch";
    case kErrDecipherPage: return "page could not be deciphered";
    case kErrEncipherPage: return "page could not be enciphered";
    case kErrPageEncryption: return "page is not enciphered as its file demands";
    case kErrPageType: return "page is of no known type (zeroed, or never written)";
    case kCofraFileIsOpen: return "file is open";
    case kCofraNoSpace: return "no space left in the container";
    case kCofraNotWritable: return "file is open for reading only";
    default: return "error " + std::to_string(code);
  }
}

TCofraStore::TCofraStore(const std::string& fileName, int64_t partSize, int32_t extentPages,
                         int32_t pageSize, uint8_t reservedHeaderByte,
                         const std::string& hintQuestion, const std::string& hintAnswer,
                         const std::string& password, bool inMemory, uint16_t openMode)
    : FPassword(password), FFileName(fileName), FOpenMode(openMode), FInMemory(inMemory) {
  // An in-memory container of an existing file loads that file instead of replacing it.
  if (FInMemory && FOpenMode == kCofraCreateMode && ::ferrox::FileExists(fileName))
    FOpenMode = kCofraOpenReadWrite;
  // The page file checks the password once, with its delay; an unencrypted container
  // accepts any password.
  FPageFile = std::make_unique<TPageFileManager>(fileName, partSize, extentPages, pageSize,
                                                 FInMemory, hintQuestion, hintAnswer, password,
                                                 FOpenMode);
  FPageFile->GrowInCacheBlocks();
  if (FOpenMode != kCofraCreateMode && IsEncrypted() && !FPageFile->PasswordAccepted())
    throw ECofraWrongPassword("TCofraStore.Create - invalid password specified, file name = " +
                              AnsiQuotedStr(fileName, '"'));
  if (FOpenMode == kCofraCreateMode) {
    FPageFile->Header().ReservedByte = reservedHeaderByte;
    FPageFile->SaveHeader();
  }
  FFreeSpace = std::make_unique<TFreeSpaceManager>(*FPageFile);
  FDirectory = std::make_unique<TDIRManager>(*FPageFile, *FFreeSpace);
  // An encrypted container gets its first directory page at once, empty, so that every
  // later open can prove its key against it.
  if (FOpenMode == kCofraCreateMode && IsEncrypted()) FDirectory->AddFirstPage();
  FPageMaps = std::make_unique<TUserFilePageMapManager>(*FPageFile, *FFreeSpace);
  FReadOnly = FPageFile->ReadOnly();
  FExclusive = FPageFile->Exclusive();
  if (!IsEncrypted()) FPassword.Clear();
  FPageFile->InitPageRecord(FPage);
}

TCofraStore::~TCofraStore() {
  FHandles.Clear();
  try {
    if (FBatchDepth > 0) {
      FBatchDepth = 1;
      EndBatch();
    }
    Flush();
  } catch (const std::exception&) {
    // Nothing can be reported from here; the part files are closed below all the same.
  }
  FPageMaps.reset();
  FDirectory.reset();
  FFreeSpace.reset();
  FPageFile.reset();
}

bool TCofraStore::IsEncrypted() const { return FPageFile->Header().EncryptionType != 0; }

void TCofraStore::BeginBatch() {
  if (FBatchDepth++ > 0) return;
  FFreeSpace->BeginBatch();
  StartDeferral();
}

void TCofraStore::EndBatch() {
  if (FBatchDepth == 0 || --FBatchDepth > 0) return;
  WriteDeferred();
  FFreeSpace->EndBatch();
}

void TCofraStore::StartDeferral() {
  FFreeSpace->HoldFrees();
  FPageFile->BeginDeferral();
  FDirectory->BeginDeferral([this] { Checkpoint(); });
}

// The order keeps the disk readable at every step: file data and map pages (nothing on
// disk reaches them yet); the free-space maps that mark them used; the stream's size and
// the header but for its directory fields; the directory pages; the whole header; and
// last the pages freed in the batch. Should a write fail, nothing more is written.
void TCofraStore::WriteDeferred() {
  try {
    FPageFile->WriteHeldPagesOut();
    FFreeSpace->WriteBatchMaps();
    FPageFile->WriteDeferredPages();
    FDirectory->EndDeferral();
    FPageFile->EndDeferral();
    FFreeSpace->ReleaseHeldFrees();
  } catch (const std::exception&) {
    FPageFile->RefuseFromNowOn();
    throw;
  }
}

// Everything deferred so far goes out; the batch goes on.
void TCofraStore::Checkpoint() {
  WriteDeferred();
  FFreeSpace->WriteBatchMaps();
  StartDeferral();
}

// A change whose own order of writes keeps the disk sound (a shrink: the entry's smaller
// size before the cut map) runs with nothing deferred before it or during it.
template <class TAction>
auto TCofraStore::Undeferred(TAction action) {
  if (FBatchDepth == 0) return action();
  WriteDeferred();
  FFreeSpace->WriteBatchMaps();
  struct TResume {
    TCofraStore& Store;
    ~TResume() { Store.StartDeferral(); }
  } resume{*this};
  auto result = action();
  FFreeSpace->WriteBatchMaps();  // pages the change freed
  return result;
}

TUserFileHandle* TCofraStore::Handle(int32_t handle) const { return FHandles.Find(handle); }

int32_t TCofraStore::FileCreate(const std::string& name, const std::string& password,
                                const std::string& question, const std::string& answer) {
  if (FileExists(name) && !DeleteFile(name)) return kCofraFileIsOpen;
  const int32_t entryNo = FDirectory->CreateFileEntry(name, password, question, answer);
  if (entryNo < 0) {
    FLastError = FDirectory->LastError();
    if (FLastError == kCofraNoSpace) ReportNoSpace(kCofraNoSpace);
  }
  return entryNo;
}

int32_t TCofraStore::FileOpen(const std::string& name, uint16_t openMode,
                              const std::string& password, const std::string& question,
                              const std::string& answer) {
  TSecureString pass(password);
  int32_t created = -1;
  if (openMode == kCofraCreateMode) {
    // A file that could not be made is not opened in its old state either.
    created = FileCreate(name, password, question, answer);
    if (created < 0) return created;
  } else if (FileExists(name)) {
    while (!FDirectory->CheckEntryPassword(name, pass.View()))
      if (!AskPassword(name, pass)) return kCofraNotFound;
  }
  auto handle = std::make_unique<TUserFileHandle>();
  // The entry just made is the one the name leads to: its number needs no second look-up.
  handle->EntryNo = created >= 0 ? FDirectory->OpenEntryNo(created, pass.View(), handle->Key)
                                 : FDirectory->OpenEntry(name, pass.View(), handle->Key);
  if (handle->EntryNo < 0) return handle->EntryNo;
  handle->OpenMode = openMode;
  const int32_t number = FHandles.NextKey();
  FHandles.Add(number, std::move(handle));
  return number;
}

// The event's answer passes through a plain string (the event's interface has one), wiped
// as soon as it is held securely; the user interface answers in wiping storage.
bool TCofraStore::AskPassword(const std::string& name, TSecureString& password) {
  bool cancel = false;
  if (OnPassword) {
    std::string answer(password.View());
    OnPassword(*this, name, answer, cancel);
    password.Assign(answer);
    SecureZero(answer.data(), answer.size());
    return !cancel;
  }
  std::optional<TSecureString> answer =
      UserInterface().PasswordQuery(Format("Password for \"%s\"", name), "Enter password: ");
  if (!answer) return false;
  password = std::move(*answer);
  return true;
}

void TCofraStore::FileClose(int32_t handle) {
  TUserFileHandle* h = Handle(handle);
  if (!h) return;
  FDirectory->CloseEntry(h->EntryNo);
  FHandles.Delete(handle);
}

bool TCofraStore::Writable(const TUserFileHandle& handle) {
  return handle.OpenMode == kCofraCreateMode || (handle.OpenMode & kCofraAccessMask) != kCofraOpenRead;
}

const TSecureString* TCofraStore::KeyOf(const TUserFileHandle& handle, const TDirEntry& entry) const {
  return entry.HasPassword ? &handle.Key : nullptr;
}

uint8_t TCofraStore::EncryptionOf(const TDirEntry& entry) const {
  return entry.HasPassword ? kEncryptionRijndael : FPageFile->Header().EncryptionType;
}

// The pages are read in runs of consecutive pages, one transfer each.
int32_t TCofraStore::FileRead(int32_t handle, void* buffer, int32_t count) {
  FLastError = 0;
  TUserFileHandle* h = Handle(handle);
  if (!h || h->Position < 0 || count <= 0) return 0;
  TDirEntry entry = FDirectory->ReadEntry(h->EntryNo);
  const int64_t n = h->Position + count < entry.Size ? count : entry.Size - h->Position;
  if (n <= 0) return 0;
  std::vector<int32_t> pages;
  FPageMaps->GetFilePages(entry, false, pages, n, h->Position);
  if (pages.empty()) throw Exception("TCofraStore.FileRead - no pages were found by UFM.");
  const int32_t d = FPageFile->PageDataSize();
  // The list may hold the page after a range that ends on a page boundary; it is not read.
  const int64_t needed = (h->Position % d + n + d - 1) / d;
  if (int64_t(pages.size()) > needed) pages.resize(size_t(needed));
  const TSecureString* key = KeyOf(*h, entry);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  std::vector<uint8_t*> destinations;
  for (size_t i = 0; i < pages.size() && done < n;) {
    const int32_t length = ConsecutiveRun(pages, i, FPageFile->MaxRunPages());
    // A page the range covers whole is deciphered straight into the buffer.
    destinations.assign(size_t(length), nullptr);
    for (int32_t k = 0, at = 0; k < length; ++k) {
      const int32_t offset = done == 0 && k == 0 ? int32_t(h->Position % d) : 0;
      const int64_t part = std::min<int64_t>(d - offset, n - done - at);
      if (offset == 0 && part == d) destinations[size_t(k)] = out + done + at;
      at += int32_t(std::max<int64_t>(part, 0));
    }
    const int32_t sound =
        FPageFile->ReadPageRun(FRun, pages[i], length, false, key, d, destinations.data());
    for (int32_t k = 0; k < sound && done < n; ++k) {
      const int32_t offset = done == 0 ? int32_t(h->Position % d) : 0;
      const int32_t part = int32_t(std::min<int64_t>(d - offset, n - done));
      if (!destinations[size_t(k)]) std::memcpy(out + done, FRun.Data(k) + offset, size_t(part));
      done += part;
    }
    if (sound < length) {
      PageFailed();
      break;
    }
    i += size_t(length);
  }
  h->Position += done;
  return int32_t(done);
}

// New pages are written once: with the bytes of the write, or as zero pages where the
// write leaves a gap after the old end. The data pages go out before the map pages that
// name them, and the entry last.
int32_t TCofraStore::FileWrite(int32_t handle, const void* buffer, int32_t count) {
  FLastError = 0;
  TUserFileHandle* h = Handle(handle);
  if (count <= 0 || !h || h->Position < 0) return 0;
  if (!Writable(*h)) {
    FLastError = kCofraNotWritable;
    return 0;
  }
  TDirEntry entry = FDirectory->ReadEntry(h->EntryNo);
  TUserFilePageMapManager::TPendingGrowth growth;
  // The map and data pages of a growth are marked used in one save of the maps, made
  // before any of the pages is written.
  TMapSaveBatch mapSaves(*FFreeSpace);
  const bool grown = FPageMaps->BeginGrowth(entry, h->Position + count, growth);
  mapSaves.Close();
  if (!grown) {
    MapsFailed();
    return 0;
  }
  if (entry.FirstMapPageNo == -1) return 0;
  const std::vector<int32_t>& data = FPageMaps->DataPagesOf(entry);
  const size_t oldPages = growth.Active ? growth.OldDataCount : data.size();
  const int64_t start = h->Position;
  FNewTail.PageNo = -1;
  int64_t done = WriteFilePages(*h, entry, SlicesOfWrite(data, oldPages, start, count),
                                static_cast<const uint8_t*>(buffer));
  if (growth.Active) {
    const int64_t reached = std::max(entry.Size, start + done);
    if (FPageMaps->PageCountForSize(reached) <= int64_t(oldPages)) {
      FPageMaps->AbandonGrowth(entry, growth);
    } else if (!FPageMaps->CommitGrowth(entry, growth)) {
      // The new pages are given back, and with them what was written into them.
      MapsFailed();
      done = std::clamp<int64_t>(int64_t(oldPages) * FPageFile->PageDataSize() - start, 0, done);
    }
  }
  h->Position = start + done;
  // The chain as it stands may name pages beyond the size reached; its size says so.
  TDirEntry mapped = entry;
  if (entry.FirstMapPageNo != -1)
    mapped.Size = std::max<int64_t>(entry.Size, int64_t(FPageMaps->DataPagesOf(entry).size()) *
                                                    FPageFile->PageDataSize());
  if (h->Position > entry.Size || entry.Size == 0) entry.Size = h->Position;
  entry.LastWriteTime = FDirectory->Now();
  // A write that stopped short gives back the pages it added beyond the size reached.
  WriteEntryAndFreeTail(h->EntryNo, mapped, entry);
  // Only a write that went through whole keeps its tail page: a failure may have given
  // pages back, and with them the page kept.
  if (done == count && FLastError == 0)
    std::swap(FTail, FNewTail);
  else
    ForgetTail();
  return int32_t(done);
}

void TCofraStore::ForgetTail() {
  for (TTailPage* tail : {&FTail, &FNewTail}) {
    tail->PageNo = -1;
    SecureZero(tail->Data.data(), tail->Data.size());
    tail->Data.clear();
  }
}

// The pages a write touches, in file order: zero pages for the gap between the old end
// and the position, then the pages that take bytes of the buffer.
std::vector<TCofraStore::TPageSlice> TCofraStore::SlicesOfWrite(const std::vector<int32_t>& data,
                                                                size_t oldPages, int64_t position,
                                                                int32_t count) const {
  const int32_t d = FPageFile->PageDataSize();
  const size_t firstCovered = size_t(position / d);
  const size_t last = size_t((position + count - 1) / d);
  std::vector<TPageSlice> slices;
  for (size_t i = oldPages; i < firstCovered; ++i) slices.push_back({data[i], 0, 0, 0, true});
  int64_t taken = 0;
  for (size_t i = firstCovered; i <= last; ++i) {
    const int32_t offset = i == firstCovered ? int32_t(position % d) : 0;
    const int32_t length = int32_t(std::min<int64_t>(d - offset, count - taken));
    slices.push_back({data[i], offset, length, taken, i >= oldPages});
    taken += length;
  }
  return slices;
}

// Writes the slices in runs of consecutive pages; answers the bytes of the buffer that
// reached the file, up to the first page that failed (its error kept in LastError).
int64_t TCofraStore::WriteFilePages(const TUserFileHandle& handle, const TDirEntry& entry,
                                    const std::vector<TPageSlice>& slices, const uint8_t* source) {
  const TSecureString* key = KeyOf(handle, entry);
  const int32_t maxRun = FPageFile->MaxRunPages();
  int64_t done = 0;
  for (size_t first = 0; first < slices.size();) {
    int32_t length = 1;
    while (first + size_t(length) < slices.size() && length < maxRun &&
           slices[first + size_t(length)].PageNo == slices[first].PageNo + length)
      ++length;
    FRun.Reset(slices[first].PageNo, length, FPageFile->Header().PageSize);
    FRunSources.assign(size_t(length), nullptr);
    int32_t filled = 0;
    while (filled < length && FillRunPage(slices[first + size_t(filled)], filled, key, entry, source,
                                          FRunSources[size_t(filled)]))
      ++filled;
    FRun.Count = filled;  // the run ends before a page that could not be read
    const int32_t written = filled == 0 ? 0 : FPageFile->WritePageRun(FRun, key, FRunSources.data());
    for (int32_t k = 0; k < written; ++k) done += slices[first + size_t(k)].Length;
    if (written < length) {
      PageFailed();
      return done;
    }
    first += size_t(length);
  }
  return done;
}

// Lays out one page of a run: the bytes of the buffer over the page's old content (read
// first when the page is partly overwritten) or over zeros for a new page. A gap page is a
// zero page as a growth writes it, not enciphered; the others take the file's encryption.
// A page the buffer covers whole is left to the page file to take from the buffer itself
// (pageSource), which enciphers it from there without a copy into the run.
bool TCofraStore::FillRunPage(const TPageSlice& slice, int32_t i, const TSecureString* key,
                              const TDirEntry& entry, const uint8_t* source,
                              const uint8_t*& pageSource) {
  const int32_t d = FPageFile->PageDataSize();
  uint8_t* page = FRun.Data(i);
  if (slice.Length == d) {
    pageSource = source + slice.SourceAt;
  } else if (slice.Length < d && !slice.IsNew && slice.PageNo == FTail.PageNo) {
    std::memcpy(page, FTail.Data.data(), FTail.Data.size());
    std::memset(page + FTail.Data.size(), 0, size_t(d) - FTail.Data.size());
  } else if (slice.Length < d && !slice.IsNew) {
    if (!FPageFile->ReadPage(FPage, slice.PageNo, false, key, d)) return false;
    std::memcpy(page, FPage.Data.data(), size_t(d));
  } else if (slice.Length < d) {
    std::memset(page, 0, size_t(d));
  }
  if (slice.Length > 0 && slice.Length < d)
    std::memcpy(page + slice.Offset, source + slice.SourceAt, size_t(slice.Length));
  // A page the write leaves partly filled is where the next write of the file goes on.
  if (slice.Length > 0 && slice.Offset + slice.Length < d) {
    FNewTail.PageNo = slice.PageNo;
    FNewTail.Data.assign(page, page + (slice.IsNew ? slice.Offset + slice.Length : d));
  }
  TPageFileManager::SetRunHeader(FRun, i, -1, kPageTypeFileData,
                                 slice.Length == 0 ? kEncryptionNone : EncryptionOf(entry));
  return true;
}

// A page only partly overwritten is read first; the page is then written whole.
bool TCofraStore::CopyIntoPage(int32_t pageNo, const TSecureString* key, const TDirEntry& entry,
                               const uint8_t* source, int32_t offset, int32_t length) {
  const int32_t d = FPageFile->PageDataSize();
  if ((offset > 0 || length < d) && !FPageFile->ReadPage(FPage, pageNo, false, key, d)) return false;
  std::memcpy(FPage.Data.data() + offset, source, size_t(length));
  FPage.PageType = kPageTypeFileData;
  FPage.EncryptionType = EncryptionOf(entry);
  FPage.ChecksumType = CofraPageChecksumType();
  return FPageFile->WritePage(FPage, pageNo, key, d);
}

int64_t TCofraStore::FileSeek(int32_t handle, int32_t origin, int64_t offset) {
  TUserFileHandle* h = Handle(handle);
  if (!h) return 0;
  switch (origin) {
    case 0: h->Position = offset; break;
    case 1: h->Position += offset; break;
    case 2: h->Position = FDirectory->ReadEntry(h->EntryNo).Size + offset; break;
    default: break;
  }
  return h->Position;
}

int64_t TCofraStore::FileSetSize(int32_t handle, int64_t size) {
  ForgetTail();  // a size change may free, zero or hand out pages
  TUserFileHandle* h = Handle(handle);
  if (!h) return kCofraNoHandle;
  if (!Writable(*h)) {
    FLastError = kCofraNotWritable;
    return FLastError;
  }
  if (size < 0) return kCofraNotFound;
  TDirEntry entry = FDirectory->ReadEntry(h->EntryNo);
  if (size < entry.Size) return Undeferred([&] { return Shrink(*h, entry, size); });
  if (!FPageMaps->SetFileSize(entry, true, size)) {
    MapsFailed();
    return FLastError;
  }
  entry.Size = size;
  entry.LastWriteTime = FDirectory->Now();
  FDirectory->WriteItem(h->EntryNo, entry);
  h->Position = size;
  return size;
}

int64_t TCofraStore::Shrink(TUserFileHandle& handle, TDirEntry& entry, int64_t size) {
  const TDirEntry before = entry;
  entry.Size = size;
  entry.LastWriteTime = FDirectory->Now();
  WriteEntryAndFreeTail(handle.EntryNo, before, entry);
  ZeroTailOfLastPage(handle, entry);
  handle.Position = size;
  return size;
}

// The entry with its size is written before the pages its map holds beyond that size are
// freed: should the write fail, the file keeps every page its old size needs. mapped is
// the entry as its map chain stands (its size names every page of the chain), so that a
// chain read back from disk is read whole. A file cut to nothing keeps no map page.
void TCofraStore::WriteEntryAndFreeTail(int32_t entryNo, const TDirEntry& mapped,
                                        TDirEntry& entry) {
  if (mapped.FirstMapPageNo == -1) {
    FDirectory->WriteItem(entryNo, entry);
    return;
  }
  const int64_t have = int64_t(FPageMaps->GetMaps(mapped).DataPages->size());
  const int64_t extra = have - FPageMaps->PageCountForSize(entry.Size);
  const bool detach = entry.Size == 0;
  if (detach) entry.FirstMapPageNo = -1;
  FDirectory->WriteItem(entryNo, entry);
  TDirEntry chain = mapped;
  if ((extra > 0 || detach) && !FPageMaps->DeletePagesFromEOF(chain, int32_t(std::max<int64_t>(extra, 0))))
    MapsFailed();
}

// Bytes cut off inside the new last page are cleared, so that growing the file again
// shows zeros there and not the old content.
void TCofraStore::ZeroTailOfLastPage(const TUserFileHandle& handle, const TDirEntry& entry) {
  const int32_t d = FPageFile->PageDataSize();
  const int32_t offset = int32_t(entry.Size % d);
  if (entry.FirstMapPageNo == -1 || offset == 0) return;
  const std::vector<int32_t>& data = *FPageMaps->GetMaps(entry).DataPages;
  const int64_t index = entry.Size / d;
  if (index >= int64_t(data.size())) return;
  const std::vector<uint8_t> zeros(size_t(d - offset), 0);
  if (!CopyIntoPage(data[size_t(index)], KeyOf(handle, entry), entry, zeros.data(), offset,
                    d - offset))
    PageFailed();
}

int64_t TCofraStore::FileSize(int32_t handle) const {
  TUserFileHandle* h = Handle(handle);
  if (!h) return kCofraNoHandle;
  return FDirectory->ReadEntry(h->EntryNo).Size;
}

void TCofraStore::Flush() {
  if (FBatchDepth > 0) Checkpoint();
  FPageFile->Flush();
}


bool TCofraStore::DeleteFile(const std::string& name) {
  ForgetTail();
  const int32_t entryNo = FDirectory->FindEntry(name);
  if (entryNo < 0 || FDirectory->OpenCount(entryNo) > 0) return false;
  // A folder goes only when empty: its children would otherwise hang under whatever
  // entry reuses its number.
  if (!FDirectory->Children(entryNo).empty()) return false;
  const TDirEntry before = FDirectory->ReadEntry(entryNo);
  TDirEntry entry = before;
  entry.Deleted = true;
  const int64_t now = FDirectory->Now();
  entry.LastWriteTime = now;
  entry.LastAccessTime = now;
  entry.Size = 0;
  entry.FirstMapPageNo = -1;
  // The entry goes first: should its write fail, the file stays whole on its pages.
  FDirectory->WriteItem(entryNo, entry);
  FreeAllPages(before);
  return true;
}

// A chain that cannot be read whole does not keep the entry alive: the pages its sound
// part names are freed, and the checker reports the rest as lost.
void TCofraStore::FreeAllPages(TDirEntry entry) {
  if (entry.FirstMapPageNo == -1) return;
  int32_t dataPages = 0;
  try {
    dataPages = int32_t(FPageMaps->GetMaps(entry).DataPages->size());
  } catch (const Exception&) {
    FFreeSpace->FreePages(FPageMaps->SoundPagesOf(entry));
    return;
  }
  FPageMaps->DeletePagesFromEOF(entry, dataPages);
}

bool TCofraStore::RenameFile(const std::string& oldName, const std::string& newName) {
  return FDirectory->RenameEntry(oldName, newName);
}

// Within a batch, entries on two directory pages are changed with nothing deferred: the
// order of their writes is what keeps one content under the target's name at any time.
bool TCofraStore::ReplaceFile(const std::string& source, const std::string& target) {
  const int32_t from = FDirectory->FindEntry(source);
  const int32_t to = FDirectory->FindEntry(target);
  if (from >= 0 && to >= 0 && FDirectory->PageIndexOf(from) != FDirectory->PageIndexOf(to))
    return Undeferred([&] { return ReplaceEntry(source, target); });
  return ReplaceEntry(source, target);
}

bool TCofraStore::ReplaceEntry(const std::string& source, const std::string& target) {
  ForgetTail();
  const int32_t from = FDirectory->FindEntry(source);
  const int32_t to = FDirectory->FindEntry(target);
  if (from < 0 || FDirectory->OpenCount(from) > 0 || FDirectory->ReadEntry(from).IsFolder)
    return false;
  if (to == from) return true;
  if (to < 0) return RenameFile(source, target);
  if (FDirectory->OpenCount(to) > 0 || FDirectory->ReadEntry(to).IsFolder) return false;
  const TDirEntry content = FDirectory->ReadEntry(from);
  const TDirEntry old = FDirectory->ReadEntry(to);
  TDirEntry freed = content;
  freed.Deleted = true;
  freed.Size = 0;
  freed.FirstMapPageNo = -1;
  FDirectory->WriteItem(from, freed);
  TDirEntry replaced = content;
  replaced.Name = old.Name;
  replaced.ParentID = old.ParentID;
  replaced.CreationTime = old.CreationTime;
  try {
    FDirectory->WriteItem(to, replaced);
  } catch (const Exception&) {
    // The new content stays under its own name, as before the call.
    FDirectory->WriteItem(from, content);
    throw;
  }
  FreeAllPages(old);
  return true;
}

bool TCofraStore::FileExists(const std::string& name) const {
  return FDirectory->FindEntry(name) >= 0;
}

int32_t TCofraStore::FindFirst(const std::string& mask, int32_t attributes, TCofraSearchRec& rec) {
  return FDirectory->FindFirst(mask, attributes, rec);
}

int32_t TCofraStore::FindNext(TCofraSearchRec& rec) { return FDirectory->FindNext(rec); }

void TCofraStore::FindClose(TCofraSearchRec& rec) { FDirectory->FindClose(rec); }

void TCofraStore::ReportNoSpace(int32_t code) {
  FLastError = code;
  if (code == kCofraNoSpace && OnNoSpace) OnNoSpace(*this);
}

// A failure of the file maps: no space, or a page that could not be written.
void TCofraStore::MapsFailed() {
  ReportNoSpace(FPageMaps->LastError());
  if (FLastError != kCofraNoSpace) FLastErrorPage = FPageFile->LastErrorPage();
}

void TCofraStore::PageFailed() {
  FLastError = FPageFile->LastError();
  FLastErrorPage = FPageFile->LastErrorPage();
}

std::string TCofraStore::LastErrorMessage() const {
  if (FLastError >= kErrPageType && FLastError <= kErrReadPageHeader)
    return "page " + std::to_string(FLastErrorPage) + ": " + CofraErrorText(FLastError);
  return CofraErrorText(FLastError);
}

}  // namespace ferrox
