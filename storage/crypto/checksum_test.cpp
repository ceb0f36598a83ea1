// XOR32, CRC-16/ARC, CRC-32 and its Base64 text against known values.
#include "storage/crypto/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/crypto/hash_crc32.h"
#include "storage/crypto/string_format_mime64.h"

namespace ferrox {
namespace {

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
