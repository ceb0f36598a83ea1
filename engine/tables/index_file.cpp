// Reading and writing the bytes of the index file, field by field, with every length and
// count checked against what the file really holds.
#include "engine/tables/index_file.h"

#include <algorithm>

#include "engine/tables/index_comparer.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// A cursor over the file's bytes; every read reports whether the bytes were there.
class TByteReader {
public:
  // Turns the index file's bytes into index definitions and record orders, and back. The file
  // starts with a fixed header, followed by one definition per index and then one array of record
  // numbers per index. ParseIndexDefinitions must run first, because the arrays begin at the
  // ArraysOffset it finds. Both directions take the name slot size and the presence of the options
  // byte from the same two version rules, so a layout change has to be made in the reader and the
  // writer together. The cursor below refers to the caller's bytes without owning them, so they
  // must outlive it.
  TByteReader(std::span<const uint8_t> bytes, size_t position)
      : FBytes(bytes), FPosition(position) {}

  // Compares count with the bytes left instead of adding it to the position, since that sum could
  // wrap for a huge count. The first test keeps the unsigned subtraction from wrapping when the
  // position lies past the end.
  bool Has(size_t count) const { return FPosition <= FBytes.size() && FBytes.size() - FPosition >= count; }
  // Does no check of its own; call Has for the same count first.
  const uint8_t* Take(size_t count) {
    const uint8_t* at = FBytes.data() + FPosition;
    FPosition += count;
    return at;
  }
  bool ReadI32(int32_t& value) {
    if (!Has(4)) return false;
    value = GetI32LE(Take(4));
    return true;
  }
  bool ReadU8(uint8_t& value) {
    if (!Has(1)) return false;
    value = *Take(1);
    return true;
  }
  size_t Position() const { return FPosition; }

private:
  std::span<const uint8_t> FBytes;
  size_t FPosition;
};

// A name slot is a length byte followed by the characters and has a fixed size whatever the name's
// length. In a slot of 21 bytes, lengths 1 to 20 are accepted; 0 or 21 fails the definition.
bool ReadName(TByteReader& reader, int32_t nameSize, std::string& name) {
  if (!reader.Has(size_t(nameSize))) return false;
  const uint8_t* slot = reader.Take(size_t(nameSize));
  const int32_t length = slot[0];
  if (length == 0 || length > nameSize - 1) return false;
  name = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(slot + 1), size_t(length)));
  return true;
}

bool ValidKeyColumn(int32_t column, const TIndexRecordSource& table) {
  if (column == kRecordIdColumn) return true;
  // The range test must come before FieldType, which would otherwise be asked about a column
  // number straight from the file.
  return column >= 0 && column < table.FieldCount() && IsIndexableFieldType(table.FieldType(column));
}

bool ReadDefinition(TByteReader& reader, const TIndexRecordSource& table, int32_t nameSize,
                    bool hasOptions, TIndexHeader& header) {
  if (!ReadName(reader, nameSize, header.Name)) return false;
  int32_t keyCount = 0;
  // Caps the key count by the table's width: 4 columns and the id allow at most 10 * 5 * 5 = 250
  // parts. The 64-bit type keeps the product from overflowing 32 bits.
  const int64_t fieldsAndId = int64_t(table.FieldCount()) + 1;
  if (!reader.ReadI32(keyCount) || keyCount <= 0 || keyCount > 10 * fieldsAndId * fieldsAndId) {
    return false;
  }
  // Checked before the resize, so that a false count cannot cause a large allocation. It also
  // covers the reads in the loop, whose results are therefore ignored.
  if (!reader.Has(size_t(keyCount) * 4)) return false;
  header.KeyFields.resize(size_t(keyCount));
  for (int32_t& column : header.KeyFields) {
    reader.ReadI32(column);
    if (!ValidKeyColumn(column, table)) return false;
  }
  const size_t bitmapSize = size_t(TIndexHeader::BitmapSize(keyCount));
  if (!reader.Has(2 * bitmapSize)) return false;
  const uint8_t* ascending = reader.Take(bitmapSize);
  header.AscendingBits.assign(ascending, ascending + bitmapSize);
  const uint8_t* caseInsensitive = reader.Take(bitmapSize);
  header.CaseInsensitiveBits.assign(caseInsensitive, caseInsensitive + bitmapSize);
  uint8_t flag = 0;
  if (!reader.ReadU8(flag)) return false;
  header.CaseInsensitive = flag != 0;
  if (!reader.ReadU8(flag)) return false;
  header.Descending = flag != 0;
  // Files of a version without the options byte get 0.
  header.Options = 0;
  if (hasOptions && !reader.ReadU8(header.Options)) return false;
  return true;
}

// Writes the slot that ReadName reads: length byte, characters, then zeros up to nameSize. The
// length stored is the one after cutting, so it fits the slot. An empty name would be written with
// length 0, which ReadName refuses.
void PutName(std::vector<uint8_t>& out, const std::string& name, int32_t nameSize) {
  std::string ansi = Utf8ToAnsi(name);
  // An automatic index of an old table may outgrow the 20 characters its slot holds.
  if (ansi.size() > size_t(nameSize - 1)) ansi.resize(size_t(nameSize - 1));
  const size_t at = out.size();
  out.resize(at + size_t(nameSize), 0);
  out[at] = uint8_t(ansi.size());
  std::copy(ansi.begin(), ansi.end(), out.begin() + std::ptrdiff_t(at + 1));
}

void PutI32(std::vector<uint8_t>& out, int32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  PutI32LE(out.data() + at, value);
}

}  // namespace

