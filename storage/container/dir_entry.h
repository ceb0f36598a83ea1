// TDirEntry: one file or folder of the container as its 512-byte directory entry holds it,
// with the encoding into those bytes. Names are code-page bytes, one path component each.
#pragma once

#include <cstdint>
#include <string>

#include "storage/container/cofra_password.h"

namespace ferrox {

struct TDirEntry {
  int32_t FirstMapPageNo = -1;  // first map page; -1 without pages and for folders
  int64_t Size = 0;             // bytes
  int64_t CreationTime = 0;     // FILETIME, UTC
  int64_t LastWriteTime = 0;
  int64_t LastAccessTime = 0;
  int32_t Attributes = 0;       // kAttrDirectory for folders, 0 for files
  int32_t ParentID = -1;        // parent entry number, -1 for the root
  TPasswordRecordBytes PasswordRecord{};  // zero without a password of its own
  bool IsFolder = false;
  bool Deleted = false;         // free for reuse
  bool HasPassword = false;
  std::string Name;             // at most 259 code-page bytes

  void Encode(uint8_t* bytes) const;    // kDirEntry::kSize bytes
  void Decode(const uint8_t* bytes);
};

}  // namespace ferrox
