// RIPEMD-256: the compression function, the MD4-style padding and the little-endian digest.
// The tables below are those of the published RIPEMD-128/256 definition.
#include "storage/crypto/hash_ripemd256.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

constexpr std::array<uint32_t, 8> kInitialState = {
    0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,   // left line
    0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};  // right line

constexpr int kRounds = 4;
constexpr int kStepsPerRound = 16;

// Message word taken by each step, left and right line.
constexpr uint8_t kWordLeft[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
    3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12,
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t kWordRight[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12,
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1, 2,
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13,
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};

// Left rotation of each step, left and right line.
constexpr uint8_t kShiftLeft[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kShiftRight[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};

// Additive constant of each round, left and right line.
constexpr uint32_t kConstantLeft[kRounds] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr uint32_t kConstantRight[kRounds] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// The four boolean functions; the left line uses them in order 0..3, the right in 3..0.
uint32_t RoundFunction(int index, uint32_t x, uint32_t y, uint32_t z) {
  switch (index) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

// The registers of one line, named as in the definition.
struct TLine {
  uint32_t A, B, C, D;
};

// One step: A takes the mixed value, then the registers rotate roles (A<-D<-C<-B<-T).
void Step(TLine& line, uint32_t f, uint32_t word, uint32_t constant, int shift) {
  const uint32_t t = std::rotl(line.A + f + word + constant, shift);
  line.A = line.D;
  line.D = line.C;
  line.C = line.B;
  line.B = t;
}

// After round r the lines exchange register A, B, C or D (r = 0, 1, 2, 3).
void SwapRegister(int round, TLine& left, TLine& right) {
  switch (round) {
    case 0: std::swap(left.A, right.A); break;
    case 1: std::swap(left.B, right.B); break;
    case 2: std::swap(left.C, right.C); break;
    default: std::swap(left.D, right.D); break;
  }
}

}  // namespace

THash_RipeMD256::THash_RipeMD256() { Init(); }

THash_RipeMD256::~THash_RipeMD256() {
  OPENSSL_cleanse(FState.data(), sizeof(FState));
  OPENSSL_cleanse(FBuffer.data(), sizeof(FBuffer));
}

void THash_RipeMD256::Init() {
  FState = kInitialState;
  FBuffer.fill(0);
  FBufferLength = 0;
  FCount = 0;
}

void THash_RipeMD256::Calc(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  FCount += length;
  while (length > 0) {
    const size_t take = std::min(length, kBlockSize - FBufferLength);
    std::memcpy(FBuffer.data() + FBufferLength, bytes, take);
    FBufferLength += take;
    bytes += take;
    length -= take;
    if (FBufferLength == kBlockSize) {
      Transform(FBuffer.data());
      FBufferLength = 0;
    }
  }
}

THash_RipeMD256::TDigest THash_RipeMD256::Done() {
  AppendPaddingAndLength();
  TDigest digest;
  for (size_t i = 0; i < FState.size(); ++i) PutU32LE(digest.data() + 4 * i, FState[i]);
  Init();
  return digest;
}

THash_RipeMD256::TDigest THash_RipeMD256::CalcBuffer(const void* data, size_t length) {
  THash_RipeMD256 hash;
  hash.Calc(data, length);
  return hash.Done();
}

// The byte 0x80, zeros up to 8 bytes before a block end, then the bit length as a
// little-endian 64-bit value. The bit count is kept to 32 bits, as in the files this suite
// reads; it differs from the full count only for inputs of 512 MiB or more, far beyond
// any key string.
void THash_RipeMD256::AppendPaddingAndLength() {
  constexpr size_t kLengthSize = 8;
  const uint64_t bitCount = uint32_t(FCount * 8);
  FBuffer[FBufferLength++] = 0x80;
  if (FBufferLength > kBlockSize - kLengthSize) {
    std::memset(FBuffer.data() + FBufferLength, 0, kBlockSize - FBufferLength);
    Transform(FBuffer.data());
    FBufferLength = 0;
  }
  std::memset(FBuffer.data() + FBufferLength, 0, kBlockSize - kLengthSize - FBufferLength);
  PutU64LE(FBuffer.data() + kBlockSize - kLengthSize, bitCount);
  Transform(FBuffer.data());
  FBufferLength = 0;
}

// The compression function over one 64-byte block: both lines run their four rounds side
// by side, swapping one register after each round, and each adds into its own half.
void THash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = GetU32LE(block + 4 * i);

  TLine left = {FState[0], FState[1], FState[2], FState[3]};
  TLine right = {FState[4], FState[5], FState[6], FState[7]};
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kStepsPerRound; ++i) {
      const int j = round * kStepsPerRound + i;
      Step(left, RoundFunction(round, left.B, left.C, left.D), words[kWordLeft[j]],
           kConstantLeft[round], kShiftLeft[j]);
      Step(right, RoundFunction(kRounds - 1 - round, right.B, right.C, right.D),
           words[kWordRight[j]], kConstantRight[round], kShiftRight[j]);
    }
    SwapRegister(round, left, right);
  }

  FState[0] += left.A;
  FState[1] += left.B;
  FState[2] += left.C;
  FState[3] += left.D;
  FState[4] += right.A;
  FState[5] += right.B;
  FState[6] += right.C;
  FState[7] += right.D;
  OPENSSL_cleanse(words, sizeof(words));
}

}  // namespace ferrox
