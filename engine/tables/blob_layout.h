// The BLOB index layout, shared by its reader and its writer. The uncompressed image is
//   BLOB file header (24) | BLOB headers (32 each, record by record, column by column)
//   | the headers' run lists (8 per run) | the free-run list (8 per run)
// and the ".bif" file holds it as: image length (4) | the image compressed by zlib (mode 1),
// or, below version 1.249, the image alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/tables/blob_block_runs.h"
#include "engine/tables/buffer_log_array.h"

namespace ferrox {

// BLOB file header: block size i32 | free-run count i32 | BLOB column count i32
//                   | BLOB record count i32 | version f64
namespace blob_file_header {
inline constexpr int32_t kBlockSize = 0;
inline constexpr int32_t kFreeRunCount = 4;
inline constexpr int32_t kColumnCount = 8;
inline constexpr int32_t kRecordCount = 12;
inline constexpr int32_t kVersion = 16;
inline constexpr int32_t kSize = 24;
}  // namespace blob_file_header

// BLOB header: run count i32 | run-list offset i32 | stored size i32 | value size i32
//              | checksum short string (length byte + 15)
namespace blob_header {
inline constexpr int32_t kRunCount = 0;
inline constexpr int32_t kRunListOffset = 4;
inline constexpr int32_t kStoredSize = 8;
inline constexpr int32_t kValueSize = 12;
inline constexpr int32_t kChecksum = 16;
inline constexpr int32_t kChecksumSize = 16;
inline constexpr int32_t kSize = 32;
}  // namespace blob_header

// Block run: first block i32 | block count i32
inline constexpr int32_t kBlockRunSize = 8;

inline constexpr double kNewBlobIndexVersion = 4.5;
// Tables from this version on keep the image compressed.
inline constexpr double kCompressedBlobIndexVersion = 1.249;
inline constexpr int32_t kDefaultBlobBlockSize = 512;

struct TkwBLOBFileHeader {
  int32_t BlockSize = kDefaultBlobBlockSize;
  int32_t FreeRunCount = 0;
  int32_t ColumnCount = 0;
  int32_t RecordCount = 0;
  double Version = kNewBlobIndexVersion;
};

// One value's header: empty when it has no runs.
struct TkwBLOBHeader {
  int32_t StoredSize = 0;  // bytes after compression and encryption
  int32_t ValueSize = 0;   // bytes of the value before compression
  std::array<uint8_t, blob_header::kChecksumSize> Checksum{};  // short string
  TkwBlockRuns Runs;                                           // TkwBLOBPartsArray

  bool Empty() const { return Runs.empty(); }
  void Clear() { *this = TkwBLOBHeader(); }
};

}  // namespace ferrox
