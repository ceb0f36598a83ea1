// TForeignRowLayout and TForeignRow: the slots of a foreign record buffer and the typed
// access to them, in the native forms that the data-access fields read.
#include "foreign/foreign_row.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/data/bcd.h"
#include "platform/data/field_factory.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Types whose slot holds a reference instead of the value. The layout constructor and IsBlob both
// ask here, so slot width and answer agree.
static bool IsBlobType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// Slots are packed in column order without padding, and the null flags follow the last one. Two
// columns of 2 and 4 bytes get offsets 0 and 2, FDataSize ends at 6, and their flags are bytes 6
// and 7.
TForeignRowLayout::TForeignRowLayout(const TFieldDefs& defs) {
  for (const TFieldDef& def : defs) {
    int size = 8;  // BLOB reference
    if (!IsBlobType(def.DataType)) {
      // A throwaway field is made just to ask its DataSize, so the slot is as wide as the field
      // class expects. SetSize must come first, because the width of a sized type depends on it.
      std::unique_ptr<TField> probe = CreateFieldForType(def.DataType);
      if (probe == nullptr) {
        throw Exception("Field type of column " + def.Name + " cannot be read");
      }
      probe->SetSize(def.Size);
      size = probe->DataSize();
    }
    FTypes.push_back(def.DataType);
    FDeclared.push_back(def.Size);
    // The offset is the total so far, so it has to be taken before this column's size is added.
    FOffsets.push_back(FDataSize);
    FSizes.push_back(size);
    FDataSize += size;
  }
}

bool TForeignRowLayout::IsBlob(int column) const { return IsBlobType(Type(column)); }

// Works in two fills because all values lie before NullFlags() and all flags after it.
void TForeignRow::Clear() {
  std::memset(FBuffer, 0, size_t(FLayout.NullFlags()));
  std::memset(FBuffer + FLayout.NullFlags(), 1, size_t(FLayout.ColumnCount()));
}

void TForeignRow::SetNull(int column) {
  // Zeroing the value as well keeps the old one from lingering behind the null flag.
  std::memset(Slot(column), 0, size_t(FLayout.Size(column)));
  FBuffer[FLayout.NullFlags() + column] = 1;
}

void TForeignRow::MarkPresent(int column) { FBuffer[FLayout.NullFlags() + column] = 0; }

void TForeignRow::SetInteger(int column, int64_t value) {
  uint8_t* slot = Slot(column);
  // The slot width picks the form, and higher bits are dropped without an error: 70000 in a 2-byte
  // slot is stored as 4464.
  switch (FLayout.Size(column)) {
    case 2:
      PutI16LE(slot, int16_t(value));
      break;
    case 4:
      PutI32LE(slot, int32_t(value));
      break;
    default:
      PutI64LE(slot, value);
      break;
  }
  MarkPresent(column);
}

int64_t TForeignRow::Integer(int column) const {
  const uint8_t* slot = Slot(column);
  switch (FLayout.Size(column)) {
    case 2:
      // Both 2-byte types store the same bits, so the type must decide the sign: 40000 reads back
      // as 40000 from ftWord but as -25536 from ftSmallint.
      return FLayout.Type(column) == ftWord ? int64_t(GetU16LE(slot)) : int64_t(GetI16LE(slot));
    case 4:
      return GetI32LE(slot);
    default:
      return GetI64LE(slot);
  }
}

void TForeignRow::SetFloat(int column, double value) {
  // Float makes the same type test; the two must change together, or a slot would be read in the
  // wrong form.
  if (FLayout.Type(column) == ftBCD) {
    DoubleToBcd(value, FLayout.DeclaredSize(column), Slot(column));
  } else {
    PutDoubleLE(Slot(column), value);
  }
  MarkPresent(column);
}

double TForeignRow::Float(int column) const {
  if (FLayout.Type(column) == ftBCD) return BcdToDouble(Slot(column));
  return GetDoubleLE(Slot(column));
}

void TForeignRow::SetBoolean(int column, bool value) {
  // True sets all 16 bits, while Boolean accepts any nonzero value.
  PutU16LE(Slot(column), value ? 0xFFFF : 0);
  MarkPresent(column);
}

bool TForeignRow::Boolean(int column) const { return GetU16LE(Slot(column)) != 0; }

// The native forms of TDataSet::DataConvert: a TTimeStamp day for dates, its
// milliseconds for times, milliseconds since day 0 for date-times.
void TForeignRow::SetDateTime(int column, TDateTime value) {
  SetTimeStamp(column, DateTimeToTimeStamp(value));
}

void TForeignRow::SetTimeStamp(int column, const TTimeStamp& stamp) {
  TFieldType type = FLayout.Type(column);
  // Day 1 is 1 January 0001, so 0 and below are refused. A time column stores no day and is
  // exempt. The check precedes any write, so a refused value leaves the row as it was.
  if (stamp.Date <= 0 && type != ftTime) throw Exception("Date before the year 1 cannot be stored");
  uint8_t* slot = Slot(column);
  std::memset(slot, 0, 8);
  if (type == ftDate) {
    PutI32LE(slot, stamp.Date);
  } else if (type == ftTime) {
    PutI32LE(slot, stamp.Time);
  } else {
    PutDoubleLE(slot, TimeStampToMSecs(stamp));
  }
  MarkPresent(column);
}

