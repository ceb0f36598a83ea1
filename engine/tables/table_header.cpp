// Encoding and decoding of the table header and the field headers of both layouts.

#include "engine/tables/table_header.h"

#include <algorithm>
#include <cstring>

#include "platform/system/little_endian.h"

namespace ferrox {

namespace {

// Offsets of the items after the record id name, from the layout's start.
struct TTailOffsets {
  // Visibility also anchors the items behind it: compression at +1, encrypted at +2, the counter's
  // low byte at +3 and the full counter at +4. The initializers in TailOffsets are positional, so
  // the order of these members matters.
  int32_t FieldCount, RecordCount, Version, Visibility;
};

TTailOffsets TailOffsets(double version) {
  if (UsesNewHeaderLayout(version)) return {260, 264, 268, 276};
  // Below 4.49 an unused 4-byte gap follows the record count at 32, which puts the version at 40.
  // Without the gap it follows directly at 32 + 4 = 36.
  if (version < 4.49) return {28, 32, 40, 48};
  return {28, 32, 36, 44};
}

int32_t RecordIdNameBytes(double version) {
  return UsesNewHeaderLayout(version) ? kNewNameBytes : kOldRecordIdNameBytes;
}

int32_t NameBytes(double version) {
  return UsesNewHeaderLayout(version) ? kNewNameBytes : kOldNameBytes;
}

}  // namespace

double ProbeTableVersion(std::span<const uint8_t> firstBytes) {
  // The old offset is tried first. In a new-layout file, bytes 40 to 47 lie inside the 256-byte
  // record id name, and a short name leaves them zero. 0.0 is not above 1.11, so the probe goes on
  // to offset 268.
  if (firstBytes.size() >= size_t(kOldVersionOffset) + 8) {
    const double v = GetDoubleLE(firstBytes.data() + kOldVersionOffset);
    if (v > kOldVersionProbeLow && v < kVersionProbeHigh) return v;
  }
  if (firstBytes.size() >= size_t(kVersionProbeBytes)) {
    const double v = GetDoubleLE(firstBytes.data() + kNewVersionOffset);
    if (v > kNewVersionProbeLow && v < kVersionProbeHigh) return v;
  }
  // Also reached with fewer than 48 bytes; 2.1 selects the old layout with the gap.
  return kUnprobedVersion;
}

bool UsesNewHeaderLayout(double version) { return version > 4.499; }

int32_t TableHeaderSize(double version) {
  if (UsesNewHeaderLayout(version)) return kNewTableHeaderSize;
  return version < 4.49 ? kOldTableHeaderSize : kOldTableHeaderSizeNoGap;
}

int32_t FieldHeaderSize(double version) {
  return UsesNewHeaderLayout(version) ? kNewFieldHeaderSize : kOldFieldHeaderSize;
}

std::string GetShortString(const uint8_t* in, int32_t capacity) {
  // With a capacity of 24, a length byte of 200 is cut to 23, which keeps the read inside the
  // field.
  const int32_t length = std::min<int32_t>(in[0], capacity - 1);
  return std::string(reinterpret_cast<const char*>(in + 1), size_t(length));
}

void PutShortString(uint8_t* out, int32_t capacity, const std::string& text) {
  const int32_t length = std::min<int32_t>(int32_t(text.size()), std::min(capacity - 1, 255));
  std::memset(out, 0, size_t(capacity));
  out[0] = uint8_t(length);
  std::memcpy(out + 1, text.data(), size_t(length));
}

void EncodeTableHeader(const TTableHeader& header, uint8_t* out) {
  const double version = header.Version;
  // Clearing the whole header first leaves zeros in the gap below version 4.49 instead of whatever
  // out held before.
  std::memset(out, 0, size_t(TableHeaderSize(version)));
  const TTailOffsets at = TailOffsets(version);
  PutI32LE(out, header.LastAutoInc);
  PutShortString(out + 4, RecordIdNameBytes(version), header.RecordIdName);
  PutI32LE(out + at.FieldCount, header.FieldCount);
  PutI32LE(out + at.RecordCount, header.RecordCount);
  PutDoubleLE(out + at.Version, version);
  out[at.Visibility] = header.RecordIdVisibility;
  out[at.Visibility + 1] = header.CompressionLevel;
  out[at.Visibility + 2] = header.Encrypted ? 1 : 0;
  // A counter of 300 stores 300 & 0xFF = 44 here. DecodeTableHeader skips this byte and reads the
  // full value behind it.
  out[at.Visibility + 3] = uint8_t(header.ChangeCounter & 0xFF);
  PutI32LE(out + at.Visibility + 4, header.ChangeCounter);
}

TTableHeader DecodeTableHeader(const uint8_t* in, double version) {
  const TTailOffsets at = TailOffsets(version);
  TTableHeader header;
  header.LastAutoInc = GetI32LE(in);
  header.RecordIdName = GetShortString(in + 4, RecordIdNameBytes(version));
  header.FieldCount = GetI32LE(in + at.FieldCount);
  header.RecordCount = GetI32LE(in + at.RecordCount);
  header.Version = GetDoubleLE(in + at.Version);
  header.RecordIdVisibility = in[at.Visibility];
  header.CompressionLevel = in[at.Visibility + 1];
  // Only the exact value 1 means encrypted, unlike Required in DecodeFieldHeader, where any
  // nonzero byte counts.
  header.Encrypted = in[at.Visibility + 2] == 1;
  header.ChangeCounter = GetI32LE(in + at.Visibility + 4);
  return header;
}

void EncodeFieldHeader(const TFieldHeader& header, double version, uint8_t* out) {
  const int32_t name = NameBytes(version);
  std::memset(out, 0, size_t(FieldHeaderSize(version)));
  PutShortString(out, name, header.Name);
  out[name] = uint8_t(header.Type);
  // The two bytes after the type stay zero from the memset, so the size lands at 21 + 3 = 24 or
  // 256 + 3 = 259.
  PutI32LE(out + name + 3, header.Size);
  out[name + 7] = header.Required ? 1 : 0;
}

TFieldHeader DecodeFieldHeader(const uint8_t* in, double version) {
  const int32_t name = NameBytes(version);
  TFieldHeader header;
  header.Name = GetShortString(in, name);
  header.Type = TFieldType(in[name]);
  header.Size = GetI32LE(in + name + 3);
  header.Required = in[name + 7] != 0;
  return header;
}

}  // namespace ferrox
