// Helpers of the container tests: raw file bytes, the logical stream of a container's parts,
// and an independent XOR32 and CRC-16 for checking checksums laid out by hand; the temporary
// folder is the one all layers share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox::testing {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// XOR of the little-endian words, written out here so that tests do not trust the code
// they check.
inline uint32_t XorWords(const uint8_t* bytes, size_t length) {
  uint32_t value = 0;
  for (size_t i = 0; i + 4 <= length; i += 4)
    value ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
             uint32_t(bytes[i + 3]) << 24;
  return value;
}

// CRC-16/ARC (reflected polynomial 0xA001, start 0, no final XOR) bit by bit, the checksum
// type 1 of data and directory pages.
inline uint32_t Crc16Arc(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// File offset of logical byte x in a one-part container: the 280-byte part header first.
constexpr size_t kPartHeaderSize = 280;

// The logical stream of a container: the payloads of its parts, headers left out.
inline std::vector<uint8_t> LogicalBytes(const std::string& path) {
  std::vector<uint8_t> logical;
  for (int part = 0;; ++part) {
    const std::string name = part == 0 ? path : path + std::to_string(part);
    if (!std::filesystem::exists(name)) break;
    const std::vector<uint8_t> bytes = ReadAll(name);
    logical.insert(logical.end(), bytes.begin() + kPartHeaderSize, bytes.end());
  }
  return logical;
}

}  // namespace ferrox::testing
