// The scalar part of copying a field value between datasets (see field_value_copy.h).
#include "engine/dataset/field_value_copy.h"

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

}  // namespace ferrox
