// The consistency check: the header, the free-space map pages, the directory chain, every
// file's map chain and data pages, and the bits of the maps against the pages found in use.
#include "storage/container/cofra_checker.h"

#include <unordered_set>

#include "platform/system/format.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_store.h"

namespace ferrox {

TCofraChecker::TCofraChecker(std::string fileName, std::string_view password)
    : FFileName(std::move(fileName)), FPassword(password) {}

std::vector<TCofraProblem> TCofraChecker::Check() {
  FProblems.clear();
  FOmitted = 0;
  FOmittedWarnings = true;
  FOmittedInMaps = true;
  try {
    FPages = std::make_unique<TPageFileManager>(FFileName, -1, 8, 4096, false, "", "", FPassword.View(),
                                                kCofraOpenRead | kCofraShareDenyNone);
  } catch (const std::exception& e) {
    Report(0, e.what());
    return FProblems;
  }
  // The file is closed when the check ends, so that a repair can open it for writing.
  struct TCloser {
    std::unique_ptr<TPageFileManager>& Pages;
    ~TCloser() { Pages.reset(); }
  } closer{FPages};
  if (FPages->Header().EncryptionType != kEncryptionNone && !FPages->PasswordAccepted())
    throw ECofraWrongPassword("the password does not open the container");
  FGeometry = std::make_unique<TFreeSpaceGeometry>(FPages->Header());
  FExtentCount = FGeometry->ExtentCountFor(FPages->Header().PageCount);
  FUsed.assign(size_t(FPages->Header().PageCount), false);
  FPages->InitPageRecord(FRecord);
  if (!CheckMapPageCounts()) return FProblems;  // one problem: nothing was omitted
  FUsesKnown = true;
  FBitsReadable = true;
  ReadFreeSpaceMaps();
  FEntries.clear();
  CheckDirectory(FEntries);
  for (const TDirEntry& entry : FEntries)
    if (!entry.Deleted) CheckFile(entry);
  if (FBitsReadable) CheckBits();
  AddOmittedCount();
  return FProblems;
}

bool TCofraChecker::CheckMapPageCounts() {
  const TContainerHeader& header = FPages->Header();
  if (header.PFSPageCount != FGeometry->PFSPagesFor(FExtentCount)) {
    Report(0, std::string("PFS page count ") + std::to_string(header.PFSPageCount) + " does not fit " +
                  std::to_string(FExtentCount) + " extents");
    return false;
  }
  if (header.GAMPageCount != FGeometry->GAMPagesFor(FExtentCount)) {
    Report(0, std::string("GAM page count ") + std::to_string(header.GAMPageCount) + " does not fit " +
                  std::to_string(FExtentCount) + " extents");
    return false;
  }
  return true;
}

void TCofraChecker::ReadFreeSpaceMaps() {
  const TContainerHeader& header = FPages->Header();
  for (int32_t k = 0; k < header.PFSPageCount; ++k) {
    const int32_t pageNo = FGeometry->PFSPageNo(k);
    Claim(pageNo, "PFS page");
    FBitsReadable &= ReadBitmapPage(pageNo, kPageTypePFS, FGeometry->PFSBytes, FPFSBits);
  }
  for (int32_t k = 0; k < header.GAMPageCount; ++k) {
    const int32_t pageNo = FGeometry->GAMPageNo(k);
    Claim(pageNo, "GAM page");
    Claim(pageNo + 1, "SGAM page");
    FBitsReadable &= ReadBitmapPage(pageNo, kPageTypeGAM, FGeometry->GAMBytes, FGAMBits);
    FBitsReadable &= ReadBitmapPage(pageNo + 1, kPageTypeSGAM, FGeometry->GAMBytes, FSGAMBits);
  }
}

bool TCofraChecker::ReadBitmapPage(int32_t pageNo, uint8_t type, int32_t length,
                                   std::vector<uint8_t>& bits) {
  if (!FPages->ReadPage(FRecord, pageNo, false, nullptr, length)) {
    ReportInMaps(pageNo, std::string("free-space map page: ") + CofraErrorText(FPages->LastError()));
    return false;
  }
  if (FRecord.PageType != type)
    ReportInMaps(pageNo, std::string("free-space map page has page type ") + std::to_string(FRecord.PageType));
  bits.insert(bits.end(), FRecord.Data.begin(), FRecord.Data.begin() + length);
  return true;
}

void TCofraChecker::CheckDirectory(std::vector<TDirEntry>& entries) {
  const TContainerHeader& header = FPages->Header();
  const int32_t perPage = FPages->PageDataSize() / kDirEntry::kSize;
  if (int64_t(header.DirEntryCount) > int64_t(header.DirPageCount) * perPage) {
    Report(0, std::string("directory entry count ") + std::to_string(header.DirEntryCount) +
                  " exceeds its pages");
    FUsesKnown = false;
    return;
  }
  int32_t pageNo = header.FirstDirPage;
  for (int32_t i = 0; i < header.DirPageCount; ++i) {
    if (!Claim(pageNo, "directory page")) {
      FUsesKnown = false;
      return;
    }
    if (!FPages->ReadPage(FRecord, pageNo, false, nullptr, perPage * kDirEntry::kSize)) {
      Report(pageNo, std::string("directory page: ") + CofraErrorText(FPages->LastError()));
      FUsesKnown = false;
      return;
    }
    if (FRecord.PageType != kPageTypeDirectory)
      Report(pageNo, std::string("directory page has page type ") + std::to_string(FRecord.PageType));
    for (int32_t slot = 0; slot < perPage && int32_t(entries.size()) < header.DirEntryCount; ++slot) {
      entries.emplace_back();
      entries.back().Decode(FRecord.Data.data() + slot * kDirEntry::kSize);
    }
    pageNo = FRecord.NextPage;
  }
}

void TCofraChecker::CheckFile(const TDirEntry& entry) {
  const std::string name = AnsiQuotedStr(AnsiToUtf8(entry.Name), '"');
  const int64_t d = FPages->PageDataSize();
  const int64_t dataPages = entry.Size / d + (entry.Size % d != 0 ? 1 : 0);
  if (entry.FirstMapPageNo == -1) {
    if (entry.Size != 0) Report(0, std::string("file ") + name + " has a size but no pages");
    return;
  }
  if (entry.Size < 0 || dataPages > FPages->Header().PageCount) {
    Report(entry.FirstMapPageNo, std::string("file ") + name + " is larger than the container");
    FUsesKnown = false;
    return;
  }
  const int32_t perMap = FPages->PageDataSize() / kMapPageEntrySize;
  const int64_t mapPages = std::max<int64_t>(1, (dataPages + perMap - 1) / perMap);
  int32_t pageNo = entry.FirstMapPageNo;
  int64_t found = 0;
  for (int64_t i = 0; i < mapPages; ++i) {
    if (!Claim(pageNo, "map page of file " + name)) {
      FUsesKnown = false;
      return;
    }
    if (!FPages->ReadPage(FRecord, pageNo, false, nullptr, -1)) {
      Report(pageNo, std::string("map page of file ") + name + ": " + CofraErrorText(FPages->LastError()));
      FUsesKnown = false;
      return;
    }
    if (FRecord.PageType != kPageTypeFileMap)
      Report(pageNo, std::string("map page of file ") + name + " has page type " + std::to_string(FRecord.PageType));
    std::vector<int32_t> listed;
    for (int32_t k = 0; k < perMap && found < dataPages; ++k, ++found)
      listed.push_back(GetI32LE(FRecord.Data.data() + k * kMapPageEntrySize));
    const int32_t next = FRecord.NextPage;
    for (int32_t dataPage : listed)
      if (Claim(dataPage, "data page of file " + name)) CheckDataPage(dataPage, entry, name);
    if (found < dataPages && next == -1) {
      Report(pageNo, std::string("map chain of file ") + name + " ends before its last data page");
      FUsesKnown = false;
      return;
    }
    pageNo = next;
  }
}

// Data pages are checked as stored, so a file's own password is not needed; their
// encryption type must still be the one the file demands.
void TCofraChecker::CheckDataPage(int32_t pageNo, const TDirEntry& entry, const std::string& name) {
  if (!FPages->ReadPage(FRecord, pageNo, true, nullptr, -1))
    Report(pageNo, std::string("data page of file ") + name + ": " + CofraErrorText(FPages->LastError()));
  else if (FRecord.PageType != kPageTypeFileData)
    Report(pageNo, std::string("data page of file ") + name + " has page type " + std::to_string(FRecord.PageType));
  else if (!FPages->EncryptionFits(FRecord.PageType, FRecord.EncryptionType, entry.HasPassword,
                                   FRecord.Data.data(), FPages->PageDataSize()))
    Report(pageNo, std::string("data page of file ") + name + " has encryption type " +
                       std::to_string(FRecord.EncryptionType));
}

// Records what uses a page; false (and a problem) when it is out of range or taken.
bool TCofraChecker::Claim(int32_t pageNo, const std::string& what) {
  if (pageNo < 1 || pageNo >= FPages->Header().PageCount) {
    Report(pageNo, what + " lies outside the container");
    return false;
  }
  if (FUsed[size_t(pageNo)]) {
    Report(pageNo, what + " is used twice");
    return false;
  }
  FUsed[size_t(pageNo)] = true;
  return true;
}

void TCofraChecker::CheckBits() {
  const int32_t e = FGeometry->ExtentPages;
  // Leaks are listed one by one up to a bound, then counted, so that the report stays in
  // proportion to what is wrong; with part of the directory or of a map chain unread, what
  // nothing references is not known, and no leak is reported.
  constexpr int64_t kListedLeaks = 20;
  int64_t leaks = 0;
  for (int64_t r = 0; r < int64_t(FExtentCount) * e; ++r) {
    const int32_t pageNo = int32_t(r + FGeometry->FirstExtentPage);
    const bool free = Bit(FPFSBits, r);
    const bool used = FUsed[size_t(pageNo)];
    if (used && free) ReportInMaps(pageNo, "page in use is marked free");
    if (!used && !free && FUsesKnown && ++leaks <= kListedLeaks)
      Warn(pageNo, "page is marked used but nothing references it (leak)");
  }
  if (leaks > kListedLeaks)
    Warn(0, std::to_string(leaks - kListedLeaks) + " more pages are marked used but nothing "
                                                    "references them (leak)");
  int64_t hidden = 0;
  for (int32_t j = 0; j < FExtentCount; ++j) hidden += CheckExtent(j, hidden < kListedLeaks);
  if (hidden > kListedLeaks)
    Warn(0, std::to_string(hidden - kListedLeaks) + " more extents hold free pages that no "
                                                     "search finds");
}

// Only a search that can never reach an extent's free pages loses anything: a dedicated
// search takes GAM extents, any other search SGAM ones too, and both take PFS-free pages
// only, so a GAM or SGAM bit on a full or partly used extent is harmless.
bool TCofraChecker::CheckExtent(int32_t extent, bool listed) {
  const int32_t e = FGeometry->ExtentPages;
  int32_t free = 0;
  for (int64_t r = int64_t(extent) * e; r < int64_t(extent + 1) * e; ++r) free += Bit(FPFSBits, r);
  const int32_t firstPage = extent * e + FGeometry->FirstExtentPage;
  if (free == 0 || Bit(FGAMBits, extent) || Bit(FSGAMBits, extent)) return false;
  if (listed)
    Warn(firstPage, std::to_string(free) + " free pages of extent " + std::to_string(extent) +
                        " are marked for no search (neither GAM nor SGAM)");
  return true;
}

void TCofraChecker::Report(int32_t pageNo, const std::string& text) {
  Add(TCofraProblem{pageNo, text});
}

void TCofraChecker::Warn(int32_t pageNo, const std::string& text) {
  Add(TCofraProblem{pageNo, text, true, true});
}

void TCofraChecker::ReportInMaps(int32_t pageNo, const std::string& text) {
  Add(TCofraProblem{pageNo, text, false, true});
}

// The report keeps to kMaxProblems lines whatever a crafted header declares; the rest is
// counted, and one last line says how many more there were and of what kind.
void TCofraChecker::Add(TCofraProblem problem) {
  if (FProblems.size() < kMaxProblems) {
    FProblems.push_back(std::move(problem));
    return;
  }
  ++FOmitted;
  FOmittedWarnings = FOmittedWarnings && problem.Warning;
  FOmittedInMaps = FOmittedInMaps && problem.InMaps;
}

void TCofraChecker::AddOmittedCount() {
  if (FOmitted == 0) return;
  FProblems.push_back(TCofraProblem{0, std::to_string(FOmitted) + " more problems like these",
                                    FOmittedWarnings, FOmittedInMaps});
}

std::vector<bool> TCofraChecker::PagesInUse() const {
  return FUsed;
}

bool TCofraChecker::Bit(const std::vector<uint8_t>& bits, int64_t index) const {
  return (bits[size_t(index / 8)] >> (index % 8)) & 1;
}

}  // namespace ferrox
