// System services: the tick count never runs backwards, memory is reported, random
// numbers stay in range and reach every value of a small range.
#include "platform/system/system_info.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

TEST(SystemInfoTest, TickCountIsMonotonicAndBothFormsAgree) {
  uint64_t previous = GetTickCount64();
  for (int i = 0; i < 100000; ++i) {
    uint64_t now = GetTickCount64();
    ASSERT_GE(now, previous);
    previous = now;
  }
  // The 32-bit count is the low half of the same clock: it lies between two wide reads.
  uint64_t before = GetTickCount64();
  uint32_t narrow = GetTickCount();
  uint64_t after = GetTickCount64();
  EXPECT_LE(uint32_t(narrow - uint32_t(before)), uint32_t(after - before));
}

TEST(SystemInfoTest, AvailablePhysicalMemoryIsReported) {
  uint64_t available = AvailablePhysicalMemory();
  EXPECT_GT(available, 0u);
  EXPECT_EQ(available % 1024, 0u);  // kilobytes of /proc/meminfo or whole pages
}

TEST(SystemInfoTest, RandomBelowStaysInRangeAndCoversIt) {
  for (int32_t bound : {1, 2, 7, 100000, 2147483647}) {
    for (int i = 0; i < 2000; ++i) {
      int32_t value = RandomBelow(bound);
      ASSERT_GE(value, 0);
      ASSERT_LT(value, bound);
    }
  }
  std::set<int32_t> seen;
  for (int i = 0; i < 2000 && seen.size() < 7; ++i) seen.insert(RandomBelow(7));
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_THROW(RandomBelow(0), Exception);
  EXPECT_THROW(RandomBelow(-5), Exception);
}

TEST(SystemInfoTest, GeneratedNameNumberStaysBelow100000) {
  for (int i = 0; i < 2000; ++i) {
    int32_t value = GeneratedNameNumber();
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 100000);
  }
}

TEST(SystemInfoTest, SecureRandomBytesFillTheWholeBuffer) {
  // Two draws of 64 bytes are equal, or one is all zeros, with negligible probability.
  std::array<uint8_t, 64> first{}, second{};
  SecureRandomBytes(first.data(), first.size());
  SecureRandomBytes(second.data(), second.size());
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<uint8_t, 64>{}));
  EXPECT_NO_THROW(SecureRandomBytes(nullptr, 0));
}

}  // namespace
}  // namespace ferrox
