// CRC-32 of the IEEE polynomial (zlib's crc32, which keeps the register's complement between
// calls) and its digest bytes. Short buffers, such as the checksum of each small BLOB value,
// go through tables of our own eight bytes at a time: zlib walks a buffer below 47 bytes
// one byte at a time.
#include "storage/crypto/hash_crc32.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "platform/system/little_endian.h"

namespace ferrox {

namespace {

// From this length on zlib's own loop is as fast as ours or faster.
constexpr size_t kZlibFromLength = 256;

// Slicing by eight: Table[k][b] is the CRC register after byte b followed by k zero bytes.
struct TCrcTables {
  uint32_t Table[8][256];

  constexpr TCrcTables() : Table{} {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t crc = b;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
      Table[0][b] = crc;
    }
    for (uint32_t b = 0; b < 256; ++b)
      for (int k = 1; k < 8; ++k) Table[k][b] = (Table[k - 1][b] >> 8) ^ Table[0][Table[k - 1][b] & 0xFF];
  }
};

constexpr TCrcTables kTables;

// The running CRC (final complement applied, as zlib keeps it) continued over the bytes.
uint32_t ShortCrc32(uint32_t value, const uint8_t* bytes, size_t length) {
  uint32_t crc = ~value;
  const auto& t = kTables.Table;
  for (; length >= 8; bytes += 8, length -= 8) {
    const uint32_t low = GetU32LE(bytes) ^ crc;
    const uint32_t high = GetU32LE(bytes + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; length > 0; ++bytes, --length) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
  return ~crc;
}

}  // namespace

THash_CRC32::THash_CRC32() { Init(); }

void THash_CRC32::Init() { FValue = uint32_t(crc32(0L, Z_NULL, 0)); }

// zlib takes a 32-bit length, so a longer buffer goes in pieces.
void THash_CRC32::Calc(const void* data, size_t length) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
  if (length < kZlibFromLength) {
    if (length > 0) FValue = ShortCrc32(FValue, bytes, length);
    return;
  }
  while (length > 0) {
    const uInt piece = uInt(std::min<size_t>(length, UINT_MAX));
    FValue = uint32_t(crc32(FValue, bytes, piece));
    bytes += piece;
    length -= piece;
  }
}

THash_CRC32::TDigest THash_CRC32::Done() const {
  TDigest digest;
  PutU32LE(digest.data(), FValue);
  return digest;
}

uint32_t THash_CRC32::Value() const { return FValue; }

THash_CRC32::TDigest THash_CRC32::CalcBuffer(const void* data, size_t length) {
  THash_CRC32 hash;
  hash.Calc(data, length);
  return hash.Done();
}

}  // namespace ferrox
