// XOR32, CRC-16/ARC, CRC-32 and its Base64 text against known values.
#include "storage/crypto/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/crypto/hash_crc32.h"
#include "storage/crypto/string_format_mime64.h"
#include "storage/crypto/testing/bitwise_crc32.h"

namespace ferrox {
namespace {

using testing::BitwiseCRC32;

TEST(Checksum, XOR32OfWholeWordsOnly) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC};
  // 0x04030201 xor 0x08070605; the three trailing bytes do not count.
  EXPECT_EQ(XOR32(bytes, 8), 0x0C040404u);
  EXPECT_EQ(XOR32(bytes, 11), 0x0C040404u);
  EXPECT_EQ(XOR32(bytes, 3), 0u);
  EXPECT_EQ(XOR32(nullptr, 0), 0u);

  // Of 7 bytes only the first word counts, whatever the other three are.
  uint8_t seven[7] = {0x10, 0x20, 0x30, 0x40, 1, 2, 3};
  EXPECT_EQ(XOR32(seven, 7), 0x40302010u);
  seven[4] = 0xFF;
  seven[6] = 0x77;
  EXPECT_EQ(XOR32(seven, 7), 0x40302010u);
}

TEST(Checksum, CRC16IsArc) {
  EXPECT_EQ(CRC16(0, "abc", 3), 0x9738);
  EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D);  // the catalogue check value of CRC-16/ARC
  EXPECT_EQ(CRC16(0, nullptr, 0), 0);
  // A CRC continued from a start value equals the CRC of the joined bytes.
  EXPECT_EQ(CRC16(CRC16(0, "12345", 5), "6789", 4), 0xBB3D);
}

