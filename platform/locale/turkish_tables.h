// The fixed character tables of the Turkish locale over code page 1254: the rank of each
// character and its upper-case form (dotted and dotless i keep their own capitals).
#pragma once

#include <array>
#include <cstdint>

namespace ferrox {

// Rank of each byte of code page 1254 in Turkish order (a permutation of 0..255): c, ç, d;
// g, ğ, h; ı, I before i, İ; o, ö, p; s, ş, t; u, ü, v; lower case before upper case.
extern const std::array<uint8_t, 256> kTurkishRanks;

// Upper-case form of each byte of code page 1254: i -> İ (0xDD), ı (0xFD) -> I.
extern const std::array<uint8_t, 256> kTurkishUpperCase;

}  // namespace ferrox
