// The type mapping. BLOB kinds are created with 10 bytes of the value in the record
// (size 20), as Paradox's own default memo field does.
#include "foreign/paradox/paradox_field_types.h"

#include "foreign/paradox/paradox_header.h"
#include "platform/system/exception.h"

namespace ferrox {

using namespace paradox_layout;

namespace {

// Ten of these 20 bytes are the BLOB pointer. A size below kBlobPointerBytes would make
// ReadParadoxHeader refuse the field.
constexpr int kBlobFieldSize = 20;
// The header keeps a field's size in one byte, so no alpha or bytes field can be wider.
constexpr int kLongestAlpha = 255;

TFieldDef Def(const std::string& name, TFieldType type, int size = 0) {
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  return def;
}

}  // namespace

// Only alpha, BCD and bytes pass size on. For the others Size stays 0, even for BLOB kinds, whose
// size byte counts just the part in the record. An unknown type gives ftUnknown instead of an
// exception.
TFieldDef ParadoxFieldDef(const std::string& name, uint8_t type, int size) {
  switch (type) {
    case kAlpha: return Def(name, ftString, size);
    case kDate: return Def(name, ftDate);
    case kShort: return Def(name, ftSmallint);
    case kLong: return Def(name, ftInteger);
    case kCurrency: return Def(name, ftCurrency);
    case kNumber: return Def(name, ftFloat);
    case kLogical: return Def(name, ftBoolean);
    case kMemo: return Def(name, ftMemo);
    case kBlob: return Def(name, ftBlob);
    case kFmtMemo: return Def(name, ftFmtMemo);
    case kOle: return Def(name, ftParadoxOle);
    case kGraphic: return Def(name, ftGraphic);
    case kTime: return Def(name, ftTime);
    case kTimestamp: return Def(name, ftDateTime);
    case kAutoInc: return Def(name, ftAutoInc);
    case kBcd: return Def(name, ftBCD, size);
    case kBytes: return Def(name, ftBytes, size);
    default: return Def(name, ftUnknown);
  }
}

// Not an exact inverse of ParadoxFieldDef: ftWord comes back as ftInteger and ftBCD as ftFloat.
// *changed is written only when a note applies, so a caller reusing one string must clear it
// between fields.
TParadoxFieldSpec ParadoxFieldSpecFor(const TFieldDef& field, std::string* changed) {
  auto note = [&](const std::string& text) {
    if (changed != nullptr) *changed = "Field " + field.Name + ": " + text;
  };
  switch (field.DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      // A wide string's size is halved, rounding up: 510 gives 255 and stays alpha, 511 gives 256
      // and becomes a memo.
      int characters = field.DataType == ftWideString ? (field.Size + 1) / 2 : field.Size;
      // ReadParadoxHeader refuses an alpha field of size 0, so an unsized string gets one
      // character.
      if (characters < 1) characters = 1;
      if (characters <= kLongestAlpha) return {kAlpha, characters};
      note("longer than 255 characters, stored as a memo.");
      return {kMemo, kBlobFieldSize};
    }
    case ftSmallint: return {kShort, 2};
    case ftInteger:
    // A signed 16-bit short ends at 32767, below a word's 65535.
    case ftWord: return {kLong, 4};
    case ftAutoInc: return {kAutoInc, 4};
    case ftLargeint:
      note("a 64-bit integer, stored as a number (exact up to 2^53).");
      return {kNumber, 8};
    case ftBoolean: return {kLogical, 1};
    case ftFloat:
    case ftBCD:
    case ftFMTBcd: return {kNumber, 8};
    case ftCurrency: return {kCurrency, 8};
    case ftDate: return {kDate, 4};
    case ftTime: return {kTime, 4};
    case ftDateTime:
    case ftTimeStamp: return {kTimestamp, 8};
    case ftBytes:
    case ftVarBytes:
      if (field.Size >= 1 && field.Size <= kLongestAlpha) return {kBytes, field.Size};
      note("more than 255 bytes, stored as a BLOB.");
      return {kBlob, kBlobFieldSize};
    case ftMemo: return {kMemo, kBlobFieldSize};
    case ftFmtMemo: return {kFmtMemo, kBlobFieldSize};
    case ftGraphic: return {kGraphic, kBlobFieldSize};
    case ftParadoxOle:
    case ftDBaseOle: return {kOle, kBlobFieldSize};
    case ftBlob:
    case ftTypedBinary: return {kBlob, kBlobFieldSize};
    default:
      // ftUnknown ends here too.
      throw Exception("Paradox tables cannot hold field \"" + field.Name + "\" of its type");
  }
}

}  // namespace ferrox
