// The index definition's construction, its bitmaps and the name rules of indexes.
#include "engine/tables/index_header.h"

#include "platform/system/text_encoding.h"

namespace ferrox {

// Builds index definitions and applies the name rules, which ignore case. Make takes the bitmap
// size before keyFields is moved away, and fills both bitmaps before SetBit touches them. Nine
// keys give two bytes per bitmap, with ascending bits 0xFF, 0x01 and the spare bits clear.
TIndexHeader TIndexHeader::Make(std::string name, std::vector<int32_t> keyFields,
                                TIndexOptions options) {
  TIndexHeader header;
  header.Name = std::move(name);
  header.Options = options;
  const int32_t bitmapSize = BitmapSize(static_cast<int32_t>(keyFields.size()));
  header.KeyFields = std::move(keyFields);
  header.AscendingBits.assign(static_cast<size_t>(bitmapSize), 0);
  header.CaseInsensitiveBits.assign(static_cast<size_t>(bitmapSize), 0);
  for (int32_t k = 0; k < header.KeyCount(); ++k) header.SetPartAscending(k, true);
  return header;
}

bool TIndexHeader::IsTemporary() const {
  return StartsWithIgnoringCase(Name, kTemporaryIndexPrefix);
}

// Part k is bit k % 8 of byte k / 8, lowest bit first: part 10 is mask 0x04 in byte 1. A part
// beyond the bitmap makes at() throw.
void TIndexHeader::SetBit(std::vector<uint8_t>& bits, int32_t k, bool value) {
  uint8_t& byte = bits.at(static_cast<size_t>(k / 8));
  const uint8_t mask = static_cast<uint8_t>(1u << (k % 8));
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

bool SameIndexName(std::string_view a, std::string_view b) { return SameText(a, b); }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace ferrox
