// CRC-32 through zlib's crc32, which keeps the register's complement between calls, and
// its digest bytes.
#include "storage/crypto/hash_crc32.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "platform/system/little_endian.h"

namespace ferrox {

THash_CRC32::THash_CRC32() { Init(); }

void THash_CRC32::Init() { FValue = uint32_t(crc32(0L, Z_NULL, 0)); }

// zlib takes a 32-bit length, so a longer buffer goes in pieces.
void THash_CRC32::Calc(const void* data, size_t length) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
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
