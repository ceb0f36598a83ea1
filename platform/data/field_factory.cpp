// The field class of each field type.
#include "platform/data/field_factory.h"

#include "platform/data/blob_field.h"
#include "platform/data/boolean_field.h"
#include "platform/data/bytes_fields.h"
#include "platform/data/date_time_fields.h"
#include "platform/data/float_fields.h"
#include "platform/data/integer_fields.h"
#include "platform/data/string_field.h"

namespace ferrox {

// Maps a field type to a new object of its field class and, separately, to the name that messages
// print. The switch hands ownership to the caller, who has to test for nullptr because types
// without a class fall to the default branch. TBlobField serves four types and is therefore told
// which one it stands for, while the other classes are built without an argument. The name table
// depends on the numeric order of the types, which the switch does not.
std::unique_ptr<TField> CreateFieldForType(TFieldType type) {
  switch (type) {
    case ftString:
      return std::make_unique<TStringField>();
    case ftFixedChar:
      return std::make_unique<TFixedCharField>();
    case ftWideString:
      return std::make_unique<TWideStringField>();
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftLargeint:
      return std::make_unique<TLargeintField>();
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>();
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>();
    case ftVarBytes:
      return std::make_unique<TVarBytesField>();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return std::make_unique<TBlobField>(type);
    case ftMemo:
      return std::make_unique<TMemoField>();
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    case ftFmtMemo:
      return std::make_unique<TFmtMemoField>();
    default:
      return nullptr;
  }
}

const char* FieldTypeName(TFieldType type) {
  // Indexed by the type's ordinal, so the order has to follow the enumeration: ftWord is 4 and
  // finds "Word". A type inserted in the middle needs its name at the same place, or later types
  // get wrong names.
  static const char* const kNames[] = {
      "Unknown",    "String",   "Smallint",  "Integer",  "Word",       "Boolean",
      "Float",      "Currency", "BCD",       "Date",     "Time",       "DateTime",
      "Bytes",      "VarBytes", "AutoInc",   "Blob",     "Memo",       "Graphic",
      "FmtMemo",    "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
      "WideString", "Largeint"};
  // The cast turns a negative value into a very large one, so this single comparison guards both
  // ends of the table.
  if (size_t(type) < sizeof kNames / sizeof kNames[0]) return kNames[type];
  return "Unknown";
}

}  // namespace ferrox
