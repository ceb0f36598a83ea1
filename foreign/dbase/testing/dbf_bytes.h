// Hand-laid bytes of dBASE files for the tests: a table header with its descriptors and
// records written byte by byte from the published layouts, independent of the driver's
// own header code, and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ferrox::testing {

using TBytes = std::vector<uint8_t>;

inline void PutLE(TBytes& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

inline void Append(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

inline void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline TBytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return TBytes((std::istreambuf_iterator<char>(file)), {});
}

struct TDescriptor {
  std::string Name;
  char Type;
  int Length;
  int Decimals = 0;
  uint8_t Flags = 0;  // FoxPro field flags (byte 18)
};

// A table of levels III to 5 or FoxPro (32-byte descriptors), or of level 7 (48-byte
// descriptors after a 68-byte header), with records given as their bytes after the flag.
struct TDbfBytes {
  uint8_t Version = 0x03;
  uint8_t LanguageDriver = 0x57;
  uint8_t Flags = 0;
  std::vector<TDescriptor> Fields;
  std::vector<std::pair<char, std::string>> Records;  // deletion flag, field bytes
  int ExtraHeader = 0;  // bytes after the end byte (the Visual FoxPro backlink)

  TBytes Build() const {
    bool level7 = (Version & 0x07) == 4;
    int descriptor = level7 ? 48 : 32;
    int first = level7 ? 68 : 32;
    int recordLength = 1;
    for (const auto& field : Fields) recordLength += field.Length;
    int headerLength = first + descriptor * int(Fields.size()) + 1 + ExtraHeader;
    TBytes bytes(size_t(headerLength), 0);
    bytes[0] = Version;
    bytes[1] = 124;  // 2024
    bytes[2] = 6;
    bytes[3] = 30;
    PutLE(bytes, 4, Records.size(), 4);
    PutLE(bytes, 8, uint64_t(headerLength), 2);
    PutLE(bytes, 10, uint64_t(recordLength), 2);
    bytes[28] = Flags;
    bytes[29] = LanguageDriver;
    size_t at = size_t(first);
    for (const auto& field : Fields) {
      for (size_t i = 0; i < field.Name.size(); ++i) bytes[at + i] = uint8_t(field.Name[i]);
      if (level7) {
        bytes[at + 32] = uint8_t(field.Type);
        bytes[at + 33] = uint8_t(field.Length);
        bytes[at + 34] = uint8_t(field.Decimals);
      } else {
        bytes[at + 11] = uint8_t(field.Type);
        bytes[at + 16] = uint8_t(field.Length);
        bytes[at + 17] = uint8_t(field.Decimals);
        bytes[at + 18] = field.Flags;
      }
      at += size_t(descriptor);
    }
    bytes[at] = 0x0D;
    for (const auto& [flag, data] : Records) {
      bytes.push_back(uint8_t(flag));
      Append(bytes, data);
    }
    bytes.push_back(0x1A);
    return bytes;
  }
};

// Bytes of a dBASE III memo file: header block, then each memo at its block, ended by
// 0x1A 0x1A and padded to 512 bytes.
inline TBytes Level3Memo(const std::vector<std::string>& memos) {
  TBytes bytes(512, 0);
  for (const std::string& memo : memos) {
    Append(bytes, memo);
    bytes.push_back(0x1A);
    bytes.push_back(0x1A);
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
  }
  PutLE(bytes, 0, bytes.size() / 512, 4);
  return bytes;
}

inline std::string Padded(const std::string& text, size_t width, char pad = ' ', bool right = false) {
  std::string padding(width > text.size() ? width - text.size() : 0, pad);
  return right ? padding + text : text + padding;
}

inline std::string BigEndian(uint64_t value, int width) {
  std::string bytes(size_t(width), '\0');
  for (int i = width - 1; i >= 0; --i) {
    bytes[size_t(i)] = char(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

inline std::string LittleEndian(uint64_t value, int width) {
  std::string bytes(size_t(width), '\0');
  for (int i = 0; i < width; ++i) bytes[size_t(i)] = char(value >> (8 * i));
  return bytes;
}

}  // namespace ferrox::testing
