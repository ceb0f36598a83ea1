// The record comparison of an index, part by part and type by type, over the record
// bytes laid out as the table's record source describes them.
#include "engine/tables/index_comparer.h"

#include <string>

#include "engine/tables/index_value_order.h"
#include "platform/locale/ansi_collation.h"
#include "platform/locale/wide_collation.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

// Orders two records by walking the key parts of an index until one differs. A part is either the
// record id or a column, whose NULL bits are tested before its bytes are compared by type; a
// descending column part then reverses its result. Strings go through the collations, with wide
// text first rebuilt from its little-endian units. No state is kept here, and values are read at
// the offsets the record source gives, so both records must have its layout.
std::u16string WideText(const uint8_t* value, int32_t size) {
  const int32_t length = WideValueLength(value, size);
  std::u16string text(static_cast<size_t>(length), u'\0');
  for (int32_t i = 0; i < length; ++i) text[size_t(i)] = char16_t(GetU16LE(value + 2 * i));
  return text;
}

// For a partial key the length of b is the limit handed to the collation, so the sought key must
// be b; swapping the two records can change the answer.
int CompareAnsi(const uint8_t* a, const uint8_t* b, int32_t size, bool ignoreCase,
                bool partialKey) {
  const std::string_view left = AnsiValue(a, size);
  const std::string_view right = AnsiValue(b, size);
  const TAnsiCollation& collation = EngineCollation();
  if (partialKey) {
    return ignoreCase ? collation.CompareTextL(left, right, right.size())
                      : collation.CompareL(left, right, right.size());
  }
  return collation.Compare(left, right, ignoreCase);
}

int CompareWide(const uint8_t* a, const uint8_t* b, int32_t size, bool ignoreCase,
                bool partialKey) {
  std::u16string left = WideText(a, size);
  const std::u16string right = WideText(b, size);
  // Cutting a to the key's length in UTF-16 units lets "Abcdef" match the key "Abc". A value
  // shorter than the key stays whole and can still differ from it.
  if (partialKey && left.size() > right.size()) left.resize(right.size());
  return UserWideCollation().Compare(left, right, ignoreCase);
}

// Two non-NULL values of one column, ascending.
int CompareFieldValues(TFieldType type, const uint8_t* a, const uint8_t* b, int32_t size,
                       bool ignoreCase, bool partialKey) {
  switch (type) {
    case ftString: return CompareAnsi(a, b, size, ignoreCase, partialKey);
    case ftWideString: return CompareWide(a, b, size, ignoreCase, partialKey);
    case ftSmallint: return CompareValues(GetI16LE(a), GetI16LE(b));
    case ftInteger: return CompareValues(GetI32LE(a), GetI32LE(b));
    case ftLargeint: return CompareValues(GetI64LE(a), GetI64LE(b));
    case ftWord: return CompareValues(GetU16LE(a), GetU16LE(b));
    // Only the first byte counts, so 1 and 0xFF are the same true.
    case ftBoolean: return CompareValues(a[0] != 0, b[0] != 0);
    case ftFloat:
    case ftCurrency: return CompareDoubles(GetDoubleLE(a), GetDoubleLE(b));
    // Dates and times take 8 bytes of the record, but only the first 4 take part in the order.
    case ftDate: return CompareValues(GetI32LE(a), GetI32LE(b));
    case ftTime: return CompareValues(GetI32LE(a), GetI32LE(b));
    case ftDateTime:
      return CompareDoubles(RoundedDateTime(GetDoubleLE(a)), RoundedDateTime(GetDoubleLE(b)));
    default: return 0;  // ftBCD never orders; no other type reaches a key
  }
}

int ComparePart(const TIndexHeader& index, int32_t part, const TIndexRecordSource& table,
                const uint8_t* a, const uint8_t* b, bool partialKey, bool caseInsensitive) {
  const int32_t fieldNo = index.KeyFields[size_t(part)];
  if (fieldNo == kRecordIdColumn) {
    const int32_t at = table.RecordIdOffset();
    return CompareValues(GetU32LE(a + at), GetU32LE(b + at));
  }
  const bool aNull = IsFieldNull(table, a, fieldNo);
  const bool bNull = IsFieldNull(table, b, fieldNo);
  int result;
  if (aNull || bNull) {
    // The flags are negated because false sorts before true: NULL against a value compares 0 with
    // 1 and gives -1, and two NULLs give 0. The value bytes of a NULL column are not looked at.
    result = CompareValues(!aNull, !bNull);
  } else {
    const TFieldType type = table.FieldType(fieldNo);
    const int32_t offset = table.FieldOffset(fieldNo);
    const bool ignoreCase = index.PartIgnoresCase(part, caseInsensitive);
    result = CompareFieldValues(type, a + offset, b + offset, table.FieldSize(fieldNo),
                                ignoreCase, partialKey);
  }
  // The reversal also covers the NULL result, so NULLs come last in a descending part.
  return index.PartDescending(part) ? -result : result;
}

}  // namespace

int CompareRecordsByIndex(const TIndexHeader& index, const TIndexRecordSource& table,
                          const uint8_t* a, const uint8_t* b, bool partialKey,
                          bool caseInsensitive) {
  for (int32_t part = 0; part < index.KeyCount(); ++part) {
    const int result = ComparePart(index, part, table, a, b, partialKey, caseInsensitive);
    if (result != 0) return result;
  }
  return 0;
}

bool IsFieldNull(const TIndexRecordSource& table, const uint8_t* record, int32_t fieldNo) {
  // A set bit means NULL, counted from the lowest bit: column 10 is bit 2 of the bitmap's second
  // byte.
  const uint8_t byte = record[table.NullBitmapOffset() + fieldNo / 8];
  return (byte >> (fieldNo % 8)) & 1;
}

}  // namespace ferrox
