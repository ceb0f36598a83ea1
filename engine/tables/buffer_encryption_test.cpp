// Tests of the checksum text, record encryption and the password check: the slot laid out
// by hand, the clear parts of an encrypted record, damage and wrong passwords refused.

#include "engine/tables/buffer_encryption.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// A record of 20 data bytes, the 4-byte record id, a 1-byte null bitmap, the slot and
// two bytes of padding.
constexpr TRecordCipherLayout kLayout = {20, 25, 40};

std::vector<uint8_t> SampleRecord(uint8_t seed) {
  std::vector<uint8_t> record(size_t(kLayout.RecordSize), 0);
  for (int i = 0; i < kLayout.DataSize; ++i) record[size_t(i)] = uint8_t(seed + i * 3);
  record[20] = 0x2A;  // record id 42
  record[24] = 0x05;  // null bitmap
  return record;
}

TEST(BufferEncryptionTest, ChecksumSlotHoldsTheBase64OfTheCrc) {
  // CRC-32 of "123456789" is 0xCBF43926: bytes 26 39 F4 CB, Base64 "Jjn0yw==".
  const char text[] = "123456789";
  std::array<uint8_t, kChecksumSlotSize> slot;
  slot.fill(0xEE);
  CountBufferCrc(text, 9, slot.data());
  const std::array<uint8_t, kChecksumSlotSize> expected = {8, 'J', 'j', 'n', '0', 'y', 'w', '=', '=', 0, 0, 0, 0};
  EXPECT_EQ(slot, expected);
  EXPECT_TRUE(CheckBufferCrc(text, 9, slot.data()));
  EXPECT_FALSE(CheckBufferCrc(text, 8, slot.data()));
  // A shorter stored text is compared over its own length; an empty one never matches.
  slot[0] = 3;
  EXPECT_TRUE(CheckBufferCrc(text, 9, slot.data()));
  slot[0] = 0;
  EXPECT_FALSE(CheckBufferCrc(text, 9, slot.data()));
  slot[0] = 12;
  EXPECT_FALSE(CheckBufferCrc(text, 9, slot.data()));
}

TEST(BufferEncryptionTest, RecordRoundTripKeepsIdAndBitmapInClear) {
  const std::vector<uint8_t> clear = SampleRecord(7);
  std::vector<uint8_t> record = clear;
  ChangeBufferEncryption(record.data(), kLayout, "secret", true);
  EXPECT_NE(std::memcmp(record.data(), clear.data(), 20), 0);
  EXPECT_EQ(record[20], 0x2A);
  EXPECT_EQ(record[24], 0x05);
  EXPECT_EQ(record[25], 8);
  EXPECT_EQ(std::string(record.begin() + 26, record.begin() + 34), BufferChecksumText(clear.data(), 20));
  EXPECT_EQ(record[38], 0);
  // Records are enciphered on their own: equal data gives equal bytes.
  std::vector<uint8_t> twin = clear;
  ChangeBufferEncryption(twin.data(), kLayout, "secret", true);
  EXPECT_EQ(twin, record);

  ChangeBufferEncryption(record.data(), kLayout, "secret", false);
  EXPECT_EQ(record, [&] {
    std::vector<uint8_t> withSlot = clear;
    CountBufferCrc(clear.data(), 20, withSlot.data() + 25);
    return withSlot;
  }());
}

TEST(BufferEncryptionTest, DamageOrAnotherPasswordFailsTheDecode) {
  std::vector<uint8_t> record = SampleRecord(1);
  ChangeBufferEncryption(record.data(), kLayout, "secret", true);
  for (auto [key, flip] : {std::pair{"secret", 5}, std::pair{"Secret", -1}}) {
    std::vector<uint8_t> copy = record;
    if (flip >= 0) copy[size_t(flip)] ^= 0x01;
    EXPECT_EQ(MessageOf([&] { ChangeBufferEncryption(copy.data(), kLayout, key, false); }),
              "Error in TKorvDataManager.ChangeBufferEncryption - crc error, decoding");
  }
  EXPECT_EQ(MessageOf([] { ChangeBufferEncryption(nullptr, kLayout, "secret", true); }),
            "Error in TKorvDataManager.ChangeBufferEncryption - buffer 0 pointer.");
}

TEST(BufferEncryptionTest, PasswordCheck) {
  std::vector<uint8_t> record = SampleRecord(9);
  ChangeBufferEncryption(record.data(), kLayout, "open sesame", true);
  uint32_t ticks = 0;
  const auto clock = [&] { return ticks += 100; };
  EXPECT_TRUE(CheckTablePassword("open sesame", kLayout, record.data(), clock));
  EXPECT_FALSE(CheckTablePassword("open sesame!", kLayout, record.data(), clock));
  EXPECT_FALSE(CheckTablePassword("", kLayout, record.data(), clock));
  // A table without records takes any non-empty password.
  EXPECT_TRUE(CheckTablePassword("anything", kLayout, nullptr, clock));
  EXPECT_FALSE(CheckTablePassword("", kLayout, nullptr, clock));
}

TEST(BufferEncryptionTest, PasswordCheckSpendsItsDelayOnTheClock) {
  uint32_t ticks = 1000, calls = 0;
  const auto clock = [&] {
    ++calls;
    return ticks += 60;
  };
  CheckTablePassword("x", kLayout, nullptr, clock);
  // 60, 120, 180, 240 ms are below the delay; the round ending at 300 ms stops it.
  EXPECT_EQ(calls, 6u);
}

}  // namespace
}  // namespace ferrox
