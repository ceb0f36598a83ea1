// TColumnPlan: how the table dataset reaches one stored column of its record buffers,
// worked out once when the table opens from the field headers and the record layout:
// where the value and its null bit lie, how many bytes a write copies, how a written
// value is stored (which also says what counts as empty and so is stored as NULL), and how
// a read hands the stored value over.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/field_header.h"
#include "engine/tables/record_layout.h"

namespace ferrox {

struct TColumnPlan;

// Stores a non-NULL native value of the column into record (the record image of a
// buffer); answers true, writing nothing, when the value is empty.
using TColumnStoreFunction = bool (*)(const TColumnPlan& plan, uint8_t* record, const uint8_t* value);

// Copies a non-NULL column's stored value from record into value (the field's native
// buffer); answers false when the stored value counts as no value (a zero date).
using TColumnLoadFunction = bool (*)(const TColumnPlan& plan, const uint8_t* record, uint8_t* value);

// A value object; MakeColumnPlans fills it. Offsets count from the record's start.
struct TColumnPlan {
  int32_t Offset = 0;        // of the value in the record image
  int32_t StorageSize = 0;   // bytes the column occupies (0 for a BLOB column)
  int32_t CopySize = 0;      // bytes a write copies: a text's terminator stays 0
  int32_t NullByte = 0;      // offset of the column's byte of the null bitmap
  uint8_t NullMask = 0;      // the column's bit in it (set: NULL)
  TFieldType Type = ftUnknown;
  TColumnStoreFunction Store = nullptr;  // chosen by the type, once
  TColumnLoadFunction Load = nullptr;    // likewise

  bool IsNull(const uint8_t* record) const { return (record[NullByte] & NullMask) != 0; }
  // Without a branch: the null bit is the one bit of the byte that changes.
  void SetNull(uint8_t* record, bool isNull) const {
    record[NullByte] = uint8_t((record[NullByte] & ~NullMask) | (isNull ? NullMask : 0));
  }
};

// One plan per stored column, in field order.
std::vector<TColumnPlan> MakeColumnPlans(const TFieldHeaderList& headers, const TRecordLayout& layout);

}  // namespace ferrox
