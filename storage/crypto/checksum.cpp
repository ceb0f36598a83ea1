// XOR32 over words, and CRC-16/ARC: by table over single bytes, and for longer buffers by
// carry-less multiplication, folding 16 bytes at a time where the processor offers it.
#include "storage/crypto/checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)

#include <immintrin.h>
#endif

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

uint16_t CRC16ByTable(uint16_t start, const uint8_t* bytes, size_t length) {
  uint16_t crc = start;
  for (size_t i = 0; i < length; ++i) crc = uint16_t((crc >> 8) ^ kCrc16Table[(crc ^ bytes[i]) & 0xFF]);
  return crc;
}

#if defined(__x86_64__)

// Table k gives the CRC (from 0) of a byte followed by k zero bytes. The CRC from 0 is
// linear in the bytes, so the CRC of 16 bytes is the XOR of one lookup per byte: the
// folding's remainder is finished by sixteen independent lookups instead of a chain.
constexpr std::array<std::array<uint16_t, 256>, 16> MakeZeroTailTables() {
  std::array<std::array<uint16_t, 256>, 16> tables{};
  tables[0] = kCrc16Table;
  for (size_t k = 1; k < 16; ++k)
    for (size_t b = 0; b < 256; ++b) {
      const uint16_t crc = tables[k - 1][b];
      tables[k][b] = uint16_t((crc >> 8) ^ kCrc16Table[crc & 0xFF]);
    }
  return tables;
}

constexpr std::array<std::array<uint16_t, 256>, 16> kCrc16ZeroTailTables = MakeZeroTailTables();

uint16_t CRC16Of16Bytes(const uint8_t* bytes) {
  uint16_t crc = 0;
  for (size_t j = 0; j < 16; ++j) crc ^= kCrc16ZeroTailTables[15 - j][bytes[j]];
  return crc;
}

// The folding works on the CRC's polynomial in its unreflected form: CRC-16/ARC of a buffer is
// the bit-reversed CRC with polynomial P = x^16 + x^15 + x^2 + 1 of the buffer with every
// byte's bits reversed. A block of 16 bytes is then the polynomial of its 128 bits, first
// bit highest; a register X folds over the next block B as X * x^128 + B, which is congruent
// modulo P to hi(X) * (x^192 mod P) + lo(X) * (x^128 mod P) + B. The folded remainder, as
// 16 bytes again, has the CRC of the bytes it stands for, which the table finishes.
constexpr uint32_t kCrc16Unreflected = 0x18005;

constexpr uint64_t XPowerModP(int power) {
  uint32_t r = 1;
  for (int i = 0; i < power; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kCrc16Unreflected;
  }
  return r;
}

constexpr size_t kLanes = 4;  // blocks folded side by side, to hide the multiplier's latency
constexpr uint64_t kX128 = XPowerModP(128);
constexpr uint64_t kX192 = XPowerModP(192);
constexpr uint64_t kXLanes = XPowerModP(128 * kLanes);
constexpr uint64_t kXLanes64 = XPowerModP(128 * kLanes + 64);

__attribute__((target("pclmul,ssse3"))) inline __m128i ReverseBits(__m128i v) {
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i reverse = _mm_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
  const __m128i reverseHigh = _mm_slli_epi16(reverse, 4);  // each nibble's reverse, moved up
  const __m128i lowNibbles = _mm_and_si128(v, low);
  const __m128i highNibbles = _mm_and_si128(_mm_srli_epi16(v, 4), low);
  const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(reverseHigh, lowNibbles),
                                    _mm_shuffle_epi8(reverse, highNibbles));
  const __m128i bytes = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(bits, bytes);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11),
                       _mm_clmulepi64_si128(x, constants, 0x00));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Block(const uint8_t* bytes) {
  return ReverseBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// At least kLanes * 16 bytes. The start value enters as an XOR into the first two bytes.
__attribute__((target("pclmul,ssse3"))) uint16_t CRC16ByFolding(uint16_t start,
                                                                const uint8_t* bytes,
                                                                size_t length) {
  const __m128i byBlock = _mm_set_epi64x(int64_t(kX192), int64_t(kX128));
  const __m128i byLanes = _mm_set_epi64x(int64_t(kXLanes64), int64_t(kXLanes));
  uint8_t first[16];
  std::memcpy(first, bytes, 16);
  first[0] ^= uint8_t(start);
  first[1] ^= uint8_t(start >> 8);
  static_assert(kLanes == 4);
  __m128i x0 = Block(first);
  __m128i x1 = Block(bytes + 16);
  __m128i x2 = Block(bytes + 32);
  __m128i x3 = Block(bytes + 48);
  size_t at = 16 * kLanes;
  for (; at + 16 * kLanes <= length; at += 16 * kLanes) {
    x0 = _mm_xor_si128(Fold(x0, byLanes), Block(bytes + at));
    x1 = _mm_xor_si128(Fold(x1, byLanes), Block(bytes + at + 16));
    x2 = _mm_xor_si128(Fold(x2, byLanes), Block(bytes + at + 32));
    x3 = _mm_xor_si128(Fold(x3, byLanes), Block(bytes + at + 48));
  }
  __m128i x = _mm_xor_si128(Fold(x0, byBlock), x1);
  x = _mm_xor_si128(Fold(x, byBlock), x2);
  x = _mm_xor_si128(Fold(x, byBlock), x3);
  for (; at + 16 <= length; at += 16) x = _mm_xor_si128(Fold(x, byBlock), Block(bytes + at));
  uint8_t remainder[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), ReverseBits(x));
  return CRC16ByTable(CRC16Of16Bytes(remainder), bytes + at, length - at);
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return supported;
}

