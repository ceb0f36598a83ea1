// The column plans of the table dataset and the store and load functions they choose
// from: one per encoding, so that a field write or read runs the copy and the empty test
// of its own column without asking the column's type again.
#include "engine/dataset/column_plan.h"

#include <algorithm>
#include <cstring>

#include "platform/system/date_time.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

// Fixed-width values of 2, 4 or 8 bytes: a copy the compiler makes without a library call.
template <int32_t Size>
bool StoreFixed(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  std::memcpy(record + plan.Offset, value, Size);
  return false;
}

bool StoreBytes(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  std::memcpy(record + plan.Offset, value, size_t(plan.CopySize));
  return false;
}

bool StoreString(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  if (value[0] == 0) return true;
  std::memcpy(record + plan.Offset, value, size_t(plan.CopySize));
  return false;
}

bool StoreWideString(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  if (value[0] == 0 && value[1] == 0) return true;
  std::memcpy(record + plan.Offset, value, size_t(plan.CopySize));
  return false;
}

// Day number 0 is the empty date.
bool StoreDate(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  if (GetI32LE(value) == 0) return true;
  std::memcpy(record + plan.Offset, value, 8);
  return false;
}

// Whether the time stamp that stored milliseconds make has a date part other than 0 (a
// date-time whose date part is 0 is empty). Every value from one whole day on has, and is
// below the limit where the conversion refuses it, so only the rest need the conversion
// (which also refuses NaN and infinities).
bool HasDatePart(double msecs) {
  constexpr double kMSecsPerDayD = 86400000.0;
  constexpr double kConvertibleLimit = 2147483647.0 * kMSecsPerDayD;
  if (msecs >= kMSecsPerDayD && msecs < kConvertibleLimit) return true;
  return MSecsToTimeStamp(msecs).Date != 0;
}

bool StoreDateTime(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  if (!HasDatePart(GetDoubleLE(value))) return true;
  std::memcpy(record + plan.Offset, value, 8);
  return false;
}

// BLOB values live in the BLOB files; a write here only clears the null bit.
bool StoreNothing(const TColumnPlan&, uint8_t*, const uint8_t*) { return false; }

// ---- reads: the whole stored slot goes into the native buffer (a text with its
// terminator); only dates have stored values that count as none ----

template <int32_t Size>
bool LoadFixed(const TColumnPlan& plan, const uint8_t* record, uint8_t* value) {
  std::memcpy(value, record + plan.Offset, Size);
  return true;
}

bool LoadBytes(const TColumnPlan& plan, const uint8_t* record, uint8_t* value) {
  std::memcpy(value, record + plan.Offset, size_t(plan.StorageSize));
  return true;
}

bool LoadDate(const TColumnPlan& plan, const uint8_t* record, uint8_t* value) {
  std::memcpy(value, record + plan.Offset, 8);
  return GetI32LE(value) != 0;
}

bool LoadDateTime(const TColumnPlan& plan, const uint8_t* record, uint8_t* value) {
  std::memcpy(value, record + plan.Offset, 8);
  return HasDatePart(GetDoubleLE(value));
}

// A BLOB value is read through a BLOB stream; the record only says whether there is one.
bool LoadNothing(const TColumnPlan&, const uint8_t*, uint8_t*) { return true; }


// The bytes a write copies: a text column keeps its terminator.
int32_t CopySize(const TFieldHeader& header) {
  if (header.Type == ftString) return std::max(header.Size - 1, 0);
  if (header.Type == ftWideString) return std::max(header.Size - 2, 0);
  if (IsBlobFieldType(header.Type)) return 0;
  return header.Size;
}

// An open table's fixed-width columns have their type's size (the engine refuses any
// other when it reads the field headers).
TColumnStoreFunction ChooseStore(const TFieldHeader& header) {
  if (IsBlobFieldType(header.Type)) return &StoreNothing;
  switch (header.Type) {
    case ftString: return &StoreString;
    case ftWideString: return &StoreWideString;
    case ftBytes: return &StoreBytes;
    case ftDate: return &StoreDate;
    case ftDateTime: return &StoreDateTime;
    default: break;
  }
  switch (header.Size) {
    case 2: return &StoreFixed<2>;
    case 4: return &StoreFixed<4>;
    case 8: return &StoreFixed<8>;
    default: return &StoreBytes;
  }
}

// A text or byte column copies its whole slot, whatever its size.
TColumnLoadFunction ChooseLoad(const TFieldHeader& header) {
  if (IsBlobFieldType(header.Type)) return &LoadNothing;
  if (header.Type == ftDate) return &LoadDate;
  if (header.Type == ftDateTime) return &LoadDateTime;
  switch (header.Size) {
    case 2: return &LoadFixed<2>;
    case 4: return &LoadFixed<4>;
    case 8: return &LoadFixed<8>;
    default: return &LoadBytes;
  }
}

}  // namespace

std::vector<TColumnPlan> MakeColumnPlans(const TFieldHeaderList& headers, const TRecordLayout& layout) {
  std::vector<TColumnPlan> plans(headers.size());
  for (size_t column = 0; column < headers.size(); ++column) {
    const TFieldHeader& header = headers[column];
    TColumnPlan& plan = plans[column];
    plan.Offset = layout.FieldOffsets[column];
    plan.StorageSize = header.Size;
    plan.CopySize = CopySize(header);
    plan.NullByte = layout.NullBitmapOffset + int32_t(column / 8);
    plan.NullMask = uint8_t(1u << (column % 8));
    plan.Type = header.Type;
    plan.Store = ChooseStore(header);
    plan.Load = ChooseLoad(header);
  }
  return plans;
}

}  // namespace ferrox
