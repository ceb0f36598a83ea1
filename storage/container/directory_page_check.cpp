// The well-formedness of directory entries, field by field against the layout.
#include "storage/container/directory_page_check.h"

#include <algorithm>

#include "platform/system/little_endian.h"
#include "storage/container/cofra_layout.h"

namespace ferrox {

namespace {

bool AllZero(const uint8_t* bytes, int32_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

bool IsFlag(uint8_t value) { return value <= 1; }

}  // namespace

bool DirectoryEntryIsWellFormed(const uint8_t* entry, const TContainerHeader& header) {
  const int32_t firstMap = GetI32LE(entry + kDirEntry::kFirstMapPage);
  if (firstMap != -1 && (firstMap < 1 || firstMap >= header.PageCount)) return false;
  const int64_t size = GetI64LE(entry + kDirEntry::kFileSize);
  const int64_t dataSize = header.PageSize - kPageHeader::kSize;
  if (size < 0 || size / dataSize > header.PageCount) return false;
  const int32_t parent = GetI32LE(entry + kDirEntry::kParent);
  if (parent < -1 || parent >= header.DirEntryCount) return false;
  if (!AllZero(entry + kDirEntry::kParent + 4, kDirEntry::kPasswordRecord - kDirEntry::kParent - 4))
    return false;
  if (!IsFlag(entry[kDirEntry::kIsFolder]) || !IsFlag(entry[kDirEntry::kDeleted]) ||
      !IsFlag(entry[kDirEntry::kHasPassword]) || entry[kDirEntry::kHasPassword + 1] != 0)
    return false;
  const uint8_t* name = entry + kDirEntry::kName;
  if (std::find(name, name + kDirEntry::kNameSize, 0) == name + kDirEntry::kNameSize) return false;
  const int32_t tail = kDirEntry::kName + kDirEntry::kNameSize;
  return AllZero(entry + tail, kDirEntry::kSize - tail);
}

bool DirectoryPageIsWellFormed(const uint8_t* data, int32_t entriesPerPage, int32_t pageIndex,
                               const TContainerHeader& header) {
  const int64_t first = int64_t(pageIndex) * entriesPerPage;
  const int64_t held = std::clamp<int64_t>(header.DirEntryCount - first, 0, entriesPerPage);
  for (int64_t slot = 0; slot < held; ++slot)
    if (!DirectoryEntryIsWellFormed(data + slot * kDirEntry::kSize, header)) return false;
  // Slots past the last entry carry nothing a reader needs; only a page of no entry at all
  // must show them as written, so that there is something to prove the key with.
  return held > 0 || AllZero(data, entriesPerPage * kDirEntry::kSize);
}

}  // namespace ferrox
