// The storable field types and their sizes inside a record.

#include "engine/tables/field_header.h"

namespace ferrox {

// Sorts field types into BLOB, indexable and storable ones, gives the fixed-size types their
// record bytes and checks a header's size against its type. The storable test is built from the
// other two plus ftBytes, so a type added to either becomes storable as well.
bool IsBlobFieldType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

bool IsIndexableFieldType(TFieldType type) {
  return (type >= ftString && type <= ftDateTime) || type == ftWideString || type == ftLargeint;
}

bool IsStorableFieldType(TFieldType type) {
  return IsIndexableFieldType(type) || type == ftBytes || IsBlobFieldType(type);
}

int32_t FixedStorageSize(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint:
      return 8;
    default:
      return 0;
  }
}

bool PlausibleFieldSize(const TFieldHeader& header) {
  if (IsBlobFieldType(header.Type)) return header.Size == 0;
  switch (header.Type) {
    case ftString:
    case ftWideString:
    case ftBytes:
      return header.Size >= 1;
    // A type outside the stored ones has the fixed size 0, so a header of size 0 would pass here;
    // test the type with IsStorableFieldType first.
    default:
      return header.Size == FixedStorageSize(header.Type);
  }
}

}  // namespace ferrox
