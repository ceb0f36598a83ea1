// Text to integers and floats and back, in the platform's forms: hex integers with "$",
// floats with the settings' decimal separator, and the general, exponent, fixed and number
// float formats built from the value's decimal digits.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// Reads numbers strictly and writes them from a decimal digit string. The readers parse the whole
// text, report failure through a false result and leave the output untouched then; the StrTo
// functions turn that into an exception quoting the input. On the way out, ToDecimal turns a
// double into rounded digits with an exponent, and FloatToStrF hands these to one of three layout
// functions. Overloads without a settings argument pass on the process-wide ones.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Leading blanks, a sign, then decimal digits or hex digits after "$" or "0x". The
// magnitude may reach 2^63 so that the smallest int64 reads.
bool ParseInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // Both signs advance i, but only a minus makes the expression true.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing is left after the sign and prefix, as in "", "-" or "$".
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, magnitude, base);
  // The error covers magnitudes beyond 64 bits, and stop short of the end means leftover
  // characters, as in "12a". A second sign fails as well, because from_chars takes no minus for an
  // unsigned type.
  if (error != std::errc() || stop != end) return false;
  if (negative) {
    // Adding 1 before negating avoids overflow, since -minimum does not fit in int64 for the
    // smallest value. For int32 the limit is 2147483647 + 1 = 2147483648.
    if (magnitude > static_cast<uint64_t>(-(minimum + 1)) + 1) return false;
    // Works for 2^63 too: 2^63 - 1 fits in int64, and its negation less 1 is the minimum. Zero is
    // taken apart because magnitude - 1 would wrap around.
    value = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
  } else {
    // Hex input obeys the same limit, so "$FFFFFFFF" is refused as an int32 and does not become
    // -1.
    if (magnitude > static_cast<uint64_t>(maximum)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

// The decimal digits of a finite value.
struct TDecimal {
  // For example, -1234.5 is Negative with Digits starting 12345 and Exponent 4.
  bool Negative = false;
  std::string Digits;  // the first digit is non-zero unless the value is zero
  int Exponent = 0;    // value = 0.Digits * 10^Exponent
};

// An empty digit string counts as zero too; RoundDigits leaves one when it keeps no digits and
// does not round up.
bool IsZero(const TDecimal& decimal) {
  return decimal.Digits.find_first_not_of('0') == std::string::npos;
}

// Keeps the digits that stand before position `keep`, rounding half up on the decimal text.
void RoundDigits(TDecimal& decimal, int keep) {
  // The first digit lies more than one place below the last one kept, so rounding cannot reach it.
  // 0.0004 with two decimals has Exponent -3, giving keep = -1 and the result 0.
  if (keep < 0) {
    decimal.Digits.assign(1, '0');
    decimal.Exponent = 0;
    decimal.Negative = false;
    return;
  }
  if (keep >= static_cast<int>(decimal.Digits.size())) return;
  // With keep 0 this looks at the first digit, so 0.006 to two decimals still rounds up to 0.01.
  const bool up = decimal.Digits[keep] >= '5';
  decimal.Digits.resize(keep);
  if (up) {
    // The carry turns trailing nines into zeros until it meets a digit that can grow. If there is
    // none, a new leading 1 moves the point: 9.999 kept to three digits goes from 999 to 1000 and
    // Exponent from 1 to 2.
    int i = keep - 1;
    while (i >= 0 && decimal.Digits[i] == '9') decimal.Digits[i--] = '0';
    if (i >= 0) {
      ++decimal.Digits[i];
    } else {
      decimal.Digits.insert(decimal.Digits.begin(), '1');
      ++decimal.Exponent;
    }
  }
  if (IsZero(decimal)) decimal.Negative = false;
}

// Eighteen digits first, then half up on the decimal text, as the platform rounds its
// extended values: 1234.5 to four digits is 1235.
TDecimal ToDecimal(double value, int precision) {
  char buffer[64];
  // Scientific form with 17 decimals has one digit before the point, which makes the eighteen.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, 17);
  const std::string text(buffer, result.ptr);  // "-d.ddde+XX"
  TDecimal decimal;
  size_t i = 0;
  if (text[i] == '-') {
    decimal.Negative = true;
    ++i;
  }
  const size_t e = text.find('e');
  for (; i < e; ++i) {
    if (text[i] != '.') decimal.Digits += text[i];
  }
  // The text counts from d.ddd while TDecimal counts from 0.ddd, hence the added 1: 1234.5 is
  // written with e+03 and gets Exponent 4.
  decimal.Exponent = std::atoi(text.c_str() + e + 1) + 1;
  RoundDigits(decimal, precision);
  // Cuts the extra digit that a carry to a new leading 1 leaves behind, so that exactly
  // `precision` digits remain.
  decimal.Digits.resize(precision, '0');
  // Covers negative zero as well, so it is written without a sign.
  if (IsZero(decimal)) {
    decimal.Negative = false;
    decimal.Exponent = 0;
  }
  return decimal;
}

// minimumDigits pads but does not cut: 3 with two digits and a plus sign gives E+03, -5 with none
// gives E-5.
std::string ExponentText(int exponent, int minimumDigits, bool plusSign) {
  std::string text = "E";
  if (exponent < 0) text += '-';
  else if (plusSign) text += '+';
  const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(digits.size()) < minimumDigits) {
    text.append(minimumDigits - digits.size(), '0');
  }
  text += digits;
  return text;
}

std::string GroupThousands(const std::string& integerPart, char separator) {
  std::string result;
  const size_t n = integerPart.size();
  for (size_t i = 0; i < n; ++i) {
    // A separator goes where a multiple of three digits remains. For 1234567 that is before index
    // 1, with six left, and before index 4, with three left.
    if (i > 0 && (n - i) % 3 == 0) result += separator;
    result += integerPart[i];
  }
  return result;
}

// Fixed notation with exactly `decimals` decimals; thousandSeparator 0 means none.
std::string FixedText(TDecimal decimal, int decimals, char decimalSeparator,
                      char thousandSeparator) {
  // Exponent digits stand before the point, so this keeps them and the decimals. For 1234567.891
  // with two decimals, 7 + 2 = 9 digits remain.
  RoundDigits(decimal, decimal.Exponent + decimals);
  std::string integerPart;
  std::string fraction;
  const int count = static_cast<int>(decimal.Digits.size());
  for (int position = 0; position < decimal.Exponent; ++position) {
    integerPart += position < count ? decimal.Digits[position] : '0';
  }
  if (integerPart.empty()) integerPart.push_back('0');
  for (int k = 0; k < decimals; ++k) {
    // A negative position is a zero between the point and the first digit. After rounding, 0.006
    // has the digit 1 and Exponent -1, so the positions -1 and 0 give "01".
    const int position = decimal.Exponent + k;
    fraction += position >= 0 && position < count ? decimal.Digits[position] : '0';
  }
  if (IsZero(decimal)) decimal.Negative = false;
  // Grouping comes after rounding, so a digit gained by a carry is grouped too: 999.999 to two
  // decimals becomes 1,000.00 with a comma as separator.
  if (thousandSeparator != 0) integerPart = GroupThousands(integerPart, thousandSeparator);
  std::string text = decimal.Negative ? "-" : "";
  text += integerPart;
  if (decimals > 0) text += decimalSeparator + fraction;
  return text;
}

// Shortest of fixed and scientific notation without trailing zeros.
std::string GeneralText(TDecimal decimal, int precision, int exponentDigits,
                        char decimalSeparator) {
  while (decimal.Digits.size() > 1 && decimal.Digits.back() == '0') decimal.Digits.pop_back();
  if (IsZero(decimal)) return "0";
  std::string text = decimal.Negative ? "-" : "";
  const int count = static_cast<int>(decimal.Digits.size());
  // Exponent is one higher than in scientific notation, so the fixed form runs from 0.0001
  // (Exponent -3) up to `precision` integer digits.
  if (decimal.Exponent > precision || decimal.Exponent < -3) {
    text += decimal.Digits[0];
    if (count > 1) text += decimalSeparator + decimal.Digits.substr(1);
    return text + ExponentText(decimal.Exponent - 1, exponentDigits, false);
  }
  if (decimal.Exponent <= 0) {
    text += '0';
    text += decimalSeparator;
    // Exponent -3 puts three zeros after the point, so the digit 1 gives 0.0001.
    text.append(-decimal.Exponent, '0');
    text += decimal.Digits;
    return text;
  }
  // The stripped trailing zeros of the integer part come back here: 100 is held as the digit 1
  // with Exponent 3.
  for (int position = 0; position < decimal.Exponent; ++position) {
    text += position < count ? decimal.Digits[position] : '0';
  }
  if (count > decimal.Exponent) text += decimalSeparator + decimal.Digits.substr(decimal.Exponent);
  return text;
}

std::string ExponentFormText(const TDecimal& decimal, int exponentDigits,
                             char decimalSeparator) {
  std::string text = decimal.Negative ? "-" : "";
  text += decimal.Digits[0];
  if (decimal.Digits.size() > 1) text += decimalSeparator + decimal.Digits.substr(1);
  // Zero has Exponent 0, which would otherwise be written as E-1. Trailing zeros of the mantissa
  // stay in this form, so its length shows the precision.
  const int exponent = IsZero(decimal) ? 0 : decimal.Exponent - 1;
  return text + ExponentText(exponent, exponentDigits, true);
}

std::string NonFiniteText(double value) {
  // NaN is tested first because it fails the comparison below and would come out as "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t wide = 0;
  // The int32 limits are checked in the parser, so the later cast loses nothing.
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), wide)) {
    return false;
  }
  value = static_cast<int32_t>(wide);
  return true;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
  return ParseInteger(text, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), value);
}

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw Exception("'" + text + "' is not a valid integer value");
  return value;
}

