// The in-memory record source of the index tests: the engine's record layout (values,
// record id, null bitmap, a trailer of at least 32 bytes) over rows of bytes.
#include "engine/tables/testing/memory_record_table.h"

#include <algorithm>
#include <cstring>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Models a table as rows of raw bytes. The constructor packs the columns back to back, so sizes
// 21, 4 and 8 give offsets 0, 21 and 25 with no alignment gaps, and the record id follows at 33. A
// record starts in NewRecord, is filled by the setters in the caller's own buffer, and enters the
// table only when Append or Change copies it in. RecordPointer and ReadRecords hand rows back and
// count their calls.
TMemoryRecordTable::TMemoryRecordTable(std::vector<TMemoryColumn> columns,
                                       std::string recordIdName, double version)
    : FColumns(std::move(columns)), FRecordIdName(std::move(recordIdName)), FVersion(version) {
  for (const TMemoryColumn& column : FColumns) {
    FOffsets.push_back(FDataSize);
    FDataSize += column.Size;
  }
  // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
  const int32_t bitmapSize = (FieldCount() + 7) / 8;
  // The trailer is the 4-byte record id, the bitmap and 13 more bytes, but at least 32. Up to 120
  // columns (a 15-byte bitmap) it stays at 32; 121 columns make it 33.
  FRecordSize = FDataSize + std::max(bitmapSize + 17, 32);
}

std::vector<uint8_t> TMemoryRecordTable::NewRecord(uint32_t recordId) const {
  std::vector<uint8_t> record(size_t(FRecordSize), 0);
  PutU32LE(record.data() + FDataSize, recordId);
  // Every column starts as NULL, so a column that no setter touches stays NULL. Bitmap bits past
  // the last column remain 0.
  for (int32_t field = 0; field < FieldCount(); ++field) SetNull(record, field);
  return record;
}

void TMemoryRecordTable::SetNull(std::vector<uint8_t>& record, int32_t field) const {
  // Field 10 is bit 2 of the second bitmap byte: 10 / 8 = 1, 10 % 8 = 2, mask 0x04.
  record[size_t(NullBitmapOffset() + field / 8)] |= uint8_t(1 << (field % 8));
}

namespace {
void ClearNull(std::vector<uint8_t>& record, int32_t bitmap, int32_t field) {
  record[size_t(bitmap + field / 8)] &= uint8_t(~(1 << (field % 8)));
}
}  // namespace

void TMemoryRecordTable::SetString(std::vector<uint8_t>& record, int32_t field,
                                   const std::string& ansi) const {
  uint8_t* at = record.data() + FieldOffset(field);
  // Zeroed first, so that a shorter string leaves nothing of a longer one behind and the rest of
  // the column is zero.
  std::memset(at, 0, size_t(FieldSize(field)));
  // One byte is kept for the terminating zero: a column of size 5 stores "abcdef" as "abcd".
  std::memcpy(at, ansi.data(), std::min(ansi.size(), size_t(FieldSize(field) - 1)));
  ClearNull(record, NullBitmapOffset(), field);
}

void TMemoryRecordTable::SetWide(std::vector<uint8_t>& record, int32_t field,
                                 const std::u16string& text) const {
  uint8_t* at = record.data() + FieldOffset(field);
  std::memset(at, 0, size_t(FieldSize(field)));
  // Two bytes are kept for the terminator: a column of 10 bytes holds at most 4 UTF-16 units.
  const size_t chars = std::min(text.size(), size_t(FieldSize(field) - 2) / 2);
  for (size_t i = 0; i < chars; ++i) PutU16LE(at + 2 * i, text[i]);
  ClearNull(record, NullBitmapOffset(), field);
}

void TMemoryRecordTable::SetInt(std::vector<uint8_t>& record, int32_t field, int64_t value) const {
  uint8_t* at = record.data() + FieldOffset(field);
  // The width follows the column type, because columns touch each other: four bytes written to a
  // smallint would run into the next column.
  switch (FieldType(field)) {
    case ftSmallint:
    case ftWord:
    case ftBoolean: PutU16LE(at, uint16_t(value)); break;
    case ftLargeint: PutI64LE(at, value); break;
    default: PutI32LE(at, int32_t(value)); break;  // integer, date, time
  }
  ClearNull(record, NullBitmapOffset(), field);
}

void TMemoryRecordTable::SetDouble(std::vector<uint8_t>& record, int32_t field, double value) const {
  PutDoubleLE(record.data() + FieldOffset(field), value);
  ClearNull(record, NullBitmapOffset(), field);
}

void TMemoryRecordTable::SetBytes(std::vector<uint8_t>& record, int32_t field,
                                  const std::vector<uint8_t>& bytes) const {
  // Copied as given, without clipping or padding: the caller passes at most FieldSize bytes, and a
  // shorter value leaves the column's remaining bytes as they were.
  std::copy(bytes.begin(), bytes.end(), record.begin() + FieldOffset(field));
  ClearNull(record, NullBitmapOffset(), field);
}

int32_t TMemoryRecordTable::Append(const std::vector<uint8_t>& record) {
  FRecords.push_back(record);
  ++FChangeCounter;
  return RecordCount() - 1;
}

void TMemoryRecordTable::Change(int32_t recordNo, const std::vector<uint8_t>& record) {
  FRecords.at(size_t(recordNo)) = record;
  ++FChangeCounter;
}

void TMemoryRecordTable::Delete(int32_t recordNo) {
  // Deleting record 1 of A B C D leaves A D C, so the former last record answers to number 1 from
  // now on.
  FRecords.at(size_t(recordNo)) = FRecords.back();
  FRecords.pop_back();
  ++FChangeCounter;
}

// A copy, overwritten by the next call: a caller that keeps the pointer past another
// call reads the wrong record, as it would after the page cache reused a page.
const uint8_t* TMemoryRecordTable::RecordPointer(int32_t recNo) {
  // Counted before the number is checked, so a call that throws counts too.
  ++FPointerReads;
  FPointed = FRecords.at(size_t(recNo));
  return FPointed.data();
}

void TMemoryRecordTable::ReadRecords(int32_t first, int32_t count, uint8_t* destination) {
  ++FRunReads;
  if (first < 0 || count < 0 || first + count > RecordCount()) {
    throw Exception("TMemoryRecordTable.ReadRecords - records out of range");
  }
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(destination + size_t(i) * size_t(FRecordSize), FRecords[size_t(first + i)].data(),
                size_t(FRecordSize));
  }
}

// Columns are searched before the record id, so a column of the same name wins. The result is the
// column's index, -1 for the record id, or -2 for an unknown name when raiseIfMissing is false.
int32_t TMemoryRecordTable::InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (SameText(FColumns[size_t(i)].Name, name)) return i;
  }
  if (SameText(FRecordIdName, name)) return -1;
  if (raiseIfMissing) {
    throw Exception("Error in TKorvDataManager.InternalGetFieldNo - field \"" + name + "\" not found!");
  }
  return -2;
}

void TMemoryRecordTable::BuildIndexesProgress(double percentDone, bool start, bool finish) {
  FProgress.push_back(TProgress{percentDone, start, finish});
}

}  // namespace ferrox
