// TColumnPlan: how the table dataset reaches one stored column of its record buffers,
// worked out once when the table opens from the field headers and the record layout:
// where the value and its null bit lie, how many bytes a write copies, how a written
// value is stored (which also says what counts as empty and so is stored as NULL), and
// which stored values a read counts as none.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/tables/field_header.h"
#include "engine/tables/record_layout.h"

namespace ferrox {

struct TColumnPlan;

// How a write stores a value, by the column's encoding: what it copies and what counts as
// empty (stored as NULL). Chosen once per column; StoreColumnValue below acts on it.
enum class TColumnStore : uint8_t {
  csFixed2, csFixed4, csFixed8,  // fixed-width values, never empty
  csBytes,                       // CopySize raw bytes, never empty
  csString,                      // ANSI text, empty when the first character is 0
  csWideString,                  // UTF-16 text, empty when the first unit is 0
  csDate,                        // day number, empty when 0
  csDateTime,                    // milliseconds, empty while their date part is 0
  csNothing,                     // BLOB: the value lives in the BLOB files
};

// Which stored values of a column with its null bit clear a read still counts as none.
enum TColumnValueTest : uint8_t {
  vtAny,       // every one is a value
  vtDayNumber, // a date: day number 0 is none
  vtDatePart,  // a date-time: milliseconds whose time stamp has date part 0 are none
};

// Whether stored milliseconds make a time stamp whose date part is not 0 (a date-time
// whose date part is 0 counts as empty).
bool DateTimeHasDatePart(double msecs);

// A value object; MakeColumnPlans fills it. Offsets count from the record's start.
struct TColumnPlan {
  int32_t Offset = 0;        // of the value in the record image
  int32_t StorageSize = 0;   // bytes the column occupies (0 for a BLOB column)
  int32_t CopySize = 0;      // bytes a write copies: a text's terminator stays 0
  int32_t NullByte = 0;      // offset of the column's byte of the null bitmap
  uint8_t NullMask = 0;      // the column's bit in it (set: NULL)
  TFieldType Type = ftUnknown;
  TColumnStore Store = TColumnStore::csNothing;  // chosen by the type, once
  TColumnValueTest ValueTest = vtAny;    // likewise
  bool NativeInPlace = false;  // the stored slot is the field's whole native value (not
                               // a BLOB, not a BCD of 8 stored bytes out of its native form)

  bool IsNull(const uint8_t* record) const { return (record[NullByte] & NullMask) != 0; }
  // Not NULL and not a stored value that counts as none.
  bool HasValue(const uint8_t* record) const {
    if (IsNull(record)) return false;
    if (ValueTest == vtAny) return true;
    const uint8_t* value = record + Offset;
    if (ValueTest == vtDayNumber) return (value[0] | value[1] | value[2] | value[3]) != 0;
    double msecs;
    std::memcpy(&msecs, value, 8);
    return DateTimeHasDatePart(msecs);
  }
  // Without a branch: the null bit is the one bit of the byte that changes.
  void SetNull(uint8_t* record, bool isNull) const {
    record[NullByte] = uint8_t((record[NullByte] & ~NullMask) | (isNull ? NullMask : 0));
  }
};

// Stores a non-NULL native value of the column into record (the record image of a
// buffer); answers true, writing nothing, when the value is empty. Inline, with the fixed
// sizes as constants, so that a field write makes no call and no library copy for them.
inline bool StoreColumnValue(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  uint8_t* slot = record + plan.Offset;
  switch (plan.Store) {
    case TColumnStore::csFixed2: std::memcpy(slot, value, 2); return false;
    case TColumnStore::csFixed4: std::memcpy(slot, value, 4); return false;
    case TColumnStore::csFixed8: std::memcpy(slot, value, 8); return false;
    case TColumnStore::csBytes: std::memcpy(slot, value, size_t(plan.CopySize)); return false;
    case TColumnStore::csString:
      if (value[0] == 0) return true;
      std::memcpy(slot, value, size_t(plan.CopySize));
      return false;
    case TColumnStore::csWideString:
      if (value[0] == 0 && value[1] == 0) return true;
      std::memcpy(slot, value, size_t(plan.CopySize));
      return false;
    case TColumnStore::csDate:
      if ((value[0] | value[1] | value[2] | value[3]) == 0) return true;
      std::memcpy(slot, value, 8);
      return false;
    case TColumnStore::csDateTime: {
      double msecs;
      std::memcpy(&msecs, value, 8);
      if (!DateTimeHasDatePart(msecs)) return true;
      std::memcpy(slot, value, 8);
      return false;
    }
    case TColumnStore::csNothing: return false;
  }
  return false;
}

// One plan per stored column, in field order.
std::vector<TColumnPlan> MakeColumnPlans(const TFieldHeaderList& headers, const TRecordLayout& layout);

}  // namespace ferrox
