// The scalar part of copying a field value between datasets (see field_value_copy.h).
#include "engine/dataset/field_value_copy.h"

#include <cstring>

#include "platform/data/native_buffer.h"
#include "platform/system/little_endian.h"

namespace ferrox {

bool CopyScalarFieldValue(TField& source, TField& target) {
  switch (target.DataType()) {
    case ftString: case ftFixedChar: case ftWideString:
      target.SetAsString(source.AsString());
      return true;
    case ftSmallint: case ftInteger: case ftWord:
      target.SetAsInteger(source.AsInteger());
      return true;
    case ftLargeint:  // whole: a value above 2147483647 must not pass through 32 bits
      target.SetAsLargeInt(source.AsLargeInt());
      return true;
    case ftBoolean:
      target.SetAsBoolean(source.AsBoolean());
      return true;
    case ftFloat: case ftCurrency: case ftBCD:
      target.SetAsFloat(source.AsFloat());
      return true;
    case ftDate: case ftTime: case ftDateTime:
      target.SetAsDateTime(source.AsDateTime());
      return true;
    default:
      return false;
  }
}

namespace {

// Whether a source value's native bytes mean the same in a target of this type. BCD is
// not among them: the engine stores it in a form of its own.
bool SharesNativeForm(TFieldType source, TFieldType target) {
  switch (target) {
    case ftString:
      return source == ftString || source == ftFixedChar;
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftBoolean:
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime:
      return source == target;
    default:
      return false;
  }
}

}  // namespace

bool CopyNativeFieldValue(TField& source, TField& target) {
  const TFieldType type = target.DataType();
  const int size = target.DataSize();
  if (!SharesNativeForm(source.DataType(), type) || source.DataSize() != size) return false;
  TNativeBuffer value{size_t(size)};
  if (!source.GetData(value.Data())) return true;
  if (type == ftString) {
    // The accessors read text up to its first NUL and write zeros after it.
    const size_t length = strnlen(value.Chars(), size_t(target.Size()));
    std::memset(value.Data() + length, 0, size_t(size) - length);
  } else if (type == ftBoolean) {
    // Any non-zero word reads as true (a foreign row holds FFFF); true is written as 1.
    PutU16LE(value.Data(), GetU16LE(value.Data()) != 0 ? 1 : 0);
  }
  target.SetData(value.Data());
  return true;
}

}  // namespace ferrox
