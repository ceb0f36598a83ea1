// The column plans of the table dataset: the store encoding each column's type picks once,
// so that a field write runs the copy and the empty test of its own column without asking
// the column's type again; reads get the value test of their column.
#include "engine/dataset/column_plan.h"

#include <algorithm>
#include <cstring>

#include "platform/system/date_time.h"

namespace ferrox {
namespace {

// The bytes a write copies: a text column keeps its terminator.
int32_t CopySize(const TFieldHeader& header) {
  if (header.Type == ftString) return std::max(header.Size - 1, 0);
  if (header.Type == ftWideString) return std::max(header.Size - 2, 0);
  if (IsBlobFieldType(header.Type)) return 0;
  return header.Size;
}

// An open table's fixed-width columns have their type's size (the engine refuses any
// other when it reads the field headers).
TColumnStore ChooseStore(const TFieldHeader& header) {
  if (IsBlobFieldType(header.Type)) return TColumnStore::csNothing;
  switch (header.Type) {
    case ftString: return TColumnStore::csString;
    case ftWideString: return TColumnStore::csWideString;
    case ftBytes: return TColumnStore::csBytes;
    case ftDate: return TColumnStore::csDate;
    case ftDateTime: return TColumnStore::csDateTime;
    default: break;
  }
  switch (header.Size) {
    case 2: return TColumnStore::csFixed2;
    case 4: return TColumnStore::csFixed4;
    case 8: return TColumnStore::csFixed8;
    default: return TColumnStore::csBytes;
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
