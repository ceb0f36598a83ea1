// TIndexHeader: one index definition of a table (the engine's IndexHeaderType): its name,
// key columns, per-part direction and case bits, the whole-index flags and the options as
// given at creation. The index number used everywhere is the position in the index list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/index_defs.h"

namespace ferrox {

// The key column number that stands for the record id.
constexpr int32_t kRecordIdColumn = -1;

// Index names with a meaning: "@" + a column (or the record id's) name is an automatic
// index, "@@" + a string column's name its case-insensitive twin, "$_IDX_" + digits a
// temporary index that is never written to the index file.
inline constexpr std::string_view kAutoIndexPrefix = "@";
inline constexpr std::string_view kAutoCaseInsensitivePrefix = "@@";
inline constexpr std::string_view kTemporaryIndexPrefix = "$_IDX_";

struct TIndexHeader {
  std::string Name;                       // UTF-8, unique in the table ignoring case
  std::vector<int32_t> KeyFields;         // column numbers in key order; -1 the record id
  std::vector<uint8_t> AscendingBits;     // bit k set: part k ascending ((n + 7) / 8 bytes)
  std::vector<uint8_t> CaseInsensitiveBits;  // bit k set: part k ignores case
  bool CaseInsensitive = false;           // the index as a whole ignores case
  bool Descending = false;                // the index as a whole is descending
  TIndexOptions Options = 0;              // as given at creation

  // A definition of keyCount parts, all ascending and with case.
  static TIndexHeader Make(std::string name, std::vector<int32_t> keyFields,
                           TIndexOptions options);

  int32_t KeyCount() const { return static_cast<int32_t>(KeyFields.size()); }
  bool PartAscendingBit(int32_t part) const { return Bit(AscendingBits, part); }
  bool PartCaseInsensitiveBit(int32_t part) const { return Bit(CaseInsensitiveBits, part); }
  void SetPartAscending(int32_t part, bool value) { SetBit(AscendingBits, part, value); }
  void SetPartCaseInsensitive(int32_t part, bool value) {
    SetBit(CaseInsensitiveBits, part, value);
  }

  // Part k's order is reversed: its ascending bit is clear or the index is descending.
  bool PartDescending(int32_t part) const { return !PartAscendingBit(part) || Descending; }
  // Part k compares strings without case: its bit, the index's flag, or the caller's
  // override.
  bool PartIgnoresCase(int32_t part, bool caseInsensitiveOverride) const {
    return PartCaseInsensitiveBit(part) || CaseInsensitive || caseInsensitiveOverride;
  }

  bool IsTemporary() const;

  // Bytes of one per-part bitmap for keyCount parts.
  static int32_t BitmapSize(int32_t keyCount) { return (keyCount + 7) / 8; }

private:
  static bool Bit(const std::vector<uint8_t>& bits, int32_t k) {
    return (bits.at(static_cast<size_t>(k / 8)) >> (k % 8)) & 1;
  }
  static void SetBit(std::vector<uint8_t>& bits, int32_t k, bool value);
};

// Index and field names compare without regard to case throughout the engine.
bool SameIndexName(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace ferrox
