// TCofraChecker: the consistency check of a container file (kvd check). It reads the pages
// itself, without the loaders of the store, so that it can describe damage they refuse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/byte_buffer.h"
#include "storage/container/dir_entry.h"
#include "storage/container/free_space_geometry.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {

struct TCofraProblem {
  int32_t PageNo;        // the page concerned; 0 for the header
  std::string Text;      // what is wrong
  bool Warning = false;  // space lost to the container (a leak), no content at risk
  bool InMaps = false;   // in the free-space maps only: rebuilding them mends it

  std::string ToString() const {
    return (Warning ? "warning: page " : "page ") + std::to_string(PageNo) + ": " + Text;
  }
};

// Verifies the header checksum, the checksum of every page in use, the directory chain and
// every file's map chain, and that the PFS bits agree with the pages that the directory,
// the maps and the map pages use: no page used twice, none in use but marked free. Pages
// marked used that nothing references (a leak) and free pages in an extent that neither
// GAM nor SGAM lets a search find are warnings: space is lost, no content. The GAM and
// SGAM bits only steer the search, so nothing else about them is a problem.
class TCofraChecker {
public:
  TCofraChecker(std::string fileName, std::string_view password);

  // Opens the container read-only, checks it and answers every problem found (none when
  // the container is sound). Raises ECofraWrongPassword when the password does not open
  // an encrypted container.
  std::vector<TCofraProblem> Check();

  // After Check: every page that the directory, the file maps or the free-space maps use,
  // by page number (what rebuilding the maps keeps), and the directory's entries as read.
  std::vector<bool> PagesInUse() const;
  const std::vector<TDirEntry>& Entries() const { return FEntries; }

private:

  bool CheckMapPageCounts();
  void ReadFreeSpaceMaps();
  bool ReadBitmapPage(int32_t pageNo, uint8_t type, int32_t length, std::vector<uint8_t>& bits);
  void CheckDirectory(std::vector<TDirEntry>& entries);
  void CheckFile(const TDirEntry& entry);
  void CheckDataPage(int32_t pageNo, const TDirEntry& entry, const std::string& name);
  bool Claim(int32_t pageNo, const std::string& what);
  void CheckBits();
  // Whether the extent's free pages are hidden from every search; listed: report it.
  bool CheckExtent(int32_t extent, bool listed);
  void Report(int32_t pageNo, const std::string& text);
  void Warn(int32_t pageNo, const std::string& text);
  void ReportInMaps(int32_t pageNo, const std::string& text);
  void Add(TCofraProblem problem);
  void AddOmittedCount();
  bool Bit(const std::vector<uint8_t>& bits, int64_t index) const;

  std::string FFileName;
  TSecureString FPassword;
  std::unique_ptr<TPageFileManager> FPages;
  std::unique_ptr<TFreeSpaceGeometry> FGeometry;
  int32_t FExtentCount = 0;
  std::vector<bool> FUsed;            // by page number: a bit each, whatever the page count
  std::vector<uint8_t> FPFSBits;      // as stored
  std::vector<uint8_t> FGAMBits;
  std::vector<uint8_t> FSGAMBits;
  bool FBitsReadable = true;          // every map page could be read
  bool FUsesKnown = true;             // the directory and every map chain could be read
  TPageRecord FRecord;
  std::vector<TCofraProblem> FProblems;
  static constexpr size_t kMaxProblems = 200;
  int64_t FOmitted = 0;               // problems beyond kMaxProblems, counted only
  bool FOmittedWarnings = true;       // all of them warnings
  bool FOmittedInMaps = true;         // all of them in the free-space maps
  std::vector<TDirEntry> FEntries;    // as the directory pages hold them
};

}  // namespace ferrox
