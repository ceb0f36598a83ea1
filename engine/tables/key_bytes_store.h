// TkwKeyBytesStore: for every record of a table, a copy of the bytes its indexes order by
// (the key columns, the record id and the null bitmap), so that a binary search over a
// table served through single-record pages compares in memory instead of loading a page
// for each probe. The record cache owns it and keeps it in step with the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/tables/records_page.h"

namespace ferrox {

// One run of bytes of a record that some index compares.
struct TRecordByteRange {
  int32_t Offset;
  int32_t Size;
  bool operator==(const TRecordByteRange&) const = default;
};

// Either empty, or holding the key bytes of every record 0 .. Count() - 1 of its table,
// which the owner keeps equal to the table's record count through Append, Change and
// Delete. Holds at most maxBytes of copies; an append past that empties it. Record()
// lays a record's key bytes at their offsets in a buffer of R bytes whose other bytes are
// zero; the pointer is valid until the next call. No lock of its own.
class TkwKeyBytesStore {
public:
  TkwKeyBytesStore(int32_t recordSize, size_t maxBytes);

  // The byte runs to keep, sorted and not overlapping (MergeRanges makes them so). A
  // change of them empties the store, whose copies no longer hold every compared byte.
  void SetRanges(std::vector<TRecordByteRange> ranges);
  const std::vector<TRecordByteRange>& Ranges() const { return FRanges; }

  // Empties the store and sets how many bytes of copies it may hold.
  void SetMaxBytes(size_t maxBytes);

  bool Filled() const { return FFilled; }
  int32_t Count() const { return FCount; }
  size_t MemoryUsed() const { return FCopies.capacity() + FRecord.capacity(); }

  // Copies the key bytes of every record of source, read in long runs. Answers false,
  // leaving the store empty, when the copies would pass maxBytes or no ranges are set.
  bool Fill(TRecordsSource& source);
  const uint8_t* Record(int32_t recNo);
  // The table gained record R bytes as its last record.
  void Append(const uint8_t* record);
  // Record recNo now holds the R bytes of record.
  void Change(int32_t recNo, const uint8_t* record);
  // Record recNo goes away and the last record takes its number.
  void Delete(int32_t recNo);
  // Empties the store and gives its memory back.
  void Clear();

  // Sorts ranges and joins those that overlap or touch.
  static std::vector<TRecordByteRange> MergeRanges(std::vector<TRecordByteRange> ranges);

private:
  void CopyOut(const uint8_t* record, uint8_t* copy) const;

  int32_t FRecordSize;                   // R
  size_t FMaxBytes;                      // copies held at most
  std::vector<TRecordByteRange> FRanges; // what a copy holds, in record order
  size_t FCopySize = 0;                  // bytes of one copy: the ranges' sizes summed
  bool FFilled = false;                  // holds every record of the table
  int32_t FCount = 0;                    // records held
  std::vector<uint8_t> FCopies;          // Count() copies, in record-number order
  std::vector<uint8_t> FRecord;          // R bytes: the record Record() lays out
};

}  // namespace ferrox
