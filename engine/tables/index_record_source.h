// TIndexRecordSource: what the index component of a table reads of its table. The table
// engine object implements it over its record pages and headers; the index component
// (TKorvIndexes) owns no records and reaches them only through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/field_type.h"

namespace ferrox {

// Every call comes under the table's lock, on the thread that holds it. The layout
// (field count, types, offsets, sizes, positions) must stay fixed while the index
// component is in use; the version may change only by conversion to the current layout.
class TIndexRecordSource {
public:
  virtual ~TIndexRecordSource() = default;

  // Records present, numbered 0 to RecordCount() - 1.
  virtual int32_t RecordCount() const = 0;
  // The RecordSize() bytes of record recNo (0 <= recNo < RecordCount()), newest version.
  // The pointer stays valid only until the next call of the source (the index component
  // copies what it must keep, so it never pins pages).
  virtual const uint8_t* RecordPointer(int32_t recNo) = 0;
  // The same record for a binary search over one of the table's indexes that probes it
  // depth levels below its first probe. Only the bytes the indexes' comparisons read (key
  // columns, record id, null bitmap) must be the record's: a source may answer from what
  // it keeps of those.
  virtual const uint8_t* SearchRecordPointer(int32_t recNo, int32_t depth) {
    (void)depth;
    return RecordPointer(recNo);
  }
  // Copies count consecutive records from first on (newest versions) into destination,
  // count * RecordSize() bytes. Used for whole-table scans, so that a table larger than
  // the page cache is read in long runs instead of a page per record.
  virtual void ReadRecords(int32_t first, int32_t count, uint8_t* destination) = 0;

  // The layout of one record: stored columns in field order, then the record id, the
  // null bitmap (a set bit i means column i is NULL) and the trailer.
  virtual int32_t FieldCount() const = 0;
  virtual TFieldType FieldType(int32_t fieldNo) const = 0;
  virtual int32_t FieldOffset(int32_t fieldNo) const = 0;
  virtual int32_t FieldSize(int32_t fieldNo) const = 0;  // storage size in the record
  virtual const std::string& FieldName(int32_t fieldNo) const = 0;  // UTF-8
  virtual int32_t RecordIdOffset() const = 0;     // data size D
  virtual int32_t NullBitmapOffset() const = 0;   // D + 4
  virtual int32_t RecordSize() const = 0;         // R

  // The record id's name (UTF-8), and InternalGetFieldNo: the 0-based column named name
  // ignoring case, -1 for the record id's name, -2 when there is none; with
  // raiseIfMissing set, a missing name raises "Error in TKorvDataManager.
  // InternalGetFieldNo - field "<name>" not found!" instead.
  virtual const std::string& RecordIdName() const = 0;
  virtual int32_t InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const = 0;

  // The table's format version and its change counter (grows with every record change).
  virtual double TableVersion() const = 0;
  virtual int32_t ChangeCounter() const = 0;

  // Index building progress, passed on to every connected dataset (its
  // OnBuildIndexesProgress, or the index-building window): once with start set at 0
  // per cent, after each index, and once with finish set at 100.
  virtual void BuildIndexesProgress(double percentDone, bool start, bool finish) = 0;
};

}  // namespace ferrox
