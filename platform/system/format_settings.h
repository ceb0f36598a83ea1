// Number, date and time formats of the user's locale (taken through ICU at first use) and
// the conversions between text and integers, floats and dates that follow them. Tests
// replace the process-wide settings with SetFormatSettings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/system/date_time.h"

namespace ferrox {

// In the date and time formats "/" stands for DateSeparator and ":" for TimeSeparator.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  int TwoDigitYearCenturyWindow = 50;  // a two-digit year lies within this many years of now
};

// The settings of an ICU locale id ("de_DE"); unknown parts keep the defaults above.
TFormatSettings FormatSettingsForLocale(const std::string& icuLocaleId);

// The process-wide settings: those of UserIcuLocaleId() at first use, unless replaced.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Text to numbers. Leading blanks are allowed; integers may be written in hex as $FF or
// 0xFF. Bad text raises Exception "'<text>' is not a valid integer value" and the like.
int32_t StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);
bool TryStrToInt64(const std::string& text, int64_t& value);
double StrToFloat(const std::string& text);
double StrToFloat(const std::string& text, const TFormatSettings& settings);
bool TryStrToFloat(const std::string& text, double& value);
bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings);

// Text to dates: the order of day, month and year follows ShortDateFormat; a time may
// follow the date (or stand alone in StrToDateTime and StrToTime) with TimeSeparator,
// optional seconds and milliseconds and an optional AM/PM mark.
TDateTime StrToDateTime(const std::string& text);
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings);
TDateTime StrToDate(const std::string& text);
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings);
TDateTime StrToTime(const std::string& text);
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings);
bool TryStrToDateTime(const std::string& text, TDateTime& value);
bool TryStrToDateTime(const std::string& text, TDateTime& value,
                      const TFormatSettings& settings);
bool TryStrToDate(const std::string& text, TDateTime& value);
bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const std::string& text, TDateTime& value);
bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings);

// Numbers to text.
std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
// Precision: significant digits (1 to 18). Digits: ffGeneral and ffExponent the least
// number of exponent digits, ffFixed and ffNumber the number of decimals.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
// General form with 15 significant digits: 0.1 gives "0.1", 1e20 "1E20".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// A currency value (64-bit integer scaled by 10000) with up to four decimals: "1.5".
std::string CurrToStr(int64_t scaled);
std::string CurrToStr(int64_t scaled, const TFormatSettings& settings);

// Dates to text. DateTimeToStr shows the time only when it is not midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);

// Pattern letters (case-insensitive): c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy
// h hh n nn s ss z zzz t tt am/pm a/p ampm; "/" and ":" are the separators; text in
// double or single quotes is copied as it is. An m right after h or hh means minutes.
std::string FormatDateTime(const std::string& pattern, TDateTime value);
std::string FormatDateTime(const std::string& pattern, TDateTime value,
                           const TFormatSettings& settings);

}  // namespace ferrox
