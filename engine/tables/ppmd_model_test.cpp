// Tests of the PPMd variant G model and its sub-allocator: where units come from, the
// reserve, and chunks that exhaust the model memory so that the model restarts, with the
// decoder restarting at the same points.

#include "engine/tables/ppmd_model.h"

#include <gtest/gtest.h>

#include "engine/tables/block_compression.h"
#include "engine/tables/testing/compression_samples.h"

namespace ferrox {
namespace {

constexpr uint32_t kReserveBytes = 128 * 128 * kPpmdUnitSize;

TEST(PpmdSubAllocatorTest, ContextsFromTheTopUnitsAboveTheReserve) {
  TPpmdSubAllocator allocator;
  ASSERT_TRUE(allocator.Start(1));
  allocator.Init();
  const uint32_t top = kPpmdUnitSize + kPpmdUnitSize * ((1u << 20) / kPpmdUnitSize);
  EXPECT_EQ(allocator.End(), top);
  EXPECT_EQ(allocator.AllocContext(), top - 12);
  EXPECT_EQ(allocator.AllocContext(), top - 24);
  const uint32_t low = kPpmdUnitSize + kReserveBytes;
  EXPECT_EQ(allocator.AllocUnitsRare(5), low);            // class of 6 units
  EXPECT_EQ(allocator.AllocUnitsRare(1), low + 6 * 12);
  // A freed block is reused by its class only; blocks are never merged.
  allocator.FreeUnits(low, 6);
  EXPECT_EQ(allocator.AllocUnitsRare(2), low + 7 * 12);
  EXPECT_EQ(allocator.AllocUnitsRare(6), low);
  // Growing within a class keeps the block; into the next class (8 units) moves it to
  // new units and frees the old block.
  EXPECT_EQ(allocator.ExpandUnits(low, 5), low);
  EXPECT_EQ(allocator.ExpandUnits(low, 6), low + 9 * 12);
  EXPECT_EQ(allocator.AllocUnitsRare(6), low);
}

TEST(PpmdSubAllocatorTest, ReserveIsReleasedWhenTheHeapIsFull) {
  TPpmdSubAllocator allocator;
  ASSERT_TRUE(allocator.Start(1));
  allocator.Init();
  uint32_t blocks = 0;
  TPpmdRef last = 0;
  for (TPpmdRef block; (block = allocator.AllocUnitsRare(64)) != 0; last = block) ++blocks;
  const uint32_t carved = (allocator.End() - kPpmdUnitSize - kReserveBytes) / (64 * 12);
  // Every 128-unit reserve block gives two 64-unit halves (one by the split, one by the
  // free list of the half's class).
  EXPECT_EQ(blocks, carved + 2 * 128);
  EXPECT_LT(last, kPpmdUnitSize + kReserveBytes);
  // The largest class itself is never served from the reserve it has just received.
  allocator.Init();
  uint32_t largest = 0;
  while (allocator.AllocUnitsRare(128) != 0) ++largest;
  EXPECT_EQ(largest, (allocator.End() - kPpmdUnitSize - kReserveBytes) / (128 * 12));
}

// Chunks that fill the memory of the mode's model: the encoder restarts, the decoder
// restarts at the same symbols, and the data comes back.
TEST(PpmdModelTest, ExhaustedMemoryRestartsTheModelInBothModes) {
  struct TCase {
    const char* Name;
    TPpmdModeParameters Mode;
    std::vector<uint8_t> Data;
  };
  const TCase cases[] = {
      {"default mode", kPpmdDefaultMode, testing::SampleRandom(819200, 5, 32)},
      {"max mode", kPpmdMaxMode, testing::SampleSpliced(1638400, 256 * 1024, 32)},
  };
  TPpmdModel encoder, decoder;
  for (const TCase& test : cases) {
    std::vector<uint8_t> coded;
    ASSERT_TRUE(encoder.EncodeChunk(test.Data.data(), test.Data.size(), test.Mode.Order,
                                    test.Mode.Megabytes, coded));
    EXPECT_GE(encoder.Restarts(), 1u) << test.Name;
    std::vector<uint8_t> back;
    ASSERT_TRUE(decoder.DecodeChunk(coded.data(), coded.size(), test.Mode.Order,
                                    test.Mode.Megabytes, back, test.Data.size()))
        << test.Name;
    EXPECT_EQ(decoder.Restarts(), encoder.Restarts()) << test.Name;
    EXPECT_TRUE(back == test.Data) << test.Name;
  }
}

TEST(PpmdModelTest, SmallMemoryRestartsOftenAndStillRoundTrips) {
  const std::vector<uint8_t> text = testing::SampleText(400000);
  TPpmdModel model;
  std::vector<uint8_t> coded, back;
  ASSERT_TRUE(model.EncodeChunk(text.data(), text.size(), 16, 1, coded));
  const uint32_t restarts = model.Restarts();
  EXPECT_GE(restarts, 3u);
  ASSERT_TRUE(model.DecodeChunk(coded.data(), coded.size(), 16, 1, back, text.size()));
  EXPECT_EQ(model.Restarts(), restarts);
  EXPECT_TRUE(back == text);
}

TEST(PpmdModelTest, OrderAndMemoryOutsideTheModelAreRefused) {
  TPpmdModel model;
  std::vector<uint8_t> out;
  const uint8_t byte = 'x';
  EXPECT_FALSE(model.EncodeChunk(&byte, 1, 1, 20, out));
  EXPECT_FALSE(model.EncodeChunk(&byte, 1, 17, 20, out));
  EXPECT_FALSE(model.EncodeChunk(&byte, 1, 5, 0, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ferrox
