// The platform's Format: a pattern of literal text and "%" specifiers, each consuming one
// argument of a fitting kind; plus the fixed two-decimal float text and the quoting routine.
#include "platform/system/format.h"

#include <cctype>
#include <cstdint>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// One parsed "%[-][width][.precision]type".
struct TSpecifier {
  // The defaults describe a bare specifier such as "%d": padding on the left, no least width and
  // no precision.
  bool LeftJustify = false;
  int Width = 0;
  int Precision = -1;  // -1: not given
  char Type = 0;       // lower case
};

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" with its two bytes
// counts once and accented text lines up in padded columns.
size_t CodePointCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The byte length of the first `limit` code points.
size_t CodePointPrefix(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of the first code point beyond the limit, so a cut here never
      // splits a character.
      if (count == limit) return i;
      ++count;
    }
  }
  return text.size();
}

std::string Justified(const std::string& text, const TSpecifier& spec) {
  const size_t length = CodePointCount(text);
  // A longer text is returned whole, never cut. This test also keeps the unsigned subtraction
  // below from wrapping around.
  if (spec.Width <= 0 || length >= static_cast<size_t>(spec.Width)) return text;
  const std::string padding(spec.Width - length, ' ');
  return spec.LeftJustify ? text + padding : padding + text;
}

// A negative value in the 32-bit range keeps the 32-bit two's complement it was passed as.
uint64_t UnsignedValue(int64_t value) {
  // For example, -1 becomes 4294967295.
  if (value < 0 && value >= INT32_MIN) return static_cast<uint32_t>(value);
  return static_cast<uint64_t>(value);
}

// Pads with zeros on the left: 7 with precision 3 gives "007". A precision of -1 or 0 changes
// nothing. The digits must come without a sign, which the 'd' case puts in front afterwards.
std::string WithLeastDigits(std::string digits, int precision) {
  if (precision > 0 && digits.size() < static_cast<size_t>(precision)) {
    digits.insert(0, precision - digits.size(), '0');
  }
  return digits;
}

// Walks the pattern once, with FPos and FNext only moving forward, so one object serves one Run.
// It refers to the caller's pattern and arguments without copying them, and both must outlive it.
// Arguments left over at the end are ignored.
class TFormatter {
public:
  TFormatter(const std::string& pattern, std::initializer_list<TFormatArg> args)
      : FPattern(pattern), FNext(args.begin()), FEnd(args.end()) {}

  std::string Run() {
    std::string out;
    while (FPos < FPattern.size()) {
      const char c = FPattern[FPos++];
      if (c != '%') {
        out += c;
      } else if (FPos < FPattern.size() && FPattern[FPos] == '%') {
        out += '%';
        ++FPos;
      } else {
        const TSpecifier spec = ParseSpecifier();
        out += Justified(Convert(spec), spec);
      }
    }
    return out;
  }

private:
  [[noreturn]] void Fail() const {
    throw Exception("Format '" + FPattern + "' invalid or incompatible with argument");
  }

  // Gives 0 when no digit follows, so "%.f" asks for no decimals while "%f" keeps precision -1 and
  // gets the default of two.
  int ParseNumber() {
    int value = 0;
    while (FPos < FPattern.size() && std::isdigit(static_cast<unsigned char>(FPattern[FPos]))) {
      value = value * 10 + (FPattern[FPos++] - '0');
      // Checking after each digit also keeps the int from overflowing, however long the run of
      // digits is.
      if (value > 4096) Fail();  // no field is that wide
    }
    return value;
  }

  TSpecifier ParseSpecifier() {
    TSpecifier spec;
    if (FPos < FPattern.size() && FPattern[FPos] == '-') {
      spec.LeftJustify = true;
      ++FPos;
    }
    spec.Width = ParseNumber();
    if (FPos < FPattern.size() && FPattern[FPos] == '.') {
      ++FPos;
      spec.Precision = ParseNumber();
    }
    // A pattern that ends inside a specifier, such as "50%", has no type letter.
    if (FPos >= FPattern.size()) Fail();
    spec.Type = static_cast<char>(std::tolower(static_cast<unsigned char>(FPattern[FPos++])));
    return spec;
  }

