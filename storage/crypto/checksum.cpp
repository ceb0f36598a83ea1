// XOR32 over words, and CRC-16/ARC: short buffers by independent table lookups, longer ones
// by carry-less multiplication on the bytes as they lie (the reflected domain), folding
// several 16-byte blocks side by side with 128-bit or, where the processor has it, 512-bit
// registers.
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

// Table k gives the CRC (from 0) of a byte followed by k zero bytes. The CRC from 0 is
// linear in the bytes and leading zero bytes leave it at 0, so the CRC of up to 16 bytes
// is the XOR of one lookup per byte: lookups that do not wait for each other.
constexpr size_t kZeroTailTables = 16;
using TZeroTailTables = std::array<std::array<uint16_t, 256>, kZeroTailTables>;

constexpr TZeroTailTables MakeZeroTailTables() {
  TZeroTailTables tables{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint16_t crc = uint16_t(value);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? uint16_t((crc >> 1) ^ kCrc16Polynomial) : uint16_t(crc >> 1);
    tables[0][value] = crc;
  }
  for (size_t k = 1; k < kZeroTailTables; ++k)
    for (size_t b = 0; b < 256; ++b) {
      const uint16_t crc = tables[k - 1][b];
      tables[k][b] = uint16_t((crc >> 8) ^ tables[0][crc & 0xFF]);
    }
  return tables;
}

constexpr TZeroTailTables kZeroTail = MakeZeroTailTables();

// The CRC from start of at most 16 bytes. Starting from a value is the same as starting
// from 0 with the value XORed into the first two bytes (into the first byte and the
// register's result when there is one byte only).
uint16_t CRC16OfShort(uint16_t start, const uint8_t* bytes, size_t length) {
  if (length == 0) return start;
  if (length == 1) return uint16_t((start >> 8) ^ kZeroTail[0][uint8_t(bytes[0] ^ start)]);
  uint16_t crc = uint16_t(kZeroTail[length - 1][uint8_t(bytes[0] ^ start)] ^
                          kZeroTail[length - 2][uint8_t(bytes[1] ^ (start >> 8))]);
  for (size_t j = 2; j < length; ++j) crc ^= kZeroTail[length - 1 - j][bytes[j]];
  return crc;
}

// Any processor: sixteen bytes a step, each step's lookups independent of each other.
uint16_t CRC16ByTables(uint16_t start, const uint8_t* bytes, size_t length) {
  uint16_t crc = start;
  size_t at = 0;
  for (; at + 16 <= length; at += 16) crc = CRC16OfShort(crc, bytes + at, 16);
  return CRC16OfShort(crc, bytes + at, length - at);
}

#if defined(__x86_64__)

// Folding. CRC-16/ARC of a buffer M from 0 is M(x) * x^16 mod P, P = x^16 + x^15 + x^2 + 1,
// where the buffer's first byte's lowest bit is M's highest coefficient. A 16-byte block
// loaded as it lies then holds the coefficient of x^(127-i) in bit i, and multiplying two
// such 64-bit halves carry-less gives their product shifted up by x (bit i holds x^(126-i)
// of the product, which is x^(127-i) of the product times x). A block that lies d blocks
// before the end is congruent modulo P to lo * (x^(128d+63) mod P) + hi * (x^(128d-1) mod P),
// with the constants' 16 bits at the top of their halves: no bit of the data is reversed.
// The buffer is taken as 16-byte blocks, the first one padded in front with zeros (which
// leave a CRC from 0 unchanged); the congruent 16 bytes that folding ends with have the
// buffer's CRC, which sixteen lookups finish.
constexpr uint32_t kCrc16Unreflected = 0x18005;

// x^power mod P for power >= -1, in the usual order (bit i the coefficient of x^i).
constexpr uint16_t XPowerModP(int power) {
  if (power == -1) return uint16_t((kCrc16Unreflected ^ 1) >> 1);  // x * that = P - 1 = 1 mod P
  uint32_t r = 1;
  for (int i = 0; i < power; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kCrc16Unreflected;
  }
  return uint16_t(r);
}

// A remainder as a 64-bit half in the blocks' order: bit 63 - i the coefficient of x^i.
constexpr uint64_t Reflected(uint16_t remainder) {
  uint64_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (remainder & (1u << i)) r |= uint64_t(1) << (63 - i);
  return r;
}

// The pair of constants that moves a block by blocks positions towards the end.
struct TMove {
  uint64_t low;
  uint64_t high;
};

constexpr TMove MoveBy(int blocks) {
  return {Reflected(XPowerModP(128 * blocks + 63)), Reflected(XPowerModP(128 * blocks - 1))};
}

// Moves by 0 to 16 blocks: the blocks left at the end are each moved by their distance to
// the last, so that their multiplications run side by side.
constexpr size_t kMoves = 17;
constexpr std::array<TMove, kMoves> MakeMoves() {
  std::array<TMove, kMoves> moves{};
  for (size_t d = 0; d < kMoves; ++d) moves[d] = MoveBy(int(d));
  return moves;
}

