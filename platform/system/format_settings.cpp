// The process-wide format settings and how they are read from an ICU locale: separators
// from the number symbols, date and time formats from ICU's short and medium patterns
// rewritten into our pattern letters, month and day names from the date symbols.
#include "platform/system/format_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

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

// Rewrites an ICU date or time pattern. Years always get four digits so that a date
// written with the short format reads back with its century. Every character equal to the
// pattern's first separator becomes separatorMark.
TConvertedPattern ConvertIcuPattern(const icu::UnicodeString& pattern, char separatorMark) {
  TConvertedPattern result;
  std::string format;
  bool sawField = false;
  const int32_t length = pattern.length();
  for (int32_t i = 0; i < length;) {
    const char16_t c = pattern.charAt(i);
    if (c == '\'') {  // quoted literal; '' is one quote
      int32_t end = i + 1;
      icu::UnicodeString literal;
      while (end < length) {
        if (pattern.charAt(end) == '\'') {
          if (end + 1 < length && pattern.charAt(end + 1) == '\'') {
            literal.append(u'\'');
            end += 2;
            continue;
          }
          break;
        }
        literal.append(pattern.charAt(end));
        ++end;
      }
      if (end == i + 1 && literal.isEmpty() && end < length) literal.append(u'\'');
      format += '"';
      format += ToUtf8(literal);
      format += '"';
      i = end + 1;
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      int32_t run = 1;
      while (i + run < length && pattern.charAt(i + run) == c) ++run;
      switch (c) {
        case 'y': case 'u': case 'Y': format += "yyyy"; break;
        case 'M': case 'L': format += run == 1 ? "m" : run == 2 ? "mm" : run == 3 ? "mmm" : "mmmm"; break;
        case 'd': format += run == 1 ? "d" : "dd"; break;
        case 'E': case 'c': case 'e': format += run <= 3 ? "ddd" : "dddd"; break;
        case 'H': case 'k': case 'h': case 'K': format += run == 1 ? "h" : "hh"; break;
        case 'm': format += run == 1 ? "n" : "nn"; break;
        case 's': format += run == 1 ? "s" : "ss"; break;
        case 'S': format += "zzz"; break;
        case 'a': case 'b': case 'B': format += "ampm"; break;
        default: break;  // era, zone and the like are not shown
      }
      sawField = true;
      i += run;
      continue;
    }
    if (c == 0x00A0 || c == 0x202F) {
      format += ' ';
    } else if (sawField && !result.Separator && c != ' ' && c < 0x80) {
      result.Separator = static_cast<char>(c);
      format += separatorMark;
    } else if (result.Separator && c == static_cast<char16_t>(*result.Separator)) {
      format += separatorMark;
    } else {
      format += ToUtf8(icu::UnicodeString(c));
    }
    ++i;
  }
  // A pattern whose dropped fields leave blanks at its ends.
  const auto first = format.find_first_not_of(' ');
  const auto last = format.find_last_not_of(' ');
  result.Format = first == std::string::npos ? "" : format.substr(first, last - first + 1);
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
    TConvertedPattern converted = ConvertIcuPattern(*shortDate, '/');
    settings.ShortDateFormat = converted.Format;
    if (converted.Separator) settings.DateSeparator = *converted.Separator;
  }
  if (longDate) settings.LongDateFormat = ConvertIcuPattern(*longDate, '/').Format;
  if (shortTime) settings.ShortTimeFormat = ConvertIcuPattern(*shortTime, ':').Format;
  if (longTime) {
    TConvertedPattern converted = ConvertIcuPattern(*longTime, ':');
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