  const TFormatArg& TakeArgument(TFormatArg::TKind kind) {
    // The end must be tested first, because FEnd points at no argument. Kinds are not converted:
    // an integer passed to "%f" fails.
    if (FNext == FEnd || FNext->Kind() != kind) Fail();
    return *FNext++;
  }

  std::string Convert(const TSpecifier& spec) {
    switch (spec.Type) {
      case 'd': {
        const int64_t value = TakeArgument(TFormatArg::TKind::Integer).Integer();
        // Negating the lowest int64_t directly would overflow. Adding 1 first gives
        // 9223372036854775807, and the last 1 is added back as unsigned.
        const uint64_t magnitude =
            value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
        const std::string digits = WithLeastDigits(std::to_string(magnitude), spec.Precision);
        return value < 0 ? "-" + digits : digits;
      }
      case 'u': {
        const int64_t value = TakeArgument(TFormatArg::TKind::Integer).Integer();
        return WithLeastDigits(std::to_string(UnsignedValue(value)), spec.Precision);
      }
      case 'x': {
        const int64_t value = TakeArgument(TFormatArg::TKind::Integer).Integer();
        // A value of -1 arrives here as 4294967295 and so shows eight hex digits, not sixteen.
        return WithLeastDigits(IntToHex(static_cast<int64_t>(UnsignedValue(value)), 0),
                               spec.Precision);
      }
      case 's': {
        const std::string& text = TakeArgument(TFormatArg::TKind::Text).Text();
        // Must come before the call below, where -1 would turn into a huge size_t limit.
        if (spec.Precision < 0) return text;
        return text.substr(0, CodePointPrefix(text, spec.Precision));
      }
      case 'f':
        return FloatToStrF(TakeArgument(TFormatArg::TKind::Float).Float(), TFloatFormat::ffFixed,
                           18, spec.Precision < 0 ? 2 : spec.Precision);
      case 'n':
        return FloatToStrF(TakeArgument(TFormatArg::TKind::Float).Float(),
                           TFloatFormat::ffNumber, 18, spec.Precision < 0 ? 2 : spec.Precision);
      case 'e':
        // Here the precision sets the significant digits, whereas for 'f' and 'n' it sets the
        // decimals.
        return FloatToStrF(TakeArgument(TFormatArg::TKind::Float).Float(),
                           TFloatFormat::ffExponent, spec.Precision < 0 ? 15 : spec.Precision,
                           3);
      case 'g':
        return FloatToStrF(TakeArgument(TFormatArg::TKind::Float).Float(),
                           TFloatFormat::ffGeneral, spec.Precision < 0 ? 15 : spec.Precision,
                           3);
      default:
        Fail();
    }
  }

  const std::string& FPattern;
  const TFormatArg* FNext;  // the next argument to consume
  const TFormatArg* FEnd;
  size_t FPos = 0;          // the next pattern character
};

}  // namespace

std::string FormatList(const std::string& pattern, std::initializer_list<TFormatArg> args) {
  return TFormatter(pattern, args).Run();
}

std::string FloatToStrFixed2(double value) {
  // Built from the defaults and not from FormatSettings(), so the user's locale has no influence.
  TFormatSettings fullStop;
  fullStop.DecimalSeparator = '.';
  return FloatToStrF(value, TFloatFormat::ffFixed, 15, 2, fullStop);
}

// Empty text gives just the two enclosing quotes.
std::string AnsiQuotedStr(const std::string& text, char quote) {
  std::string result(1, quote);
  for (char c : text) {
    result += c;
    if (c == quote) result += quote;
  }
  result += quote;
  return result;
}

std::string QuotedStr(const std::string& text) { return AnsiQuotedStr(text, '\''); }

}  // namespace ferrox
