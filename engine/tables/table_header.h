// The record file's table header and field headers, in both layout generations, encoded
// and decoded field by field. Old layout (versions up to 4.499), 56 bytes:
//
//   0 LastAutoInc (4) | 4 record id name (24, short string) | 28 field count (4)
//   | 32 record count (4) | 36 unused (4, only below 4.49) | 40 version (double)
//   | 48 id visibility | 49 compression | 50 encrypted | 51 counter low byte | 52 counter (4)
//
// New layout (version 4.5), 284 bytes:
//
//   0 LastAutoInc | 4 record id name (256) | 260 field count | 264 record count
//   | 268 version | 276 visibility | 277 compression | 278 encrypted | 279 low byte | 280 counter
//
// Field headers follow: name (21 or 256) | type (1) | reserved (2) | size (4) | required (1)
// | reserved (3): 32 or 267 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/tables/field_header.h"

namespace ferrox {

inline constexpr int32_t kOldTableHeaderSize = 56;
inline constexpr int32_t kOldTableHeaderSizeNoGap = 52;  // versions 4.49 to 4.499
inline constexpr int32_t kNewTableHeaderSize = 284;
inline constexpr int32_t kOldFieldHeaderSize = 32;
inline constexpr int32_t kNewFieldHeaderSize = 267;
inline constexpr int32_t kOldNameBytes = 21;   // short string: length + 20 characters
inline constexpr int32_t kNewNameBytes = 256;
inline constexpr int32_t kOldRecordIdNameBytes = 24;
inline constexpr int32_t kOldVersionOffset = 40;
inline constexpr int32_t kNewVersionOffset = 268;
// Versions probed at the two offsets, and the version given to a file neither matches.
inline constexpr double kOldVersionProbeLow = 1.11;
inline constexpr double kVersionProbeHigh = 4.501;
inline constexpr double kNewVersionProbeLow = 4.499;
inline constexpr double kUnprobedVersion = 2.1;

// The header items kept in memory while the table is open.
struct TTableHeader {
  int32_t LastAutoInc = 0;       // highest record id stored
  std::string RecordIdName;      // ANSI
  int32_t FieldCount = 0;        // stored columns, record id excluded
  int32_t RecordCount = 0;
  double Version = 4.5;
  uint8_t RecordIdVisibility = 0xFC;
  uint8_t CompressionLevel = 0;  // TCompressionLevel ordinal of the BLOBs
  bool Encrypted = false;
  int32_t ChangeCounter = 0;     // grows with every change of the records
};

// The bytes of a record file the version probe looks at (through the new layout's version).
inline constexpr int32_t kVersionProbeBytes = kNewVersionOffset + 8;

// The version of a record file from its first bytes (kVersionProbeBytes of them, or the
// whole file when it is shorter): an old-layout value at offset 40, else a new-layout one
// at 268, else kUnprobedVersion.
double ProbeTableVersion(std::span<const uint8_t> firstBytes);

// Layout generation by version.
bool UsesNewHeaderLayout(double version);  // above 4.499
int32_t TableHeaderSize(double version);
int32_t FieldHeaderSize(double version);

// Writes TableHeaderSize(header.Version) bytes at out; a name longer than its field
// holds is cut.
void EncodeTableHeader(const TTableHeader& header, uint8_t* out);
// Reads a header of the layout version selects; the version read from the bytes is
// kept in the result.
TTableHeader DecodeTableHeader(const uint8_t* in, double version);

void EncodeFieldHeader(const TFieldHeader& header, double version, uint8_t* out);
TFieldHeader DecodeFieldHeader(const uint8_t* in, double version);

// A short string of capacity bytes (length byte + characters); a length byte beyond the
// capacity is cut to it.
std::string GetShortString(const uint8_t* in, int32_t capacity);
// Zero-fills the capacity after the characters.
void PutShortString(uint8_t* out, int32_t capacity, const std::string& text);

}  // namespace ferrox
