#include "platform/system/little_endian.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(LittleEndian, ReadsAndWritesLeastSignificantByteFirst) {
  uint8_t bytes[8] = {};
  PutU32LE(bytes, 0x12345678u);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(GetU32LE(bytes), 0x12345678u);

  PutI16LE(bytes, -2);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(GetI16LE(bytes), -2);

  PutI64LE(bytes, -0x0102030405060708LL);
  EXPECT_EQ(GetI64LE(bytes), -0x0102030405060708LL);

  // 1.0 as an IEEE double is 3F F0 00 .. 00, stored with the zero bytes first.
  PutDoubleLE(bytes, 1.0);
  EXPECT_EQ(bytes[7], 0x3F);
  EXPECT_EQ(bytes[6], 0xF0);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(GetDoubleLE(bytes), 1.0);
}

}  // namespace
}  // namespace ferrox
