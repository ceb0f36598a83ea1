// Conversions between doubles and the packed-decimal native form of BCD fields.
#include "platform/data/bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/data/database_error.h"

namespace ferrox {

static int DigitAt(const uint8_t* native, int index) {
  uint8_t pair = native[kBcdDigitsOffset + index / 2];
  return (index % 2 == 0) ? (pair >> 4) : (pair & 0x0F);
}

static void PutDigit(uint8_t* native, int index, int digit) {
  uint8_t& pair = native[kBcdDigitsOffset + index / 2];
  if (index % 2 == 0) {
    pair = uint8_t((pair & 0x0F) | (digit << 4));
  } else {
    pair = uint8_t((pair & 0xF0) | digit);
  }
}

// The digits of |value| rounded half away from zero to at most maxPlaces decimals, and
// how many of them follow the point. The rounding starts from the shortest decimal text
// that reads back as the value, so 2.675 rounds as written and not as its binary
// neighbour 2.67499...
static std::string RoundedDigits(double value, int maxPlaces, int& places) {
  char text[400];  // the longest fixed text of a double has about 330 characters
  auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
  std::string fixed(text, result.ptr);
  size_t point = fixed.find('.');
  std::string digits = fixed.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : fixed.substr(point + 1);
  bool roundUp = fraction.size() > size_t(maxPlaces) && fraction[size_t(maxPlaces)] >= '5';
  if (fraction.size() > size_t(maxPlaces)) fraction.resize(size_t(maxPlaces));
  digits += fraction;
  places = int(fraction.size());
  for (size_t i = digits.size(); roundUp && i > 0; --i) {
    if (digits[i - 1] == '9') {
      digits[i - 1] = '0';
    } else {
      ++digits[i - 1];
      roundUp = false;
    }
  }
  if (roundUp) digits.insert(digits.begin(), '1');
  return digits;
}

void DoubleToBcd(double value, int maxPlaces, uint8_t* native) {
  if (!std::isfinite(value)) throw EDatabaseError("Invalid BCD value");
  maxPlaces = std::max(0, std::min(maxPlaces, int(kBcdPlacesMask)));
  int places = 0;
  std::string digits = RoundedDigits(value, maxPlaces, places);
  while (places > 0 && digits.back() == '0') {
    digits.pop_back();
    --places;
  }
  size_t leading = 0;
  while (leading + 1 < digits.size() - size_t(places) && digits[leading] == '0') ++leading;
  digits.erase(0, leading);
  if (digits.size() > size_t(kBcdMaxDigits)) throw EDatabaseError("BCD overflow");
  std::memset(native, 0, kBcdSize);
  native[kBcdPrecisionOffset] = uint8_t(digits.size());
  bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;
  native[kBcdSignPlacesOffset] = uint8_t((negative ? kBcdSignBit : 0) | places);
  for (size_t i = 0; i < digits.size(); ++i) PutDigit(native, int(i), digits[i] - '0');
}

std::string BcdToText(const uint8_t* native) {
  int precision = std::min(int(native[kBcdPrecisionOffset]), kBcdMaxDigits);
  int places = std::min(int(native[kBcdSignPlacesOffset] & kBcdPlacesMask), precision);
  if (precision == 0) return "0";
  std::string text = (native[kBcdSignPlacesOffset] & kBcdSignBit) ? "-" : "";
  if (places == precision) text += "0";
  for (int i = 0; i < precision; ++i) {
    if (i == precision - places) text += ".";
    text += char('0' + std::min(DigitAt(native, i), 9));
  }
  return text;
}

double BcdToDouble(const uint8_t* native) {
  int precision = std::min(int(native[kBcdPrecisionOffset]), kBcdMaxDigits);
  int places = std::min(int(native[kBcdSignPlacesOffset] & kBcdPlacesMask), precision);
  double value = 0;
  for (int i = 0; i < precision; ++i) value = value * 10 + std::min(DigitAt(native, i), 9);
  value /= std::pow(10.0, places);
  return (native[kBcdSignPlacesOffset] & kBcdSignBit) ? -value : value;
}

}  // namespace ferrox