// The same folding four blocks to a register, for processors with 512-bit carry-less
// multiplication: 16 blocks (256 bytes) side by side, bits reversed by one affine step.
constexpr size_t kWideBlocks = 16;
constexpr uint64_t kXWide = XPowerModP(128 * kWideBlocks);
constexpr uint64_t kXWide64 = XPowerModP(128 * kWideBlocks + 64);

#define FERROX_WIDE_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq,gfni,pclmul,ssse3")))

// Each 16-byte lane's bytes in reverse order, as a shuffle of all four lanes.
alignas(64) constexpr uint8_t kReverseLaneBytes[64] = {
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

FERROX_WIDE_TARGET inline __m512i WideBlocks(const uint8_t* bytes) {
  const __m512i reverseBits = _mm512_set1_epi64(int64_t(0x8040201008040201));
  const __m512i reverseBytes = _mm512_load_si512(kReverseLaneBytes);
  const __m512i v = _mm512_loadu_si512(bytes);
  return _mm512_shuffle_epi8(_mm512_gf2p8affine_epi64_epi8(v, reverseBits, 0), reverseBytes);
}

FERROX_WIDE_TARGET inline __m512i WideFold(__m512i x, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, constants, 0x11),
                          _mm512_clmulepi64_epi128(x, constants, 0x00));
}

// The constants that move every lane of a register by Blocks blocks.
template <int Blocks>
FERROX_WIDE_TARGET inline __m512i WideShift() {
  constexpr int64_t kLow = int64_t(XPowerModP(128 * Blocks));
  constexpr int64_t kHigh = int64_t(XPowerModP(128 * Blocks + 64));
  return _mm512_set_epi64(kHigh, kLow, kHigh, kLow, kHigh, kLow, kHigh, kLow);
}

// The constants that move lane j of a register by 3 - j blocks, onto the last lane.
FERROX_WIDE_TARGET inline __m512i LanesOntoTheLast() {
  constexpr int64_t k[8] = {int64_t(XPowerModP(384)), int64_t(XPowerModP(448)),
                            int64_t(XPowerModP(256)), int64_t(XPowerModP(320)),
                            int64_t(XPowerModP(128)), int64_t(XPowerModP(192)),
                            int64_t(XPowerModP(0)),   int64_t(XPowerModP(64))};
  return _mm512_set_epi64(k[7], k[6], k[5], k[4], k[3], k[2], k[1], k[0]);
}

// At least kWideBlocks * 16 bytes; the start value as in CRC16ByFolding.
FERROX_WIDE_TARGET uint16_t CRC16ByWideFolding(uint16_t start, const uint8_t* bytes,
                                               size_t length) {
  const __m512i byWide = _mm512_set_epi64(int64_t(kXWide64), int64_t(kXWide), int64_t(kXWide64),
                                          int64_t(kXWide), int64_t(kXWide64), int64_t(kXWide),
                                          int64_t(kXWide64), int64_t(kXWide));
  uint8_t first[64];
  std::memcpy(first, bytes, 64);
  first[0] ^= uint8_t(start);
  first[1] ^= uint8_t(start >> 8);
  __m512i x0 = WideBlocks(first);
  __m512i x1 = WideBlocks(bytes + 64);
  __m512i x2 = WideBlocks(bytes + 128);
  __m512i x3 = WideBlocks(bytes + 192);
  size_t at = 16 * kWideBlocks;
  for (; at + 16 * kWideBlocks <= length; at += 16 * kWideBlocks) {
    x0 = _mm512_xor_si512(WideFold(x0, byWide), WideBlocks(bytes + at));
    x1 = _mm512_xor_si512(WideFold(x1, byWide), WideBlocks(bytes + at + 64));
    x2 = _mm512_xor_si512(WideFold(x2, byWide), WideBlocks(bytes + at + 128));
    x3 = _mm512_xor_si512(WideFold(x3, byWide), WideBlocks(bytes + at + 192));
  }
  // The four registers folded onto the last side by side, then the whole 64-byte steps left.
  __m512i x = _mm512_xor_si512(_mm512_xor_si512(x3, WideFold(x2, WideShift<4>())),
                               _mm512_xor_si512(WideFold(x1, WideShift<8>()), WideFold(x0, WideShift<12>())));
  for (; at + 64 <= length; at += 64) x = _mm512_xor_si512(WideFold(x, WideShift<4>()), WideBlocks(bytes + at));
  // Each block of the register moved onto the last, lane j by 3 - j blocks, and added up.
  x = WideFold(x, LanesOntoTheLast());
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, x);
  __m128i folded = _mm_xor_si128(_mm_xor_si128(lanes[0], lanes[1]), _mm_xor_si128(lanes[2], lanes[3]));
  const __m128i byBlock = _mm_set_epi64x(int64_t(kX192), int64_t(kX128));
  for (; at + 16 <= length; at += 16) folded = _mm_xor_si128(Fold(folded, byBlock), Block(bytes + at));
  uint8_t remainder[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), ReverseBits(folded));
  return CRC16ByTable(CRC16Of16Bytes(remainder), bytes + at, length - at);
}

bool CanFoldWide() {
  static const bool supported = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("vpclmulqdq") &&
                                __builtin_cpu_supports("gfni") && CanFold();
  return supported;
}

#endif

}  // namespace

uint32_t XOR32(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t result = 0;
  for (size_t offset = 0; offset + 4 <= length; offset += 4) result ^= GetU32LE(bytes + offset);
  return result;
}

uint16_t CRC16(uint16_t start, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (length >= 16 * kWideBlocks && CanFoldWide()) return CRC16ByWideFolding(start, bytes, length);
  if (length >= 16 * kLanes && CanFold()) return CRC16ByFolding(start, bytes, length);
#endif
  return CRC16ByTable(start, bytes, length);
}

}  // namespace ferrox
