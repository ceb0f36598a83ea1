// Tests of kwCompressBuffer and kwDecompressBuffer: the zlib stream against zlib's own,
// the PPMd framing and parameter word against bytes worked out by hand, round trips, and
// refusal of damaged or oversized streams.

#include "engine/tables/block_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "engine/tables/testing/compression_samples.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

using testing::SampleCsv;
using testing::SampleRandom;
using testing::SampleText;

TBytes Compress(const TBytes& in, int32_t mode) {
  TBytes out;
  EXPECT_TRUE(kwCompressBuffer(in.data(), int32_t(in.size()), mode, out)) << "mode " << mode;
  return out;
}

bool Decompress(const TBytes& in, int32_t mode, int32_t expected, TBytes& out) {
  return kwDecompressBuffer(in.data(), int32_t(in.size()), mode, expected, out);
}

// The frame lengths of a PPMd output, checking that the frames cover it exactly.
std::vector<int32_t> FrameLengths(const TBytes& out) {
  std::vector<int32_t> lengths;
  for (size_t at = 0; at < out.size();) {
    const int32_t length = GetI32LE(out.data() + at);
    lengths.push_back(length);
    at += 4 + size_t(length);
    EXPECT_LE(at, out.size());
  }
  return lengths;
}

TEST(BlockCompressionTest, ZlibModeIsZlibsOwnLevelOneStream) {
  for (const TBytes& input : {SampleText(100000), SampleRandom(70000), TBytes{'x'}, SampleCsv(5000)}) {
    uLongf bound = compressBound(uLong(input.size()));
    TBytes expected(bound);
    ASSERT_EQ(compress2(expected.data(), &bound, input.data(), uLong(input.size()), 1), Z_OK);
    expected.resize(bound);
    const TBytes ours = Compress(input, 1);
    EXPECT_EQ(ours, expected);
    TBytes back;
    ASSERT_TRUE(Decompress(ours, 1, int32_t(input.size()), back));
    EXPECT_EQ(back, input);
  }
}

TEST(BlockCompressionTest, NoneModeCopiesAndEmptyOutputFails) {
  const TBytes input = {1, 2, 3};
  EXPECT_EQ(Compress(input, 0), input);
  TBytes out = {9};
  for (int32_t mode : {0, 2, 3}) {
    EXPECT_FALSE(kwCompressBuffer(input.data(), 0, mode, out)) << "mode " << mode;
    EXPECT_TRUE(out.empty());
  }
  // zlib codes nothing as a stream of its own.
  EXPECT_TRUE(kwCompressBuffer(input.data(), 0, 1, out));
  EXPECT_EQ(out.size(), 8u);
}

TEST(BlockCompressionTest, OneByteValueGivesTheHandWorkedFrame) {
  // Byte 'A' escapes the order MaxOrder - 1 context (byte 0 at frequency 1: estimate
  // 16384 - 0x3CDD div 2 = 8594 of 16384), is coded at order 0 as 64..65 of 256 (byte 0
  // masked, no escape weight in a full context), then the end escapes order 0 as 260..261
  // of 261. The range coder gives a5 2f 16 36 00 00 for these three intervals.
  const TBytes coded = {0xa5, 0x2f, 0x16, 0x36, 0x00, 0x00};
  for (auto [mode, word] : {std::pair{2, 0x6134u}, std::pair{3, 0x631Fu}}) {
    TBytes expected = {0x0a, 0, 0, 0, uint8_t(word), uint8_t(word >> 8), 0, 0};
    expected.insert(expected.end(), coded.begin(), coded.end());
    const TBytes out = Compress({'A'}, mode);
    EXPECT_EQ(out, expected) << "mode " << mode;
    TBytes back;
    ASSERT_TRUE(Decompress(out, mode, 1, back));
    EXPECT_EQ(back, TBytes{'A'});
  }
}

TEST(BlockCompressionTest, ChunksOfTheDefaultModeMakeFrames) {
  const TBytes exact = SampleText(819200);
  EXPECT_EQ(FrameLengths(Compress(exact, 2)).size(), 1u);

  TBytes longer = exact;
  longer.push_back('A');
  const TBytes out = Compress(longer, 2);
  const std::vector<int32_t> lengths = FrameLengths(out);
  ASSERT_EQ(lengths.size(), 2u);
  // The second frame codes the one byte alone, with a fresh model.
  const TBytes second(out.begin() + 4 + lengths[0], out.end());
  EXPECT_EQ(second, Compress({'A'}, 2));
  TBytes back;
  ASSERT_TRUE(Decompress(out, 2, int32_t(longer.size()), back));
  EXPECT_EQ(back, longer);
}

TEST(BlockCompressionTest, ParameterWords) {
  EXPECT_EQ(PpmdParameterWord(5, 20), 0x6134u);
  EXPECT_EQ(PpmdParameterWord(16, 50), 0x631Fu);
  uint32_t order = 0, megabytes = 0;
  ASSERT_TRUE(ReadPpmdParameterWord(0x631F, order, megabytes));
  EXPECT_EQ(order, 16u);
  EXPECT_EQ(megabytes, 50u);
  // Not variant G (7 = H; anything in bits 16 and up), and order 1, are refused.
  for (uint32_t word : {0x7134u, 0x5134u, 0x16134u, 0x6130u})
    EXPECT_FALSE(ReadPpmdParameterWord(word, order, megabytes)) << std::hex << word;
}

