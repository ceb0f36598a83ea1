// XOR32 and CRC-16/ARC, both over single bytes or words of a buffer.
#include "storage/crypto/checksum.h"

#include <array>

#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

constexpr uint16_t kCrc16Polynomial = 0xA001;  // 0x8005 reflected

// The CRC of each byte value alone, so that each byte costs one lookup.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint16_t crc = uint16_t(value);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? uint16_t((crc >> 1) ^ kCrc16Polynomial) : uint16_t(crc >> 1);
    }
    table[value] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

}  // namespace

uint32_t XOR32(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t result = 0;
  for (size_t offset = 0; offset + 4 <= length; offset += 4) result ^= GetU32LE(bytes + offset);
  return result;
}

uint16_t CRC16(uint16_t start, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint16_t crc = start;
  for (size_t i = 0; i < length; ++i) {
    crc = uint16_t((crc >> 8) ^ kCrc16Table[(crc ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

}  // namespace ferrox