alignas(16) constexpr std::array<TMove, kMoves> kMoveBy = MakeMoves();

#define FERROX_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

FERROX_FOLD_TARGET inline __m128i Constants(size_t blocks) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(&kMoveBy[blocks]));
}

FERROX_FOLD_TARGET inline __m128i Move(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

FERROX_FOLD_TARGET inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The CRC from 0 of the 16 bytes of a folded remainder.
FERROX_FOLD_TARGET inline uint16_t CRC16OfBlock(__m128i block) {
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
  uint16_t crc = 0;
  for (size_t j = 0; j < 16; ++j) crc ^= kZeroTail[15 - j][bytes[j]];
  return crc;
}

// Shuffles that move the first n bytes of a register to its end, zeros in front: the mask
// for n starts at byte n.
alignas(16) constexpr uint8_t kHeadShuffles[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

// A buffer of at least 16 bytes as blocks: block 0 holds the first headLength (1 to 16)
// bytes behind zeros, block j >= 1 the 16 bytes from headLength + 16 (j - 1). The start value
// is XORed into the buffer's first two bytes, which lie in block 0, or in blocks 0 and 1.
struct TBlocks {
  const uint8_t* bytes;
  size_t count;       // blocks, the first one padded
  size_t headLength;  // bytes of the buffer in block 0
  __m128i first;      // block 0, start value included
  __m128i second;     // what block 1 gets of the start value
};

FERROX_FOLD_TARGET inline TBlocks SplitIntoBlocks(uint16_t start, const uint8_t* bytes, size_t length) {
  TBlocks blocks;
  blocks.bytes = bytes;
  blocks.count = (length + 15) / 16;
  blocks.headLength = length - 16 * (blocks.count - 1);
  const __m128i shuffle = Load(kHeadShuffles + blocks.headLength);
  blocks.first = _mm_shuffle_epi8(_mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(start)), shuffle);
  blocks.second = _mm_cvtsi32_si128(blocks.headLength == 1 ? start >> 8 : 0);
  return blocks;
}

// Block j >= 1 (block 1 without the start value's share).
FERROX_FOLD_TARGET inline __m128i BlockAt(const TBlocks& blocks, size_t j) {
  return Load(blocks.bytes + blocks.headLength + 16 * (j - 1));
}

// Blocks from..count-1, each moved to the end, onto folded.
FERROX_FOLD_TARGET inline __m128i AddLastBlocks(__m128i folded, const TBlocks& blocks, size_t from) {
  for (size_t j = from; j < blocks.count; ++j)
    folded = _mm_xor_si128(folded, Move(BlockAt(blocks, j), Constants(blocks.count - 1 - j)));
  return folded;
}

// At least 16 bytes. Four blocks side by side in four registers, to hide the multiplier's
// latency; fewer than four blocks are moved to the end directly.
FERROX_FOLD_TARGET uint16_t CRC16ByFolding(uint16_t start, const uint8_t* bytes, size_t length) {
  const TBlocks blocks = SplitIntoBlocks(start, bytes, length);
  const size_t n = blocks.count;
  if (n < 4) {
    __m128i folded = Move(blocks.first, Constants(n - 1));
    if (n > 1) folded = _mm_xor_si128(folded, Move(blocks.second, Constants(n - 2)));
    return CRC16OfBlock(AddLastBlocks(folded, blocks, 1));
  }
  __m128i x0 = blocks.first;
  __m128i x1 = _mm_xor_si128(BlockAt(blocks, 1), blocks.second);
  __m128i x2 = BlockAt(blocks, 2);
  __m128i x3 = BlockAt(blocks, 3);
  const __m128i byFour = Constants(4);
  size_t j = 4;
  for (; j + 4 <= n; j += 4) {
    x0 = _mm_xor_si128(Move(x0, byFour), BlockAt(blocks, j));
    x1 = _mm_xor_si128(Move(x1, byFour), BlockAt(blocks, j + 1));
    x2 = _mm_xor_si128(Move(x2, byFour), BlockAt(blocks, j + 2));
    x3 = _mm_xor_si128(Move(x3, byFour), BlockAt(blocks, j + 3));
  }
  const size_t left = n - j;
  const __m128i folded =
      _mm_xor_si128(_mm_xor_si128(Move(x0, Constants(left + 3)), Move(x1, Constants(left + 2))),
                    _mm_xor_si128(Move(x2, Constants(left + 1)), Move(x3, Constants(left))));
  return CRC16OfBlock(AddLastBlocks(folded, blocks, j));
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return supported;
}

// The same folding four blocks to a 512-bit register, four registers side by side: 16
// blocks (256 bytes) a step.
#define FERROX_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,ssse3")))

constexpr size_t kWideBlocks = 16;

// A 128-bit register in all four lanes. (The masked forms of the 512-bit shuffles are used
// throughout: the plain ones make g++ 12 warn of an uninitialised value in its own header.)
FERROX_WIDE_TARGET inline __m512i InEveryLane(__m128i x) {
  return _mm512_mask_broadcast_i32x4(_mm512_setzero_si512(), 0xFFFF, x);
}

template <int L>
FERROX_WIDE_TARGET inline __m128i Lane(__m512i x) {
  return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, x, L);
}

