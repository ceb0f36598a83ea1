// TCofraSearchRec: what a wildcard search of the container reports about each match, in
// the shape of the platform's file-search record.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

struct TCofraSearchRec {
  int32_t Time = 0;            // DOS date and time of the last write, local
  int64_t Size = 0;            // bytes
  int32_t Attr = 0;            // kAttrDirectory for folders
  std::string Name;            // UTF-8, one path component
  int32_t ExcludeAttr = 0;     // attributes that made an entry skipped
  int32_t FindHandle = -1;     // the search slot, for FindNext and FindClose
  int64_t CreationTime = 0;    // FILETIME, UTC
  int64_t LastAccessTime = 0;
  int64_t LastWriteTime = 0;
};

// Search results.
constexpr int32_t kFindOk = 0;
constexpr int32_t kFindNoFolder = -2;
constexpr int32_t kFindClosed = -4;
constexpr int32_t kFindNoMore = -5;

}  // namespace ferrox
