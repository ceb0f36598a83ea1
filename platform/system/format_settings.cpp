// The process-wide format settings and how they are read from an ICU locale: separators
// from the number symbols, date and time formats from ICU's short, medium and full patterns
// rewritten into our pattern letters, month and day names from the date symbols.
#include "platform/system/format_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <cctype>
#include <memory>
#include <optional>

#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// A separator must be one byte; the no-break spaces of some locales become a blank and any
// other character outside ASCII keeps the fallback.
char SingleByteSeparator(const icu::UnicodeString& symbol, char fallback) {
  if (symbol.length() != 1) return fallback;
  const char16_t c = symbol.charAt(0);
  if (c == 0x00A0 || c == 0x202F) return ' ';
  if (c < 0x80) return static_cast<char>(c);
  return fallback;
}

struct TConvertedPattern {
  std::string Format;             // our pattern letters with "/" or ":" for the separator
  std::optional<char> Separator;  // the first separator after the first field
};

// How a pattern is rewritten. A numeric pattern (the short date and the times) must read
// back through StrToDateTime, so it keeps only fields, separators and blanks.
struct TPatternStyle {
  char SeparatorMark;  // what the pattern's first separator becomes; 0 keeps it as it is
  bool Numeric;        // drop quoted text and end with a field
};

// Our letters for a run of one ICU pattern letter; empty for fields we do not show (era,
// zone). Years always get four digits so that a date reads back with its century.
std::string FieldLetters(char16_t letter, int32_t run) {
  switch (letter) {
    case 'y': case 'u': case 'Y': return "yyyy";
    case 'M': case 'L': return run == 1 ? "m" : run == 2 ? "mm" : run == 3 ? "mmm" : "mmmm";
    case 'd': return run == 1 ? "d" : "dd";
    case 'E': case 'c': case 'e': return run <= 3 ? "ddd" : "dddd";
    case 'H': case 'k': case 'h': case 'K': return run == 1 ? "h" : "hh";
    case 'm': return run == 1 ? "n" : "nn";
    case 's': return run == 1 ? "s" : "ss";
    case 'S': return "zzz";
    case 'a': case 'b': case 'B': return "ampm";
    default: return "";
  }
}

// Fields that show digits, as opposed to names and marks.
bool IsNumericField(char16_t letter, int32_t run) {
  switch (letter) {
    case 'M': case 'L': return run <= 2;
    case 'y': case 'u': case 'Y': case 'd': case 'H': case 'k': case 'h': case 'K': case 'm':
    case 's': case 'S': return true;
    default: return false;
  }
}

// The text of an ICU quoted literal starting at the opening quote; '' is one quote.
// `next` receives the position after the closing quote.
std::string QuotedLiteral(const icu::UnicodeString& pattern, int32_t open, int32_t& next) {
  const int32_t length = pattern.length();
  if (open + 1 < length && pattern.charAt(open + 1) == '\'') {
    next = open + 2;
    return "'";
  }
  icu::UnicodeString literal;
  int32_t i = open + 1;
  for (; i < length; ++i) {
    if (pattern.charAt(i) != '\'') {
      literal.append(pattern.charAt(i));
    } else if (i + 1 < length && pattern.charAt(i + 1) == '\'') {
      literal.append(u'\'');
      ++i;
    } else {
      break;
    }
  }
  next = i + 1;
  return ToUtf8(literal);
}

std::string TrimmedPattern(const std::string& format, bool numeric) {
  size_t first = format.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = format.size();
  if (numeric) {  // "y. MM. dd." ends with its separator, which StrToDate would not read
    while (last > first && !std::isalpha(static_cast<unsigned char>(format[last - 1]))) --last;
  } else {
    last = format.find_last_not_of(' ') + 1;
  }
  return format.substr(first, last - first);
}

// One character between fields. The first ASCII one after a field is the separator and
// becomes the mark wherever it appears; no-break spaces become blanks; direction marks
// and other invisible format characters are dropped.
std::string SeparatorText(char16_t c, bool sawField, TPatternStyle style,
                          std::optional<char>& separator) {
  if (c == 0x00A0 || c == 0x202F) return " ";
  if (u_charType(c) == U_FORMAT_CHAR) return "";
  // Kept as it is, a "/" or ":" must be quoted, or it would show the locale's separator.
  if (style.SeparatorMark == 0 && (c == '/' || c == ':')) {
    return std::string{'"', static_cast<char>(c), '"'};
  }
  if (c < 0x80 && c != ' ') {
    if (sawField && !separator) separator = static_cast<char>(c);
    if (style.SeparatorMark != 0 && separator && c == static_cast<char16_t>(*separator)) {
      return std::string(1, style.SeparatorMark);
    }
  }
  return ToUtf8(icu::UnicodeString(c));
}

