// The native form of a BCD value: 34 bytes, a precision byte (number of digits), a
// sign-and-places byte (bit 7 the sign, bits 0-5 the digits after the point) and 32
// bytes of packed decimal digits, two a byte, the first digit in the high half.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// Offsets and sizes of the native BCD value.
//   +0 precision | +1 sign (0x80) and places | +2 .. +33 digits, two a byte, high first
constexpr int kBcdSize = 34;
constexpr int kBcdPrecisionOffset = 0;
constexpr int kBcdSignPlacesOffset = 1;
constexpr int kBcdDigitsOffset = 2;
constexpr int kBcdMaxDigits = 64;
constexpr uint8_t kBcdSignBit = 0x80;
constexpr uint8_t kBcdPlacesMask = 0x3F;

// The value rounded to at most maxPlaces decimals, with leading and trailing zeros left
// out so that the fewest digits carry it; raises EDatabaseError when it does not fit.
void DoubleToBcd(double value, int maxPlaces, uint8_t* native);
double BcdToDouble(const uint8_t* native);
// Decimal text with a full stop, "-12.5"; "0" for zero.
std::string BcdToText(const uint8_t* native);

}  // namespace ferrox
