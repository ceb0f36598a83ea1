// The record layout computed from the field headers, and the accessors of the record id
// and null bitmap that every reader of record bytes shares.

#include "engine/tables/record_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/system/little_endian.h"

namespace ferrox {

// Turns a table's field headers into the byte positions of a record's parts, then reads and writes
// the record id and null bits at those positions. Compute sums sizes in 64 bits and stores clamped
// 32-bit copies, while FitsRecordLimit tests the unclamped sums. The accessors check no bounds, so
// a layout must come from Compute and pass the limit check before it is used on record bytes.
TRecordLayout TRecordLayout::Compute(const TFieldHeaderList& headers, double version) {
  TRecordLayout layout;
  int64_t offset = 0;
  for (const TFieldHeader& header : headers) {
    layout.FieldOffsets.push_back(int32_t(std::min<int64_t>(offset, INT32_MAX)));
    // A negative size counts as zero, so offsets never run backwards.
    offset += std::max<int32_t>(header.Size, 0);
    if (IsBlobFieldType(header.Type)) ++layout.BlobFieldCount;
  }
  layout.HasBlobs = layout.BlobFieldCount > 0;
  const int64_t fieldCount = int64_t(headers.size());
  const int64_t bitmap =
      version < kFixedBitmapBelowVersion ? kFixedBitmapSize : (fieldCount + 7) / 8;
  // Nine columns need 2 + 4 + 13 = 19 bytes, raised to 32.
  const int64_t trailer = std::max<int64_t>(bitmap + kRecordIdSize + kChecksumSlotSize,
                                            kMinTrailerSize);
  layout.FDataSize64 = offset;
  layout.FTotalSize = offset + trailer;
  // Halving the maximum leaves room for the id and bitmap sizes added below without overflowing 32
  // bits.
  const int64_t clampedData = std::min<int64_t>(offset, INT32_MAX / 2);
  layout.DataSize = int32_t(clampedData);
  layout.RecordIdOffset = layout.DataSize;
  layout.NullBitmapOffset = layout.DataSize + kRecordIdSize;
  layout.NullBitmapSize = int32_t(std::min<int64_t>(bitmap, INT32_MAX / 4));
  layout.ChecksumOffset = layout.NullBitmapOffset + layout.NullBitmapSize;
  layout.RecordSize = int32_t(std::min<int64_t>(clampedData + trailer, INT32_MAX));
  return layout;
}

bool TRecordLayout::FitsRecordLimit() const {
  return FDataSize64 < kRecordSizeLimit && FTotalSize + kDatasetRecordExtra < kRecordSizeLimit;
}

int32_t TRecordLayout::RecordId(const uint8_t* record) const {
  return GetI32LE(record + RecordIdOffset);
}

void TRecordLayout::SetRecordId(uint8_t* record, int32_t id) const {
  PutI32LE(record + RecordIdOffset, id);
}

bool TRecordLayout::IsNull(const uint8_t* record, int32_t field) const {
  return (record[NullBitmapOffset + field / 8] >> (field % 8)) & 1;
}

void TRecordLayout::SetNull(uint8_t* record, int32_t field, bool isNull) const {
  uint8_t& byte = record[NullBitmapOffset + field / 8];
  const uint8_t bit = uint8_t(1u << (field % 8));
  // Only this column's bit changes; the other seven belong to its neighbours.
  byte = isNull ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void TRecordLayout::InitRecord(uint8_t* record, int32_t id) const {
  std::memset(record, 0, size_t(RecordSize));
  // Must follow the zeroing, which would clear these bits. Spare bits past the last column are set
  // too.
  std::memset(record + NullBitmapOffset, 0xFF, size_t(NullBitmapSize));
  SetRecordId(record, id);
}

}  // namespace ferrox
