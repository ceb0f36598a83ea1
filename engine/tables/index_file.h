// The index file T + ".idx": its layout, the parsing of its bytes (which come from outside
// and may be damaged) and the writing of definitions and arrays. The file is read whole and
// written from the start; the index component decides what a damaged file means.
//
//   header, 16 bytes: change counter (i32) | definition count (i32) | version (double)
//   each definition:  name (short string, 21 or 256 bytes) | key count n (i32) |
//                     n key columns (i32) | ascending bits | case-insensitive bits
//                     ((n + 7) / 8 bytes each) | case-insensitive (u8) | descending (u8) |
//                     options (u8, absent when version + 0.001 is not above 2.2)
//   then, only when the table has records: each index's record numbers (i32 each)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/index_record_source.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

constexpr int32_t kIndexFileCounterOffset = 0;
constexpr int32_t kIndexFileCountOffset = 4;
constexpr int32_t kIndexFileVersionOffset = 8;
constexpr int32_t kIndexFileHeaderSize = 16;
constexpr int32_t kIndexNameSizeOld = 21;   // table versions up to 4.499
constexpr int32_t kIndexNameSizeNew = 256;

// The bytes a definition's name takes for a table version.
int32_t IndexNameSize(double tableVersion);
// Whether definitions of a file of this version carry the options byte.
bool IndexFileHasOptions(double fileVersion);

// What the definitions part of an index file holds.
struct TIndexFileDefinitions {
  bool Usable = false;                // all definitions were read and make sense
  int32_t ChangeCounter = 0;          // stored with the file
  double Version = 0;                 // stored with the file
  std::vector<TIndexHeader> Headers;  // read so far (all of them when usable)
  int32_t AutoNameCount = 0;          // names read that begin with "@"
  size_t ArraysOffset = 0;            // where the arrays begin, when usable
};

// Reads the header and the definitions. A file shorter than the header, a count of 0 or
// less, an empty or overlong name, a key count outside 1 .. 10 x (field count + 1)^2, a
// key column the table does not have (or cannot index), or any short read makes the file
// unusable. table gives the field count, types and version.
TIndexFileDefinitions ParseIndexDefinitions(std::span<const uint8_t> bytes,
                                            const TIndexRecordSource& table);

// The arrays after the definitions: indexCount arrays of recordCount entries. nullopt
// when the bytes are short or an array is not each record number exactly once.
std::optional<std::vector<std::vector<int32_t>>> ParseIndexArrays(
    std::span<const uint8_t> bytes, size_t offset, int32_t indexCount, int32_t recordCount);

// The file's header and these definitions (temporary ones already left out): all of the
// file when the table has no records.
std::vector<uint8_t> FormatIndexDefinitions(int32_t changeCounter, double tableVersion,
                                            const std::vector<const TIndexHeader*>& headers);

// Writes one index array at the file's position, in pieces, so that saving never holds a
// second copy of every array.
void WriteIndexArray(TAbstractFile& file, const std::vector<int32_t>& entries);

}  // namespace ferrox