// The threshold sits just under 4.5, so a version 4.5 held slightly low as a double still gets the
// new size.
int32_t IndexNameSize(double tableVersion) {
  return tableVersion > 4.499 ? kIndexNameSizeNew : kIndexNameSizeOld;
}

bool IndexFileHasOptions(double fileVersion) { return fileVersion + 0.001 > 2.2; }

TIndexFileDefinitions ParseIndexDefinitions(std::span<const uint8_t> bytes,
                                            const TIndexRecordSource& table) {
  TIndexFileDefinitions result;
  if (bytes.size() < size_t(kIndexFileHeaderSize)) return result;
  result.ChangeCounter = GetI32LE(bytes.data() + kIndexFileCounterOffset);
  const int32_t count = GetI32LE(bytes.data() + kIndexFileCountOffset);
  result.Version = GetDoubleLE(bytes.data() + kIndexFileVersionOffset);
  // A file that lists no index returns its counter and version, but Usable is not set on this
  // path.
  if (count <= 0) return result;
  TByteReader reader(bytes, size_t(kIndexFileHeaderSize));
  // The slot size follows the table's version, whereas the options byte follows the version stored
  // in the index file.
  const int32_t nameSize = IndexNameSize(table.TableVersion());
  const bool hasOptions = IndexFileHasOptions(result.Version);
  for (int32_t i = 0; i < count; ++i) {
    TIndexHeader header;
    const bool read = ReadDefinition(reader, table, nameSize, hasOptions, header);
    // Counted before the failure is acted on, so an automatic name still counts when the rest of
    // its definition cannot be read.
    if (!header.Name.empty() && header.Name[0] == '@') ++result.AutoNameCount;
    // The definitions read so far are kept, but ArraysOffset stays unset: without the end of this
    // definition the start of the arrays is unknown.
    if (!read) return result;
    result.Headers.push_back(std::move(header));
  }
  result.Usable = true;
  result.ArraysOffset = reader.Position();
  return result;
}

// Accepts an array only if it is a permutation of the record numbers. With recordCount 3, the
// entries 2, 0, 1 pass, while 2, 0, 2 fail on the repeat. As there are exactly recordCount
// entries, in range and without repeats, no record can be missing. One bad array rejects them all.
std::optional<std::vector<std::vector<int32_t>>> ParseIndexArrays(
    std::span<const uint8_t> bytes, size_t offset, int32_t indexCount, int32_t recordCount) {
  TByteReader reader(bytes, offset);
  std::vector<std::vector<int32_t>> arrays(static_cast<size_t>(indexCount));
  std::vector<bool> seen;
  for (std::vector<int32_t>& array : arrays) {
    if (!reader.Has(size_t(recordCount) * 4)) return std::nullopt;
    const uint8_t* at = reader.Take(size_t(recordCount) * 4);
    array.resize(size_t(recordCount));
    // The marks are cleared for each array, since every index lists the same records again.
    seen.assign(size_t(recordCount), false);
    for (int32_t i = 0; i < recordCount; ++i) {
      const int32_t recordNo = GetI32LE(at + 4 * size_t(i));
      if (recordNo < 0 || recordNo >= recordCount || seen[size_t(recordNo)]) return std::nullopt;
      seen[size_t(recordNo)] = true;
      array[size_t(i)] = recordNo;
    }
  }
  return arrays;
}

std::vector<uint8_t> FormatIndexDefinitions(int32_t changeCounter, double tableVersion,
                                            const std::vector<const TIndexHeader*>& headers) {
  std::vector<uint8_t> out(size_t(kIndexFileHeaderSize), 0);
  PutI32LE(out.data() + kIndexFileCounterOffset, changeCounter);
  PutI32LE(out.data() + kIndexFileCountOffset, int32_t(headers.size()));
  PutDoubleLE(out.data() + kIndexFileVersionOffset, tableVersion);
  const int32_t nameSize = IndexNameSize(tableVersion);
  const bool hasOptions = IndexFileHasOptions(tableVersion);
  for (const TIndexHeader* header : headers) {
    PutName(out, header->Name, nameSize);
    PutI32(out, header->KeyCount());
    for (int32_t column : header->KeyFields) PutI32(out, column);
    // The bitmaps go out at their own length, while the reader expects BitmapSize of the key count
    // for each, so they must have that size.
    out.insert(out.end(), header->AscendingBits.begin(), header->AscendingBits.end());
    out.insert(out.end(), header->CaseInsensitiveBits.begin(), header->CaseInsensitiveBits.end());
    out.push_back(header->CaseInsensitive ? 1 : 0);
    out.push_back(header->Descending ? 1 : 0);
    if (hasOptions) out.push_back(header->Options);
  }
  return out;
}

// Writes at the file's current position in pieces of 65536 entries, which bounds the buffer to 256
// KiB and keeps the byte count within int32_t. 100000 entries go out as 65536 and then 34464; an
// empty array writes nothing.
void WriteIndexArray(TAbstractFile& file, const std::vector<int32_t>& entries) {
  constexpr size_t kPieceEntries = 64 << 10;
  std::vector<uint8_t> piece(std::min(entries.size(), kPieceEntries) * 4);
  for (size_t first = 0; first < entries.size(); first += kPieceEntries) {
    const size_t count = std::min(kPieceEntries, entries.size() - first);
    for (size_t i = 0; i < count; ++i) PutI32LE(piece.data() + 4 * i, entries[first + i]);
    file.WriteBuffer(piece.data(), int32_t(count * 4));
  }
}

}  // namespace ferrox