int64_t StrToInt64(const std::string& text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) {
    throw Exception("'" + text + "' is not a valid integer value");
  }
  return value;
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  // Sign, digits, at most one decimal separator, then an optional exponent.
  const std::string trimmed = Trimmed(text);
  // Holds the number in the form from_chars reads: a full stop as separator and no leading plus.
  std::string plain;
  size_t i = 0;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
    if (trimmed[i] == '-') plain += '-';
    ++i;
  }
  bool digits = false;
  bool separator = false;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      plain += c;
    } else if (c == settings.DecimalSeparator && !separator) {
      separator = true;
      plain += '.';
    } else {
      break;
    }
  }
  // Refuses "." and a lone sign, and also words such as "inf" or "nan", which from_chars would
  // accept. The non-finite texts written by FloatToStrF therefore do not read back.
  if (!digits) return false;
  if (i < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) plain += trimmed[i++];
    const size_t exponentStart = i;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') plain += trimmed[i++];
    if (i == exponentStart) return false;
  }
  if (i != trimmed.size()) return false;
  double parsed = 0;
  const auto [stop, error] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
  // Catches well-formed text outside the range of a double, such as "1e999".
  if (error != std::errc() || stop != plain.data() + plain.size()) return false;
  value = parsed;
  return true;
}

