// The floating-point fields' native forms and text.
#include "platform/data/float_fields.h"

#include <cmath>
#include <limits>

#include "platform/data/bcd.h"
#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"

namespace ferrox {

// Converts floating-point fields to and from text, integers and variants, with a double as the
// common form. The conversions go through the virtual AsFloat and SetAsFloat, so TBCDField
// overrides these and inherits the rest. NULL reads as 0 here, while AsString and AsVariant test
// IsNull first to keep it apart.
double TFloatField::AsFloat() {
  uint8_t scratch[8];
  const uint8_t* native = ReadSmallNative(scratch);
  return native != nullptr ? GetDoubleLE(native) : 0;
}

void TFloatField::SetAsFloat(double value) {
  uint8_t native[8];
  PutDoubleLE(native, value);
  SetData(native);
}

std::string TFloatField::AsString() {
  if (IsNull()) return "";
  return FloatToStr(AsFloat());
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsFloat(StrToFloat(value));
  }
}

int32_t TFloatField::AsInteger() {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  double rounded = std::round(AsFloat());
  // The negated test also catches NaN, which fails both comparisons and must not reach the cast.
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max())) {
    RangeError(FloatToStr(rounded), IntToStr(std::numeric_limits<int32_t>::min()),
               IntToStr(std::numeric_limits<int32_t>::max()));
  }
  return int32_t(rounded);
}

int64_t TFloatField::AsLargeInt() {
  double rounded = std::round(AsFloat());
  // The upper bound is strict because 2^63 is a double but one more than the largest int64_t.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
    RangeError(FloatToStr(rounded), IntToStr(std::numeric_limits<int64_t>::min()),
               IntToStr(std::numeric_limits<int64_t>::max()));
  }
  return int64_t(rounded);
}

TVariant TFloatField::AsVariant() {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsFloat());
}

TBCDField::TBCDField() : TFloatField(ftBCD) { SetSize(4); }

int TBCDField::DataSize() const { return kBcdSize; }

double TBCDField::AsFloat() {
  double value = 0;
  if (!GetData(&value, false)) return 0;
  return value;
}

void TBCDField::SetAsFloat(double value) { SetData(&value, false); }

}  // namespace ferrox
