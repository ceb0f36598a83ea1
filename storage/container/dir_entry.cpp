// Encoding and decoding of a directory entry, field by field.
#include "storage/container/dir_entry.h"

#include <cstring>

#include "platform/system/little_endian.h"

namespace ferrox {

// Converts a directory entry between its members and a fixed record of little-endian fields.
// Encode and Decode share the kDirEntry offsets, so a change to a field in one needs the same
// change in the other. Both expect the caller's buffer to hold kDirEntry::kSize bytes.
void TDirEntry::Encode(uint8_t* bytes) const {
  // Zeroing the record first leaves a zero after a short name, which is where Decode ends it.
  std::memset(bytes, 0, kDirEntry::kSize);
  PutI32LE(bytes + kDirEntry::kFirstMapPage, FirstMapPageNo);
  PutI64LE(bytes + kDirEntry::kFileSize, Size);
  PutI64LE(bytes + kDirEntry::kCreationTime, CreationTime);
  PutI64LE(bytes + kDirEntry::kLastWriteTime, LastWriteTime);
  PutI64LE(bytes + kDirEntry::kLastAccessTime, LastAccessTime);
  PutI32LE(bytes + kDirEntry::kAttributes, Attributes);
  PutI32LE(bytes + kDirEntry::kParent, ParentID);
  std::memcpy(bytes + kDirEntry::kPasswordRecord, PasswordRecord.data(), PasswordRecord.size());
  PutU8(bytes + kDirEntry::kIsFolder, IsFolder ? 1 : 0);
  PutU8(bytes + kDirEntry::kDeleted, Deleted ? 1 : 0);
  PutU8(bytes + kDirEntry::kHasPassword, HasPassword ? 1 : 0);
  // A name over the limit is cut without an error and reads back shorter.
  const size_t length = std::min(Name.size(), size_t(kDirEntry::kMaxNameLength));
  std::memcpy(bytes + kDirEntry::kName, Name.data(), length);
}

// Overwrites every member, so nothing of an entry held before remains.
void TDirEntry::Decode(const uint8_t* bytes) {
  FirstMapPageNo = GetI32LE(bytes + kDirEntry::kFirstMapPage);
  Size = GetI64LE(bytes + kDirEntry::kFileSize);
  CreationTime = GetI64LE(bytes + kDirEntry::kCreationTime);
  LastWriteTime = GetI64LE(bytes + kDirEntry::kLastWriteTime);
  LastAccessTime = GetI64LE(bytes + kDirEntry::kLastAccessTime);
  Attributes = GetI32LE(bytes + kDirEntry::kAttributes);
  ParentID = GetI32LE(bytes + kDirEntry::kParent);
  std::memcpy(PasswordRecord.data(), bytes + kDirEntry::kPasswordRecord, PasswordRecord.size());
  // Any nonzero flag byte reads as true: a 2 becomes true, and Encode writes it back as 1.
  IsFolder = GetU8(bytes + kDirEntry::kIsFolder) != 0;
  Deleted = GetU8(bytes + kDirEntry::kDeleted) != 0;
  HasPassword = GetU8(bytes + kDirEntry::kHasPassword) != 0;
  // A name without its terminating zero is cut at the longest name an entry holds.
  const char* name = reinterpret_cast<const char*>(bytes + kDirEntry::kName);
  Name.assign(name, strnlen(name, kDirEntry::kMaxNameLength));
}

}  // namespace ferrox