// The constants that move each of a register's four blocks by blocks positions.
FERROX_WIDE_TARGET inline __m512i WideConstants(size_t blocks) { return InEveryLane(Constants(blocks)); }

FERROX_WIDE_TARGET inline __m512i WideMove(__m512i x, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, constants, 0x00),
                          _mm512_clmulepi64_epi128(x, constants, 0x11));
}

// Blocks j to j + 3 (j >= 1).
FERROX_WIDE_TARGET inline __m512i WideBlockAt(const TBlocks& blocks, size_t j) {
  return _mm512_loadu_si512(blocks.bytes + blocks.headLength + 16 * (j - 1));
}

// For a register whose lane l lies 3 - l + left blocks before the end: each lane's move.
using TLaneMoves = std::array<TMove, 4>;
constexpr std::array<TLaneMoves, 4> MakeLaneMoves() {
  std::array<TLaneMoves, 4> moves{};
  for (size_t left = 0; left < 4; ++left)
    for (size_t lane = 0; lane < 4; ++lane) moves[left][lane] = MoveBy(int(3 - lane + left));
  return moves;
}

alignas(64) constexpr std::array<TLaneMoves, 4> kLaneMoves = MakeLaneMoves();

// At least kWideBlocks blocks.
FERROX_WIDE_TARGET uint16_t CRC16ByWideFolding(uint16_t start, const uint8_t* bytes, size_t length) {
  const TBlocks blocks = SplitIntoBlocks(start, bytes, length);
  const size_t n = blocks.count;
  // Blocks 1 to 4 shifted up one lane, block 0 put in front.
  const __m512i oneToFour = _mm512_xor_si512(WideBlockAt(blocks, 1), _mm512_zextsi128_si512(blocks.second));
  __m512i x0 = _mm512_mask_alignr_epi64(oneToFour, 0xFF, oneToFour, InEveryLane(blocks.first), 6);
  __m512i x1 = WideBlockAt(blocks, 4);
  __m512i x2 = WideBlockAt(blocks, 8);
  __m512i x3 = WideBlockAt(blocks, 12);
  const __m512i bySixteen = WideConstants(16);
  size_t j = kWideBlocks;
  for (; j + kWideBlocks <= n; j += kWideBlocks) {
    x0 = _mm512_xor_si512(WideMove(x0, bySixteen), WideBlockAt(blocks, j));
    x1 = _mm512_xor_si512(WideMove(x1, bySixteen), WideBlockAt(blocks, j + 4));
    x2 = _mm512_xor_si512(WideMove(x2, bySixteen), WideBlockAt(blocks, j + 8));
    x3 = _mm512_xor_si512(WideMove(x3, bySixteen), WideBlockAt(blocks, j + 12));
  }
  // The four registers onto the last side by side, then the whole groups of four left.
  __m512i x =
      _mm512_xor_si512(_mm512_xor_si512(x3, WideMove(x2, WideConstants(4))),
                       _mm512_xor_si512(WideMove(x1, WideConstants(8)), WideMove(x0, WideConstants(12))));
  const __m512i byFour = WideConstants(4);
  for (; j + 4 <= n; j += 4) x = _mm512_xor_si512(WideMove(x, byFour), WideBlockAt(blocks, j));
  // Each lane moved to the end past the blocks left, and the lanes added up.
  x = WideMove(x, _mm512_load_si512(&kLaneMoves[n - j]));
  const __m128i folded =
      _mm_xor_si128(_mm_xor_si128(Lane<0>(x), Lane<1>(x)), _mm_xor_si128(Lane<2>(x), Lane<3>(x)));
  return CRC16OfBlock(AddLastBlocks(folded, blocks, j));
}

bool CanFoldWide() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") && CanFold();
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
  if (length <= 16) return CRC16OfShort(start, bytes, length);
#if defined(__x86_64__)
  if (length >= 16 * kWideBlocks && CanFoldWide()) return CRC16ByWideFolding(start, bytes, length);
  if (CanFold()) return CRC16ByFolding(start, bytes, length);
#endif
  return CRC16ByTables(start, bytes, length);
}

bool CRC16MethodAvailable(TCrc16Method method) {
  switch (method) {
    case TCrc16Method::Tables:
      return true;
#if defined(__x86_64__)
    case TCrc16Method::Folding:
      return CanFold();
    case TCrc16Method::WideFolding:
      return CanFoldWide();
#endif
    default:
      return false;
  }
}

// The folding methods need whole blocks; shorter buffers go by tables in every method.
uint16_t CRC16By(TCrc16Method method, uint16_t start, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (method == TCrc16Method::WideFolding && length >= 16 * kWideBlocks)
    return CRC16ByWideFolding(start, bytes, length);
  if (method != TCrc16Method::Tables && length >= 16) return CRC16ByFolding(start, bytes, length);
#endif
  (void)method;
  return CRC16ByTables(start, bytes, length);
}

}  // namespace ferrox