TDateTime TForeignRow::DateTime(int column) const {
  const uint8_t* slot = Slot(column);
  switch (FLayout.Type(column)) {
    case ftDate:
      return TimeStampToDateTime(TTimeStamp{0, GetI32LE(slot)});
    case ftTime:
      // The slot has no day, so kDateDelta, day zero of TDateTime, is supplied; 43200000
      // milliseconds come back as 0.5.
      return TimeStampToDateTime(TTimeStamp{GetI32LE(slot), kDateDelta});
    default:
      return TimeStampToDateTime(MSecsToTimeStamp(GetDoubleLE(slot)));
  }
}

void TForeignRow::SetText(int column, std::string_view bytes) {
  // The cut counts bytes: "ABCDEF" in a column declared as 4 keeps "ABCD". A negative declared
  // size counts as 0.
  size_t length = std::min(bytes.size(), size_t(std::max(FLayout.DeclaredSize(column), 0)));
  uint8_t* slot = Slot(column);
  // The zero fill ends shorter text, which is how Text finds its length.
  std::memset(slot, 0, size_t(FLayout.Size(column)));
  std::memcpy(slot, bytes.data(), length);
  MarkPresent(column);
}

std::string_view TForeignRow::Text(int column) const {
  const char* slot = reinterpret_cast<const char*>(Slot(column));
  // Text that fills the declared size needs no zero after it, as the limit stops the scan. The
  // view points into the record buffer and changes with it.
  return std::string_view(slot, strnlen(slot, size_t(std::max(FLayout.DeclaredSize(column), 0))));
}

void TForeignRow::SetWideText(int column, std::string_view utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  // The declared size is in bytes, so 10 allows 5 UTF-16 units.
  size_t limit = size_t(std::max(FLayout.DeclaredSize(column), 0)) / 2;
  // With a limit of 5, four letters and an emoji make 6 units; the cut leaves the emoji's first
  // half, which is dropped too, so 4 units remain.
  if (units.size() > limit) {
    units.resize(limit);
    // Never leave half of a surrogate pair at the end.
    if (!units.empty() && (units.back() & 0xFC00) == 0xD800) units.pop_back();
  }
  uint8_t* slot = Slot(column);
  std::memset(slot, 0, size_t(FLayout.Size(column)));
  for (size_t i = 0; i < units.size(); ++i) PutU16LE(slot + 2 * i, uint16_t(units[i]));
  MarkPresent(column);
}

std::string TForeignRow::WideText(int column) const {
  std::u16string units;
  const uint8_t* slot = Slot(column);
  // Stops at a zero unit or at the slot's end; the i + 1 test keeps an odd last byte from being
  // read as half a unit.
  for (int i = 0; i + 1 < FLayout.Size(column); i += 2) {
    char16_t unit = char16_t(GetU16LE(slot + i));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

// ftBytes holds exactly Size bytes; ftVarBytes a 2-byte length and then the bytes.
void TForeignRow::SetBytes(int column, std::string_view bytes) {
  uint8_t* slot = Slot(column);
  std::memset(slot, 0, size_t(FLayout.Size(column)));
  size_t limit = size_t(std::max(FLayout.DeclaredSize(column), 0));
  size_t length = std::min(bytes.size(), limit);
  // The stored length lets trailing zero bytes survive in ftVarBytes. Shorter ftBytes values are
  // padded with zeros, and their original length is lost.
  if (FLayout.Type(column) == ftVarBytes) {
    PutU16LE(slot, uint16_t(length));
    std::memcpy(slot + 2, bytes.data(), length);
  } else {
    std::memcpy(slot, bytes.data(), length);
  }
  MarkPresent(column);
}

std::string_view TForeignRow::Bytes(int column) const {
  const char* slot = reinterpret_cast<const char*>(Slot(column));
  if (FLayout.Type(column) == ftVarBytes) {
    // The length comes from the buffer, so it is capped at the slot less its 2-byte prefix to keep
    // the view inside the slot.
    size_t length = std::min<size_t>(GetU16LE(Slot(column)), size_t(FLayout.Size(column) - 2));
    return std::string_view(slot + 2, length);
  }
  // Always the full declared size: 3 bytes stored in a column of 8 come back with five zeros after
  // them.
  return std::string_view(slot, size_t(std::max(FLayout.DeclaredSize(column), 0)));
}

void TForeignRow::SetBlobReference(int column, int64_t reference) {
  PutI64LE(Slot(column), reference);
  MarkPresent(column);
}

// A NULL column set by Clear or SetNull gives 0 here, so IsNull has to tell it from a real
// reference of 0.
int64_t TForeignRow::BlobReference(int column) const { return GetI64LE(Slot(column)); }

}  // namespace ferrox
