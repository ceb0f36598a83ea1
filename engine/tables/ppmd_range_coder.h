// The carry-less range coder of PPMd (after Subbotin): 32-bit low and range, one output
// byte per normalisation step, four bytes of low at the end. The decoder mirrors each step
// of the encoder, so a well-formed stream is consumed exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrox {

// The part of the coding interval a symbol takes: [LowCount, HighCount) out of Scale.
struct TPpmdSubRange {
  uint32_t LowCount = 0;
  uint32_t HighCount = 0;
  uint32_t Scale = 0;
};

inline constexpr uint32_t kPpmdCoderTop = 1u << 24;
inline constexpr uint32_t kPpmdCoderBottom = 1u << 15;

// Appends to the output vector the caller keeps alive.
class TPpmdRangeEncoder {
public:
  explicit TPpmdRangeEncoder(std::vector<uint8_t>& output) : FOutput(output) {}

  void Encode(const TPpmdSubRange& range) {
    FLow += range.LowCount * (FRange /= range.Scale);
    FRange *= range.HighCount - range.LowCount;
    FBroken |= FRange == 0;
  }
  // A symbol whose scale is 2^shift (the binary contexts).
  void EncodeShift(const TPpmdSubRange& range, uint32_t shift) {
    FLow += range.LowCount * (FRange >>= shift);
    FRange *= range.HighCount - range.LowCount;
  }
  void Normalize() {
    if (FBroken) return;
    while (NeedsShift()) {
      FOutput.push_back(uint8_t(FLow >> 24));
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i, FLow <<= 8) FOutput.push_back(uint8_t(FLow >> 24));
  }
  // A scale beyond the range emptied the interval: the output cannot be decoded.
  bool Broken() const { return FBroken; }

private:
  // Low and low + range agree in their top byte, or the range has become too small (it is
  // then cut to what is left below the next 2^15 boundary).
  bool NeedsShift() {
    if ((FLow ^ (FLow + FRange)) < kPpmdCoderTop) return true;
    if (FRange >= kPpmdCoderBottom) return false;
    FRange = (0u - FLow) & (kPpmdCoderBottom - 1);
    return true;
  }

  std::vector<uint8_t>& FOutput;  // coded bytes so far
  bool FBroken = false;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFF;
};

// Reads a stream the caller keeps alive. Reading past its end, or an interval emptied by
// a damaged stream, marks it as overrun (the caller treats that as damage).
class TPpmdRangeDecoder {
public:
  TPpmdRangeDecoder(const uint8_t* data, size_t size) : FData(data), FEnd(data + size) {
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | NextByte();
  }

  // The count of the next symbol out of scale (may reach scale or beyond on damage).
  uint32_t CurrentCount(uint32_t scale) { return CountIn(FRange /= scale, scale); }
  uint32_t CurrentShiftCount(uint32_t shift) { return CountIn(FRange >>= shift, 1u << shift); }
  // Takes the symbol's part of the interval after CurrentCount or CurrentShiftCount.
  void RemoveSubRange(const TPpmdSubRange& range) {
    FLow += FRange * range.LowCount;
    FRange *= range.HighCount - range.LowCount;
    FOverrun |= FRange == 0;
  }
  void Normalize() {
    if (FOverrun) return;
    while (NeedsShift()) {
      FCode = (FCode << 8) | NextByte();
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  bool Overrun() const { return FOverrun; }

private:
  uint32_t CountIn(uint32_t unit, uint32_t scale) {
    if (unit != 0) return (FCode - FLow) / unit;
    FOverrun = true;
    return scale;
  }
  bool NeedsShift() {
    if ((FLow ^ (FLow + FRange)) < kPpmdCoderTop) return true;
    if (FRange >= kPpmdCoderBottom) return false;
    FRange = (0u - FLow) & (kPpmdCoderBottom - 1);
    return true;
  }
  uint8_t NextByte() {
    if (FData == FEnd) {
      FOverrun = true;
      return 0;
    }
    return *FData++;
  }

  const uint8_t* FData;  // next byte to read
  const uint8_t* FEnd;
  bool FOverrun = false;
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFF;
};

}  // namespace ferrox
