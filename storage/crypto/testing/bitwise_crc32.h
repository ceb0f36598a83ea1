// CRC-32 worked out bit by bit, for tests that check the checksums of the code under test
// without its tables or zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferrox::testing {

// Reflected CRC-32 with polynomial 0xEDB88320; crc is the value so far, complement applied
// (0 to start).
inline uint32_t BitwiseCRC32(uint32_t crc, const uint8_t* bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace ferrox::testing
