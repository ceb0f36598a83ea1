// The integer fields' native forms and ranges.
#include "platform/data/integer_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"

namespace ferrox {

int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

int64_t TIntegerField::MinValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::min();
    case ftWord:
      return 0;
    case ftLargeint:
      return std::numeric_limits<int64_t>::min();
    default:
      return std::numeric_limits<int32_t>::min();
  }
}

int64_t TIntegerField::MaxValue() const {
  switch (DataType()) {
    case ftSmallint:
      return std::numeric_limits<int16_t>::max();
    case ftWord:
      return std::numeric_limits<uint16_t>::max();
    case ftLargeint:
      return std::numeric_limits<int64_t>::max();
    default:
      return std::numeric_limits<int32_t>::max();
  }
}

bool TIntegerField::GetValue(int64_t& value) {
  uint8_t native[8] = {};
  if (!GetData(native)) return false;
  switch (DataType()) {
    case ftSmallint:
      value = GetI16LE(native);
      break;
    case ftWord:
      value = GetU16LE(native);
      break;
    case ftLargeint:
      value = GetI64LE(native);
      break;
    default:
      value = GetI32LE(native);
      break;
  }
  return true;
}

void TIntegerField::SetValue(int64_t value) {
  if (value < MinValue() || value > MaxValue()) {
    RangeError(IntToStr(value), IntToStr(MinValue()), IntToStr(MaxValue()));
  }
  uint8_t native[8] = {};
  switch (DataType()) {
    case ftSmallint:
      PutI16LE(native, int16_t(value));
      break;
    case ftWord:
      PutU16LE(native, uint16_t(value));
      break;
    case ftLargeint:
      PutI64LE(native, value);
      break;
    default:
      PutI32LE(native, int32_t(value));
      break;
  }
  SetData(native);
}

std::string TIntegerField::AsString() {
  int64_t value = 0;
  return GetValue(value) ? IntToStr(value) : "";
}

void TIntegerField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetValue(StrToInt64(value));
  }
}

// A 64-bit value that does not fit 32 bits is refused rather than cut short.
int32_t TIntegerField::AsInteger() {
  int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    RangeError(IntToStr(value), IntToStr(std::numeric_limits<int32_t>::min()),
               IntToStr(std::numeric_limits<int32_t>::max()));
  }
  return int32_t(value);
}

int64_t TIntegerField::AsLargeInt() {
  int64_t value = 0;
  return GetValue(value) ? value : 0;
}

void TIntegerField::SetAsFloat(double value) {
  double rounded = std::round(value);
  // 2^63 itself is the first double beyond every 64-bit integer.
  if (!(rounded >= double(MinValue()) && rounded <= double(MaxValue()) &&
        rounded < 9223372036854775808.0)) {
    RangeError(FloatToStr(value), IntToStr(MinValue()), IntToStr(MaxValue()));
  }
  SetValue(int64_t(rounded));
}

TVariant TIntegerField::AsVariant() {
  int64_t value = 0;
  if (!GetValue(value)) return TVariant::Null();
  switch (DataType()) {
    case ftSmallint:
      return TVariant(int16_t(value));
    case ftWord:
      return TVariant(uint16_t(value));
    case ftLargeint:
      return TVariant(value);
    default:
      return TVariant(int32_t(value));
  }
}

}  // namespace ferrox
