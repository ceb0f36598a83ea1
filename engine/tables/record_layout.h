// TRecordLayout: where each part of a fixed-size record lies, computed from the field
// headers. A record is the column values in field order (D bytes), then the 32-bit record
// id, the null bitmap, the 13-byte checksum slot and padding:
//
//   | values (D) | id (4) | null bitmap (B) | checksum slot (13) | padding | = R bytes
//   T = max(B + 17, 32), R = D + T; B = (N + 7) / 8, or 8 for versions below 1.24.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/field_header.h"

namespace ferrox {

// Table versions that change the layout.
inline constexpr double kCurrentTableVersion = 4.5;    // internalCurrentVersion
inline constexpr double kFixedBitmapBelowVersion = 1.24;
inline constexpr int32_t kFixedBitmapSize = 8;
inline constexpr int32_t kRecordIdSize = 4;
inline constexpr int32_t kChecksumSlotSize = 13;       // short string of up to 12 characters
inline constexpr int32_t kMinTrailerSize = 32;
// Data size and record size (plus the dataset's 8 extra bytes) stay below this.
inline constexpr int32_t kRecordSizeLimit = 65536;
inline constexpr int32_t kDatasetRecordExtra = 8;

// A value object; Compute is the only way to fill it. Offsets are in bytes from the
// record's start.
struct TRecordLayout {
  std::vector<int32_t> FieldOffsets;  // one per stored column
  int32_t DataSize = 0;               // D
  int32_t RecordIdOffset = 0;         // D
  int32_t NullBitmapOffset = 0;       // D + 4
  int32_t NullBitmapSize = 0;         // B
  int32_t ChecksumOffset = 0;         // D + 4 + B
  int32_t RecordSize = 0;             // R
  int32_t BlobFieldCount = 0;         // columns of a BLOB type
  bool HasBlobs = false;

  // Walks the headers in order. Sizes are summed in 64 bits, so a caller can refuse a
  // layout whose record would not fit (FitsRecordLimit) before using it.
  static TRecordLayout Compute(const TFieldHeaderList& headers, double version);

  // D below 65536 and R + 8 below 65536.
  bool FitsRecordLimit() const;

  int32_t FieldCount() const { return int32_t(FieldOffsets.size()); }
  int32_t RecordId(const uint8_t* record) const;
  void SetRecordId(uint8_t* record, int32_t id) const;
  // Bit field % 8 of byte field / 8 of the bitmap; set means NULL.
  bool IsNull(const uint8_t* record, int32_t field) const;
  void SetNull(uint8_t* record, int32_t field, bool isNull) const;
  // A new record: all zero, every bit of the null bitmap set, the id filled in.
  void InitRecord(uint8_t* record, int32_t id) const;

private:
  int64_t FTotalSize = 0;  // D + T summed in 64 bits, for the limit check
  int64_t FDataSize64 = 0;
};

}  // namespace ferrox