TEST(BlockCompressionTest, FramesThatAreNotVariantGOrOrderOneAreRefused) {
  const TBytes good = Compress(SampleText(3000), 2);
  for (uint32_t word : {0x7134u, 0x6130u}) {
    TBytes bad = good;
    PutU32LE(bad.data() + 4, word);
    TBytes out = {1};
    EXPECT_FALSE(Decompress(bad, 2, 3000, out)) << std::hex << word;
    EXPECT_TRUE(out.empty());
  }
}

TEST(BlockCompressionTest, RefusedCalls) {
  const TBytes input = SampleText(1000);
  TBytes out;
  for (int32_t mode : {-1, 4, 9}) {
    EXPECT_FALSE(kwCompressBuffer(input.data(), 1000, mode, out));
    EXPECT_FALSE(kwDecompressBuffer(input.data(), 1000, mode, 1000, out));
  }
  EXPECT_FALSE(kwDecompressBuffer(input.data(), 1000, 0, 1000, out));
  // An expected length of 0 fails before the input is looked at.
  EXPECT_FALSE(kwDecompressBuffer(nullptr, 1000, 1, 0, out));
  EXPECT_FALSE(kwDecompressBuffer(input.data(), 1000, 2, 0, out));
  try {
    kwCompressBuffer(nullptr, 10, 1, out);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "kwCompressBuffer - inBuf = nil");
  }
}

TEST(BlockCompressionTest, DecoderStopsAtTheExpectedLength) {
  const TBytes input = SampleText(5000);
  for (int32_t mode : {1, 2, 3}) {
    const TBytes packed = Compress(input, mode);
    TBytes out;
    EXPECT_FALSE(Decompress(packed, mode, 4999, out)) << "mode " << mode;
    EXPECT_TRUE(out.empty());
    // A larger expectation decodes the stream; the caller sees the shorter length.
    ASSERT_TRUE(Decompress(packed, mode, 6000, out)) << "mode " << mode;
    EXPECT_EQ(out, input);
  }
}

TEST(BlockCompressionTest, TruncatedOrDamagedStreamsFail) {
  const TBytes input = SampleText(20000);
  for (int32_t mode : {1, 2, 3}) {
    const TBytes packed = Compress(input, mode);
    TBytes out;
    TBytes shorter(packed.begin(), packed.end() - 1);
    if (mode != 1) PutI32LE(shorter.data(), GetI32LE(shorter.data()) - 1);
    EXPECT_FALSE(Decompress(shorter, mode, 20000, out)) << "mode " << mode;
    if (mode != 1) {
      TBytes badLength = packed;
      PutI32LE(badLength.data(), int32_t(packed.size()));  // beyond the input
      EXPECT_FALSE(Decompress(badLength, mode, 20000, out));
      PutI32LE(badLength.data(), 3);  // shorter than a parameter word
      EXPECT_FALSE(Decompress(badLength, mode, 20000, out));
    }
    // A flipped byte inside the coded data never decodes to the input.
    TBytes flipped = packed;
    flipped[packed.size() / 2] ^= 0x10;
    if (Decompress(flipped, mode, 20000, out)) {
      EXPECT_NE(out, input);
    }
  }
}

TEST(BlockCompressionTest, PpmdRoundTrips) {
  struct TCase {
    const char* Name;
    TBytes Data;
  };
  TBytes binary;
  for (uint32_t i = 0; i < 40000; ++i) {
    const uint32_t v = i * 2654435761u;
    binary.insert(binary.end(), {uint8_t(i), uint8_t(i >> 8), 0, 0, uint8_t(v >> 24), 0x40});
  }
  const TCase cases[] = {
      {"text 1", SampleText(1)},         {"text 100", SampleText(100)},
      {"text 64K", SampleText(65536)},   {"csv 300K", SampleCsv(300000)},
      {"binary", binary},                {"repetitive", TBytes(2000000, 'a')},
      {"zeros", TBytes(70000, 0)},       {"random 1", SampleRandom(1)},
      {"random 100K", SampleRandom(100000)}, {"all bytes", [] {
         TBytes all;
         for (int round = 0; round < 40; ++round)
           for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b * 7 + round));
         return all;
       }()}};
  for (const TCase& test : cases) {
    for (int32_t mode : {2, 3}) {
      const TBytes packed = Compress(test.Data, mode);
      TBytes back;
      ASSERT_TRUE(Decompress(packed, mode, int32_t(test.Data.size()), back))
          << test.Name << " mode " << mode;
      EXPECT_EQ(back, test.Data) << test.Name << " mode " << mode;
    }
  }
}

TEST(BlockCompressionTest, TextCompressesFarBetterThanZlib) {
  const TBytes text = SampleText(200000);
  const size_t zlib = Compress(text, 1).size();
  EXPECT_LT(Compress(text, 2).size() * 4, zlib * 3);
}

TEST(BlockCompressionTest, TwoThreadsCodeAsOne) {
  const TBytes text = SampleText(150000), csv = SampleCsv(150000);
  const TBytes textAlone = Compress(text, 2), csvAlone = Compress(csv, 3);
  TBytes textThreaded, csvThreaded;
  std::thread first([&] {
    for (int i = 0; i < 3; ++i) kwCompressBuffer(text.data(), int32_t(text.size()), 2, textThreaded);
  });
  std::thread second([&] {
    for (int i = 0; i < 3; ++i) kwCompressBuffer(csv.data(), int32_t(csv.size()), 3, csvThreaded);
  });
  first.join();
  second.join();
  EXPECT_EQ(textThreaded, textAlone);
  EXPECT_EQ(csvThreaded, csvAlone);
}

}  // namespace
}  // namespace ferrox
