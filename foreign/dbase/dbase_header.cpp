// Reading and writing the ".dbf" header: version byte, counts and sizes, the field
// descriptors of both descriptor sizes, and the checks of what a damaged file claims.
#include "foreign/dbase/dbase_header.h"

#include <algorithm>
#include <cstring>

#include "foreign/dbase/dbase_format.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox::dbase {

namespace {

// Turns the header bytes of a table into a TDBaseHeader and back. ParseDBaseHeader reads the
// version byte first, because the flavour it gives decides where the field descriptors start and
// how long they are, then checks lengths, fields and record count against the file and raises
// through Damaged when they disagree. For a new table LayOutDBaseFields must run before
// BuildDBaseHeader, which sizes its buffer by the header length worked out there.
[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
  throw Exception("dBASE table " + path + " is damaged: " + what);
}

// The flavour and memo flag of a version byte; false for a byte no dBASE program writes.
bool ReadVersion(uint8_t version, TDBaseHeader& header) {
  switch (version) {
    // Version 3 is shared by several programs' tables without a memo, and they are all treated as
    // Level3.
    case kVersionFoxBase:
    case kVersionLevel3:
      header.Flavor = TDBaseFlavor::Level3;
      return true;
    case kVersionLevel3Memo:
    case kVersionFoxBaseMemo:
      header.Flavor = TDBaseFlavor::Level3;
      header.HasMemo = true;
      return true;
    case 0x43:  // dBASE IV SQL table
    case 0x63:  // dBASE IV SQL system table
      header.Flavor = TDBaseFlavor::Level4;
      return true;
    case kVersionLevel4Memo:
    case 0xCB:  // dBASE IV SQL table with memo
      header.Flavor = TDBaseFlavor::Level4;
      header.HasMemo = true;
      return true;
    case kVersionLevel7:
      header.Flavor = TDBaseFlavor::Level7;
      return true;
    case kVersionLevel7Memo:
    case 0x84:  // version 4 with a memo file, as Perl's XBase writes dBASE IV tables
      header.Flavor = TDBaseFlavor::Level7;
      header.HasMemo = true;
      return true;
    case kVersionFoxProMemo:
      header.Flavor = TDBaseFlavor::FoxPro;
      header.HasMemo = true;
      return true;
    // These version bytes do not tell whether there is a memo file; ParseDBaseHeader finds that
    // out from the columns.
    case kVersionVisualFoxPro:
    case kVersionVisualFoxProAutoInc:
    case kVersionVisualFoxProVarchar:
      header.Flavor = TDBaseFlavor::VisualFoxPro;
      return true;
    default:
      return false;
  }
}

// The name ends at the first NUL or at the full size, so a name that fills its place needs no
// terminator. Trailing blanks are dropped.
std::string StoredName(const uint8_t* bytes, size_t size) {
  size_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  std::string name(reinterpret_cast<const char*>(bytes), length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool IsKnownType(char type) {
  // strchr would also find the terminating NUL, so type 0 is ruled out separately. The '0' in the
  // list is the type ParseDBaseHeader takes for the null flags column.
  return std::strchr("CNFLDMBGPIO@+TYVQW0", type) != nullptr && type != 0;
}

// Types whose column holds a memo block number.
bool IsMemoType(char type, const TDBaseHeader& header, int length) {
  // The same rule as IsMemoColumn in the field codec. The two must agree, or HasMemo would not
  // match the columns that are decoded as memo references.
  if (type == 'B') return !(header.Flavor == TDBaseFlavor::VisualFoxPro && length == 8);
  return type == 'M' || type == 'G' || type == 'P' || type == 'W';
}

}  // namespace

// bytes holds the first count bytes of the file and must reach to the end of the header; fileSize
// is the length of the whole file, against which the header's claims are measured. path serves
// only the messages.
TDBaseHeader ParseDBaseHeader(const std::string& path, const uint8_t* bytes, size_t count,
                              int64_t fileSize) {
  if (count < size_t(kHeaderSize)) Damaged(path, "the file is shorter than a table header");
  TDBaseHeader header;
  header.Version = bytes[kVersionOffset];
  if (!ReadVersion(header.Version, header)) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", header.Version);
    throw Exception("File " + path + " is not a dBASE table (version byte " + text + ")");
  }
  // The byte counts years from 1900, so 99 is 1999 and 124 is 2024.
  header.UpdateYear = 1900 + bytes[kUpdateOffset];
  header.UpdateMonth = bytes[kUpdateOffset + 1];
  header.UpdateDay = bytes[kUpdateOffset + 2];
  header.RecordCount = GetU32LE(bytes + kRecordCountOffset);
  header.HeaderLength = GetU16LE(bytes + kHeaderLengthOffset);
  header.RecordLength = GetU16LE(bytes + kRecordLengthOffset);
  header.ProductionMdx = (bytes[kFlagsOffset] & kFlagProductionMdx) != 0;
  header.LanguageDriver = bytes[kLanguageDriverOffset];

  // Some writers (Perl's XBase among them) mark dBASE IV tables with version 4, the number
  // of dBASE 7; where dBASE 7 keeps its driver name, such a file has its first descriptor.
  if (header.Flavor == TDBaseFlavor::Level7 && count > size_t(kHeaderSize + kTypeOffset) &&
      bytes[kHeaderSize + kTypeOffset] != 0 && IsKnownType(char(bytes[kHeaderSize + kTypeOffset]))) {
    // The byte tested is 32 + 11 = 43, the type of a first 32-byte descriptor. The change has to
    // come before the descriptor start and size are chosen below.
    header.Flavor = TDBaseFlavor::Level4;
  }
  bool level7 = header.Flavor == TDBaseFlavor::Level7;
  int first = level7 ? kLevel7HeaderSize : kHeaderSize;
  int descriptorSize = level7 ? kLevel7DescriptorSize : kDescriptorSize;
  // The extra 1 is the end byte, so the shortest length accepted is 33, or 69 for dBASE 7.
  if (header.HeaderLength < first + 1 || header.HeaderLength > fileSize) {
    Damaged(path, "header length " + std::to_string(header.HeaderLength) +
                      " does not fit a file of " + std::to_string(fileSize) + " bytes");
  }
  // A record has at least its deletion flag and one byte of data.
  if (header.RecordLength < 2) Damaged(path, "record length " + std::to_string(header.RecordLength));
  // The loop below reads up to HeaderLength, so that many bytes must be in the buffer.
  if (count < size_t(header.HeaderLength)) Damaged(path, "the header is cut short");

  // Byte 0 of a record is the deletion flag, so the first field starts at 1.
  int offset = 1;
  int nullBits = 0;
  // Ends at the end byte or when no whole descriptor is left. What follows the end byte, such as
  // the Visual FoxPro backlink, is not read as fields.
  for (int at = first; at + descriptorSize <= header.HeaderLength && bytes[at] != kDescriptorEnd;
       at += descriptorSize) {
    const uint8_t* descriptor = bytes + at;
    TDBaseField field;
    if (level7) {
      field.Name = StoredName(descriptor, kLevel7NameSize);
      field.Type = char(descriptor[kLevel7TypeOffset]);
      field.Length = descriptor[kLevel7LengthOffset];
      field.Decimals = descriptor[kLevel7DecimalsOffset];
      field.InMdx = descriptor[kLevel7MdxFlagOffset] != 0;
      field.NextAutoInc = GetU32LE(descriptor + kLevel7AutoIncOffset);
    } else {
      field.Name = StoredName(descriptor, kNameSize);
      field.Type = char(descriptor[kTypeOffset]);
      field.Length = descriptor[kLengthOffset];
      field.Decimals = descriptor[kDecimalsOffset];
      field.InMdx = descriptor[kMdxFieldFlagOffset] != 0;
      if (header.IsFox()) {
        field.System = (descriptor[kFoxFlagsOffset] & kFoxFlagSystem) != 0;
        field.Nullable = (descriptor[kFoxFlagsOffset] & kFoxFlagNullable) != 0;
      }
      // Clipper and FoxPro keep the high byte of a long character field in its decimals.
      if (field.Type == 'C' && field.Decimals != 0 && !header.IsFox()) {
        // Length 44 with 1 in the decimals is 44 + 256 = 300 characters. The decimals are then
        // cleared, as they counted no digits.
        field.Length += 256 * field.Decimals;
        field.Decimals = 0;
      }
    }
    if (!IsKnownType(field.Type)) {
      Damaged(path, "field " + std::to_string(header.Fields.size() + 1) + " has the unknown type '" +
                        std::string(1, field.Type) + "'");
    }
    // A field without bytes would share its offset with the next one.
    if (field.Length == 0) Damaged(path, "field " + field.Name + " has length 0");
    if (field.Type == '0') {
      field.System = true;
      // The field is not yet in the list, so the list's size is the index it will get.
      header.NullFlagsField = int(header.Fields.size());
    }
    // Nullable fields take their bits in descriptor order, counting from 0; fields that are not
    // nullable use none.
    if (field.Nullable) field.NullBit = nullBits++;
    field.Offset = offset;
    offset += field.Length;
    // Tested for every field, so that Offset and Length always stay within one record when the
    // codec reads or writes through them.
    if (offset > header.RecordLength) {
      Damaged(path, "field " + field.Name + " ends beyond the record length " +
                        std::to_string(header.RecordLength));
    }
    header.Fields.push_back(std::move(field));
  }
  if (header.Fields.empty()) Damaged(path, "the table has no fields");
  // The version byte alone does not settle the memo file, so one memo column is enough to set the
  // flag. It is never cleared here, even when no such column is found.
  for (const TDBaseField& field : header.Fields) {
    if (IsMemoType(field.Type, header, field.Length)) header.HasMemo = true;
  }
  // Each byte of the flags column serves eight nullable fields: nine of them need a length of 2.
  // The test waits until all descriptors are read, since the flags column may come after the
  // fields it serves.
  if (header.NullFlagsField >= 0 && nullBits > 8 * header.Fields[size_t(header.NullFlagsField)].Length) {
    Damaged(path, "_NullFlags is too short for its nullable fields");
  }
  // Computed in 64 bits, as a 32-bit count times the record length can exceed 32. A header of 97
  // bytes with 10 records of 20 needs 297; the end-of-file byte is not counted, so a file without
  // one passes.
  int64_t needed = int64_t(header.HeaderLength) + int64_t(header.RecordCount) * header.RecordLength;
  if (needed > fileSize) {
    Damaged(path, std::to_string(header.RecordCount) + " records need " + std::to_string(needed) +
                      " bytes, the file has " + std::to_string(fileSize) +
                      " (the last record is cut short)");
  }
  return header;
}

// Fills in the offsets, the record length and the header length from the field lengths. Fields of
// 10 and 5 bytes get offsets 1 and 11, a record of 16 and a header of 32 + 2 * 32 + 1 = 97 bytes,
// or 68 + 2 * 48 + 1 = 165 in dBASE 7.
void LayOutDBaseFields(TDBaseHeader& header) {
  bool level7 = header.Flavor == TDBaseFlavor::Level7;
  int offset = 1;
  for (TDBaseField& field : header.Fields) {
    field.Offset = offset;
    offset += field.Length;
  }
  header.RecordLength = offset;
  int descriptorSize = level7 ? kLevel7DescriptorSize : kDescriptorSize;
  header.HeaderLength = (level7 ? kLevel7HeaderSize : kHeaderSize) +
                        descriptorSize * int(header.Fields.size()) + 1;
}

std::vector<uint8_t> BuildDBaseHeader(const TDBaseHeader& header) {
  bool level7 = header.Flavor == TDBaseFlavor::Level7;
  // Starting from zeros supplies the reserved bytes and the padding of the names.
  std::vector<uint8_t> bytes(size_t(header.HeaderLength), 0);
  bytes[kVersionOffset] = header.Version;
  bytes[kUpdateOffset] = uint8_t(header.UpdateYear - 1900);
  bytes[kUpdateOffset + 1] = uint8_t(header.UpdateMonth);
  bytes[kUpdateOffset + 2] = uint8_t(header.UpdateDay);
  PutU32LE(&bytes[kRecordCountOffset], header.RecordCount);
  PutU16LE(&bytes[kHeaderLengthOffset], uint16_t(header.HeaderLength));
  PutU16LE(&bytes[kRecordLengthOffset], uint16_t(header.RecordLength));
  bytes[kFlagsOffset] = header.ProductionMdx ? kFlagProductionMdx : 0;
  bytes[kLanguageDriverOffset] = header.LanguageDriver;
  size_t at = level7 ? kLevel7HeaderSize : kHeaderSize;
  for (const TDBaseField& field : header.Fields) {
    uint8_t* descriptor = &bytes[at];
    if (level7) {
      // Copies at most 31 bytes, so a zero always ends the name.
      std::memcpy(descriptor, field.Name.data(), std::min<size_t>(field.Name.size(), kLevel7NameSize - 1));
      descriptor[kLevel7TypeOffset] = uint8_t(field.Type);
      descriptor[kLevel7LengthOffset] = uint8_t(field.Length);
      descriptor[kLevel7DecimalsOffset] = uint8_t(field.Decimals);
      descriptor[kLevel7MdxFlagOffset] = field.InMdx ? 1 : 0;
      PutU32LE(descriptor + kLevel7AutoIncOffset, field.NextAutoInc);
      at += kLevel7DescriptorSize;
    } else {
      // At most 10 of the 11 bytes are used, again leaving a closing zero.
      std::memcpy(descriptor, field.Name.data(), std::min<size_t>(field.Name.size(), kNameSize - 1));
      descriptor[kTypeOffset] = uint8_t(field.Type);
      descriptor[kLengthOffset] = uint8_t(field.Length);
      descriptor[kDecimalsOffset] = uint8_t(field.Decimals);
      descriptor[kMdxFieldFlagOffset] = field.InMdx ? 1 : 0;
      at += kDescriptorSize;
    }
  }
  // With the header length from LayOutDBaseFields this is the last byte of the buffer: index 96 of
  // 97 for two 32-byte descriptors.
  bytes[at] = kDescriptorEnd;
  return bytes;
}

}  // namespace ferrox::dbase