// CRC-16/ARC bit by bit, as the catalogue defines it, with no table or folding of the code
// under test.
uint16_t BitwiseCRC16(uint16_t crc, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

// Long buffers are folded 256, 64 and 16 bytes at a time: every length around those steps, the
// page data sizes, odd start addresses and start values give the bitwise CRC.
TEST(Checksum, CRC16OfLongBuffersMatchesTheBitwiseDefinition) {
  std::vector<uint8_t> bytes(20000);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<size_t> lengths = {512, 4064, 4096, 8160, 16383, 19990};
  for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (size_t offset : {0, 1, 7}) {
    for (uint16_t start : {uint16_t(0), uint16_t(0xBEEF)}) {
      for (size_t length : lengths) {
        SCOPED_TRACE("offset " + std::to_string(offset) + ", start " + std::to_string(start) +
                     ", length " + std::to_string(length));
        ASSERT_EQ(CRC16(start, bytes.data() + offset, length),
                  BitwiseCRC16(start, bytes.data() + offset, length));
      }
    }
  }
  std::vector<uint8_t> zeros(4064, 0);
  EXPECT_EQ(CRC16(0, zeros.data(), zeros.size()), 0);
  std::vector<uint8_t> ones(4064, 0xFF);
  EXPECT_EQ(CRC16(0, ones.data(), ones.size()), BitwiseCRC16(0, ones.data(), ones.size()));
}

// Every method, forced in turn: every length to 300 and the page sizes, at every alignment
// of the start address, from start values that set the low byte, the high byte or both.
// Lengths that leave 1 byte before whole blocks (17, 33, ...) put the start value's second
// byte into the second block; 4064 and 8160 end in a part of a 64-byte group.
TEST(Checksum, CRC16ByEveryMethodMatchesTheBitwiseDefinition) {
  ASSERT_TRUE(CRC16MethodAvailable(TCrc16Method::Tables));
  std::vector<uint8_t> bytes(65536 + 16);
  uint32_t seed = 2024;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<size_t> lengths = {544, 4064, 4096, 8160, 8192, 65536};
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  const TCrc16Method methods[] = {TCrc16Method::Tables, TCrc16Method::Folding, TCrc16Method::WideFolding};
  for (size_t offset = 0; offset < 16; ++offset) {
    for (uint16_t start : {uint16_t(0), uint16_t(0x00A5), uint16_t(0x5A00), uint16_t(0xFFFF)}) {
      for (size_t length : lengths) {
        const uint8_t* at = bytes.data() + offset;
        const uint16_t expected = BitwiseCRC16(start, at, length);
        for (TCrc16Method method : methods) {
          if (!CRC16MethodAvailable(method)) continue;
          SCOPED_TRACE("method " + std::to_string(int(method)) + ", offset " + std::to_string(offset) +
                       ", start " + std::to_string(start) + ", length " + std::to_string(length));
          ASSERT_EQ(CRC16By(method, start, at, length), expected);
        }
      }
    }
  }
}

// A CRC continued from the CRC of a first piece equals the CRC of the whole, for a split at
// every position, by every method: each piece may be short, odd or start mid-block.
TEST(Checksum, CRC16InTwoPiecesEqualsTheWhole) {
  std::vector<uint8_t> bytes(4096);
  uint32_t seed = 99;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (TCrc16Method method : {TCrc16Method::Tables, TCrc16Method::Folding, TCrc16Method::WideFolding}) {
    if (!CRC16MethodAvailable(method)) continue;
    for (size_t length : {size_t(17), size_t(100), size_t(300), size_t(544), size_t(4096)}) {
      const uint16_t whole = BitwiseCRC16(0, bytes.data(), length);
      for (size_t split = 0; split <= length; ++split) {
        SCOPED_TRACE("method " + std::to_string(int(method)) + ", length " + std::to_string(length) +
                     ", split " + std::to_string(split));
        const uint16_t first = CRC16By(method, 0, bytes.data(), split);
        ASSERT_EQ(CRC16By(method, first, bytes.data() + split, length - split), whole);
      }
    }
  }
  // The best method too, on the same splits of a page.
  const uint16_t page = BitwiseCRC16(0, bytes.data(), 4096);
  for (size_t split = 0; split <= 4096; ++split)
    ASSERT_EQ(CRC16(CRC16(0, bytes.data(), split), bytes.data() + split, 4096 - split), page) << split;
}

TEST(Checksum, CRC32IsZlibsWithDigestLeastSignificantFirst) {
  THash_CRC32 hash;
  hash.Calc("abc", 3);
  EXPECT_EQ(hash.Value(), 0x352441C2u);
  const THash_CRC32::TDigest expected = {0xC2, 0x41, 0x24, 0x35};
  EXPECT_EQ(hash.Done(), expected);

  hash.Init();
  hash.Calc("12345", 5);
  hash.Calc("6789", 4);
  EXPECT_EQ(hash.Value(), 0xCBF43926u);  // the catalogue check value of CRC-32

  EXPECT_EQ(THash_CRC32::CalcBuffer("", 0), (THash_CRC32::TDigest{0, 0, 0, 0}));
}

// Short buffers take eight bytes at a time, long ones go to zlib: every length around both
// steps, odd start addresses, and a CRC continued in two pieces give the bitwise CRC.
TEST(Checksum, CRC32OfEveryLengthMatchesTheBitwiseDefinition) {
  std::vector<uint8_t> bytes(5000);
  uint32_t seed = 777;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<size_t> lengths = {511, 512, 513, 4096, 4990};
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t offset : {0, 1, 3}) {
    for (size_t length : lengths) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
      const uint8_t* at = bytes.data() + offset;
      THash_CRC32 whole;
      whole.Calc(at, length);
      ASSERT_EQ(whole.Value(), BitwiseCRC32(0, at, length));
      THash_CRC32 pieces;
      pieces.Calc(at, length / 3);
      pieces.Calc(at + length / 3, length - length / 3);
      ASSERT_EQ(pieces.Value(), whole.Value());
    }
  }
  // Every byte set: each table entry a step reaches is the last one.
  const std::vector<uint8_t> ones(300, 0xFF);
  THash_CRC32 hash;
  hash.Calc(ones.data(), 45);
  EXPECT_EQ(hash.Value(), BitwiseCRC32(0, ones.data(), 45));
}

TEST(Checksum, CRC32TextIsBase64OfTheDigest) {
  const THash_CRC32::TDigest digest = THash_CRC32::CalcBuffer("abc", 3);
  EXPECT_EQ(TStringFormat_MIME64::Encode(digest.data(), digest.size()), "wkEkNQ==");
}

TEST(StringFormatMIME64, EncodesWithFillAndNoLineBreaks) {
  struct TCase {
    std::string bytes;
    std::string text;
  };
  const TCase cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},                       // the last two letters of the alphabet
      {std::string(60, '\0'), std::string(80, 'A')},  // no line break after 76 characters
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TStringFormat_MIME64::Encode(c.bytes.data(), c.bytes.size()), c.text) << c.text;
  }
}

}  // namespace
}  // namespace ferrox
