// TDBaseHeader: the table header and field descriptors of a ".dbf" file as read from its
// first bytes (every level: III, IV, 5, 7, FoxPro, Visual FoxPro), with the checks that
// keep a damaged header from sending the reader outside the file, and the writer of the
// headers of the levels we create.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrox::dbase {

struct TDBaseField {
  std::string Name;   // as stored: code-page bytes without the padding
  char Type = 'C';
  int Length = 0;     // bytes in the record
  int Decimals = 0;
  int Offset = 0;     // of the first byte in the record (the deletion flag is byte 0)
  bool Nullable = false;  // Visual FoxPro: a bit in _NullFlags tells NULL
  int NullBit = -1;       // that bit
  bool System = false;    // a hidden column (_NullFlags), not shown to callers
  bool InMdx = false;     // the field has a tag in the production .mdx
  uint32_t NextAutoInc = 0;  // dBASE 7 '+': the value the next record gets
};

// The flavours of the format that change how fields and memos are stored.
enum class TDBaseFlavor { Level3, Level4, Level7, FoxPro, VisualFoxPro };

struct TDBaseHeader {
  uint8_t Version = 0;
  TDBaseFlavor Flavor = TDBaseFlavor::Level3;
  bool HasMemo = false;       // the version byte asks for a memo file
  uint32_t RecordCount = 0;
  int HeaderLength = 0;
  int RecordLength = 0;
  bool ProductionMdx = false;
  uint8_t LanguageDriver = 0;
  int UpdateYear = 0, UpdateMonth = 0, UpdateDay = 0;
  std::vector<TDBaseField> Fields;  // every column, hidden ones included
  int NullFlagsField = -1;          // index of _NullFlags in Fields, -1 when none

  bool IsFox() const {
    return Flavor == TDBaseFlavor::FoxPro || Flavor == TDBaseFlavor::VisualFoxPro;
  }
};

// Parses the header from the file's first bytes (as many as the file has, up to its header
// length). Raises Exception naming path when the header is damaged: an unknown version,
// sizes the file cannot hold, no fields, a field outside the record, or more records than
// the file holds (a truncated last record).
TDBaseHeader ParseDBaseHeader(const std::string& path, const uint8_t* bytes, size_t count,
                              int64_t fileSize);

// The bytes the header occupies before the records for a level-3 or level-7 table:
// header, descriptors, end byte (and, at level 7, the driver name and reserved bytes).
std::vector<uint8_t> BuildDBaseHeader(const TDBaseHeader& header);

// The header length and record length the fields of header need, and their offsets.
void LayOutDBaseFields(TDBaseHeader& header);

}  // namespace ferrox::dbase
