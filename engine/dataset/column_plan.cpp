// The column plans of the table dataset and the store functions they choose from: one per
// encoding, so that a field write runs the copy and the empty test of its own column
// without asking the column's type again; reads get the value test of their column.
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

bool StoreDateTime(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
  if (!DateTimeHasDatePart(GetDoubleLE(value))) return true;
  std::memcpy(record + plan.Offset, value, 8);
  return false;
}

// BLOB values live in the BLOB files; a write here only clears the null bit.
bool StoreNothing(const TColumnPlan&, uint8_t*, const uint8_t*) { return false; }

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

TColumnValueTest ChooseValueTest(const TFieldHeader& header) {
  if (header.Type == ftDate) return vtDayNumber;
  if (header.Type == ftDateTime) return vtDatePart;
  return vtAny;
}

}  // namespace

// Every value from one whole day on has a later date, and is below the limit where the
// conversion refuses it, so only the rest need the conversion (which also refuses NaN and
// infinities).
bool DateTimeHasDatePart(double msecs) {
  constexpr double kMSecsPerDayD = 86400000.0;
  constexpr double kConvertibleLimit = 2147483647.0 * kMSecsPerDayD;
  if (msecs >= kMSecsPerDayD && msecs < kConvertibleLimit) return true;
  return MSecsToTimeStamp(msecs).Date != 0;
}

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
    plan.ValueTest = ChooseValueTest(header);
    plan.NativeInPlace = !IsBlobFieldType(header.Type) && header.Type != ftBCD;
  }
  return plans;
}

}  // namespace ferrox
