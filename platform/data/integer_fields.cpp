// The integer fields' native forms and ranges.
#include "platform/data/integer_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"

namespace ferrox {

TIntegerField::TIntegerField(TFieldType dataType) : TField(dataType) {
  switch (dataType) {
    case ftSmallint:
      FDataSize = 2;
      FMinValue = std::numeric_limits<int16_t>::min();
      FMaxValue = std::numeric_limits<int16_t>::max();
      break;
    case ftWord:
      FDataSize = 2;
      FMinValue = 0;
      FMaxValue = std::numeric_limits<uint16_t>::max();
      break;
    case ftLargeint:
      FDataSize = 8;
      FMinValue = std::numeric_limits<int64_t>::min();
      FMaxValue = std::numeric_limits<int64_t>::max();
      break;
    default:
      FDataSize = 4;
      FMinValue = std::numeric_limits<int32_t>::min();
      FMaxValue = std::numeric_limits<int32_t>::max();
      break;
  }
}

bool TIntegerField::GetValue(int64_t& value) {
  uint8_t scratch[8];
  const uint8_t* native = ReadSmallNative(scratch);
  if (native == nullptr) return false;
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

// Little-endian, the narrower native forms are the first bytes of the 64-bit one, and a
// value inside the type's range is the same number there: one form serves every type.
void TIntegerField::SetValue(int64_t value) {
  if (value < FMinValue || value > FMaxValue) {
    RangeError(IntToStr(value), IntToStr(FMinValue), IntToStr(FMaxValue));
  }
  uint8_t native[8];
  PutI64LE(native, value);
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
  int64_t value = 0;
  GetValue(value);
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