TConvertedPattern ConvertIcuPattern(const icu::UnicodeString& pattern, TPatternStyle style) {
  TConvertedPattern result;
  std::string format;
  bool sawField = false;
  bool afterNumber = false;  // the last field written shows a number
  const int32_t length = pattern.length();
  for (int32_t i = 0; i < length;) {
    const char16_t c = pattern.charAt(i);
    if (c == '\'') {
      int32_t next = 0;
      const std::string literal = QuotedLiteral(pattern, i, next);
      if (!style.Numeric) {
        format += '"';
        format += literal;
        format += '"';
      } else if (afterNumber && style.SeparatorMark != 0) {
        // A word between fields ("HH 'h' mm") becomes the separator, or the text would
        // not read back.
        format.erase(format.find_last_not_of(' ') + 1);
        format += style.SeparatorMark;
        while (next < length && pattern.charAt(next) == ' ') ++next;
      }
      i = next;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      int32_t run = 1;
      while (i + run < length && pattern.charAt(i + run) == c) ++run;
      format += FieldLetters(c, run);
      sawField = true;
      afterNumber = IsNumericField(c, run);
      i += run;
    } else {
      format += SeparatorText(c, sawField, style, result.Separator);
      ++i;
    }
  }
  result.Format = TrimmedPattern(format, style.Numeric);
  return result;
}

std::optional<icu::UnicodeString> IcuPattern(std::unique_ptr<icu::DateFormat> format) {
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
  if (simple == nullptr) return std::nullopt;
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return pattern;
}

void ReadNumberSymbols(const icu::Locale& locale, TFormatSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  settings.DecimalSeparator = SingleByteSeparator(
      symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
  settings.ThousandSeparator = SingleByteSeparator(
      symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ',');
}

void ReadDatePatterns(const icu::Locale& locale, TFormatSettings& settings) {
  using icu::DateFormat;
  auto shortDate = IcuPattern(std::unique_ptr<DateFormat>(
      DateFormat::createDateInstance(DateFormat::kShort, locale)));
  auto longDate = IcuPattern(std::unique_ptr<DateFormat>(
      DateFormat::createDateInstance(DateFormat::kFull, locale)));
  auto shortTime = IcuPattern(std::unique_ptr<DateFormat>(
      DateFormat::createTimeInstance(DateFormat::kShort, locale)));
  auto longTime = IcuPattern(std::unique_ptr<DateFormat>(
      DateFormat::createTimeInstance(DateFormat::kMedium, locale)));
  if (shortDate) {
    TConvertedPattern converted = ConvertIcuPattern(*shortDate, {'/', true});
    settings.ShortDateFormat = converted.Format;
    if (converted.Separator) settings.DateSeparator = *converted.Separator;
  }
  if (longDate) settings.LongDateFormat = ConvertIcuPattern(*longDate, {0, false}).Format;
  if (shortTime) settings.ShortTimeFormat = ConvertIcuPattern(*shortTime, {':', true}).Format;
  if (longTime) {
    TConvertedPattern converted = ConvertIcuPattern(*longTime, {':', true});
    settings.LongTimeFormat = converted.Format;
    if (converted.Separator) settings.TimeSeparator = *converted.Separator;
  }
}

template <size_t N>
void CopyNames(const icu::UnicodeString* names, int32_t count, int32_t first,
               std::array<std::string, N>& target) {
  if (names == nullptr || count < first + static_cast<int32_t>(N)) return;
  for (size_t i = 0; i < N; ++i) target[i] = ToUtf8(names[first + static_cast<int32_t>(i)]);
}

void ReadNames(const icu::Locale& locale, TFormatSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  using Symbols = icu::DateFormatSymbols;
  int32_t count = 0;
  const icu::UnicodeString* names =
      symbols.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  CopyNames(names, count, 0, settings.ShortMonthNames);
  names = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
  CopyNames(names, count, 0, settings.LongMonthNames);
  // ICU's weekday arrays start with an empty entry; Sunday is index 1.
  names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  CopyNames(names, count, 1, settings.ShortDayNames);
  names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
  CopyNames(names, count, 1, settings.LongDayNames);
  names = symbols.getAmPmStrings(count);
  if (names != nullptr && count >= 2) {
    settings.TimeAMString = ToUtf8(names[0]);
    settings.TimePMString = ToUtf8(names[1]);
  }
}

std::optional<TFormatSettings>& CurrentSettings() {
  static std::optional<TFormatSettings> settings;
  return settings;
}

}  // namespace

TFormatSettings FormatSettingsForLocale(const std::string& icuLocaleId) {
  TFormatSettings settings;
  const icu::Locale locale(icuLocaleId.c_str());
  if (locale.isBogus()) return settings;
  ReadNumberSymbols(locale, settings);
  ReadDatePatterns(locale, settings);
  ReadNames(locale, settings);
  return settings;
}

const TFormatSettings& FormatSettings() {
  std::optional<TFormatSettings>& settings = CurrentSettings();
  if (!settings) settings = FormatSettingsForLocale(UserIcuLocaleId());
  return *settings;
}

void SetFormatSettings(const TFormatSettings& settings) { CurrentSettings() = settings; }

}  // namespace ferrox