bool TryStrToFloat(const std::string& text, double& value) {
  return TryStrToFloat(text, value, FormatSettings());
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) {
    throw Exception("'" + text + "' is not a valid floating point value");
  }
  return value;
}

double StrToFloat(const std::string& text) { return StrToFloat(text, FormatSettings()); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Negative values are written as 64-bit two's complement, so -1 gives sixteen F's whatever
// `digits` says; `digits` is a minimum.
std::string IntToHex(int64_t value, int digits) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value), 16);
  std::string text(buffer, result.ptr);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  // Must come before ToDecimal, which relies on the exponent letter in the text and finds none for
  // infinity or NaN.
  if (!std::isfinite(value)) return NonFiniteText(value);
  // ToDecimal produces eighteen digits, so a higher precision would have nothing to show, and the
  // layouts need at least one digit.
  precision = precision < 1 ? 1 : (precision > 18 ? 18 : precision);
  // The meaning of digits depends on the format: decimals for fixed and number, the minimum length
  // of the exponent for the other two.
  digits = digits < 0 ? 0 : (digits > 18 ? 18 : digits);
  const TDecimal decimal = ToDecimal(value, precision);
  switch (format) {
    case TFloatFormat::ffGeneral:
      return GeneralText(decimal, precision, digits, settings.DecimalSeparator);
    case TFloatFormat::ffExponent:
      return ExponentFormText(decimal, digits, settings.DecimalSeparator);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
      // More integer digits than the precision holds: the general form says it better.
      if (decimal.Exponent > precision) {
        // Passes 0 and not `digits`, which counts decimals here and would pad the exponent. 1e20
        // at precision 15 becomes 1E20.
        return GeneralText(decimal, precision, 0, settings.DecimalSeparator);
      }
      return FixedText(decimal, digits, settings.DecimalSeparator,
                       format == TFloatFormat::ffNumber ? settings.ThousandSeparator : 0);
  }
  return {};
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

// The value counts ten-thousandths and the work is done on integers, so no digit is lost to a
// double. The sign is taken from scaled itself, since the integer part of -5 is 0 and the result
// must still be -0.0005.
std::string CurrToStr(int64_t scaled, const TFormatSettings& settings) {
  const bool negative = scaled < 0;
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(scaled + 1)) + 1 : static_cast<uint64_t>(scaled);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Restores the leading zeros that to_string omits: 10005 leaves the remainder 5, which has to
  // become 0005 to give 1.0005.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += settings.DecimalSeparator + fraction;
  return text;
}

std::string CurrToStr(int64_t scaled) { return CurrToStr(scaled, FormatSettings()); }

}  // namespace ferrox
