// TCofraRecovery: what can still be read of a damaged container. Files are found from the
// directory pages that read sound and, when some cannot be read, from the chains of map
// pages that no readable entry names; each is read up to its first damaged page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "storage/container/dir_entry.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {

// One file found in the container.
struct TRecoveredFile {
  std::string Path;          // UTF-8, "/" between components; "lost/..." when no sound entry names it
  int64_t Size = 0;          // as its entry says; for a lost file the bytes of its data pages
  int32_t FirstMapPage = -1; // -1 for an empty file
  bool HasOwnPassword = false;  // its pages are enciphered under a key kvd does not have
  bool IsFolder = false;     // a folder of the directory (kept even when empty)
};

// Owns the page file, opened read-only for salvage (TPageFileManager::TSalvage). Not locked:
// one thread at a time.
class TCofraRecovery {
public:
  // Raises when no header can be made out, and ECofraWrongPassword when the password does not
  // open an encrypted container.
  TCofraRecovery(const std::string& fileName, std::string_view password);

  // The files and folders found, lost files last.
  std::vector<TRecoveredFile> Files();

  // Hands the file's bytes to sink in order, up to its size or its first page that cannot
  // be read; answers "" when it came whole, else what stopped it ("page 57: page checksum
  // mismatch").
  std::string Read(const TRecoveredFile& file,
                   const std::function<void(const uint8_t*, size_t)>& sink);

  const TContainerHeader& Header() const { return FPages->Header(); }

private:
  void ReadDirectory();
  int32_t UnlinkedDirectoryPage(const std::unordered_set<int32_t>& visited);
  std::string PathOf(int32_t entryNo) const;
  void FindLostChains(std::vector<TRecoveredFile>& files);
  int64_t DataPagesOfChain(int32_t firstMapPage);
  std::string ReadMapPage(int32_t pageNo);

  std::unique_ptr<TPageFileManager> FPages;
  std::vector<TDirEntry> FEntries;   // by entry number; unreadable slots marked deleted
  std::vector<bool> FEntryKnown;     // whether the entry's page read sound
  bool FDirectoryWhole = true;       // every directory page read sound
  TPageRecord FRecord;
};

}  // namespace ferrox
