// The constants of the PPMd variant G model: frequency limits, the binary-context
// probability scale, the initial binary escapes, the escape estimates after a binary miss
// and the two symbol-count index tables.
#pragma once

#include <array>
#include <cstdint>

namespace ferrox {

inline constexpr uint32_t kPpmdIntBits = 7;
inline constexpr uint32_t kPpmdPeriodBits = 7;
inline constexpr uint32_t kPpmdTotalBits = kPpmdIntBits + kPpmdPeriodBits;
inline constexpr uint32_t kPpmdInterval = 1u << kPpmdIntBits;
inline constexpr uint32_t kPpmdBinScale = 1u << kPpmdTotalBits;
inline constexpr uint32_t kPpmdMaxFreq = 124;

inline constexpr std::array<uint16_t, 16> kPpmdInitBinEsc = {
    0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
    0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// Escape frequency of a binary context grown to two symbols, by its estimate div 1024.
inline constexpr std::array<uint8_t, 16> kPpmdExpEscape = {25, 14, 9, 7, 5, 5, 4, 4,
                                                           4,  3,  3, 3, 2, 2, 2, 2};

// The binary-context column of a suffix with n + 1 symbols.
constexpr std::array<uint8_t, 256> MakePpmdNs2BsIndex() {
  std::array<uint8_t, 256> table{};
  for (int n = 0; n < 256; ++n) table[n] = uint8_t(n < 6 ? 2 * n : n < 50 ? 12 : 14);
  return table;
}

// The secondary-escape row of a context with n + 1 unmasked symbols.
constexpr std::array<uint8_t, 256> MakePpmdNs2Index() {
  std::array<uint8_t, 256> table{};
  for (int n = 0; n < 256; ++n)
    table[n] = uint8_t(n < 4 ? n : n < 12 ? n / 2 + 2 : n < 44 ? n / 4 + 5 : (n - 44) / 8 + 16);
  return table;
}

inline constexpr std::array<uint8_t, 256> kPpmdNs2BsIndex = MakePpmdNs2BsIndex();
inline constexpr std::array<uint8_t, 256> kPpmdNs2Index = MakePpmdNs2Index();

}  // namespace ferrox
