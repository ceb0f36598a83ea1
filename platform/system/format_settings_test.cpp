// Text conversions under two explicitly set format settings (a full stop and a comma as
// decimal separator), the pattern letters of FormatDateTime, and settings read from ICU.
#include "platform/system/format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/system/exception.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Checks that numbers and dates turn into text and back the way the passed settings say. Two
// builders return a fresh copy of the US and of the comma-style settings, so a test can change its
// copy without touching another. MessageOf hands back the text of the exception that a refused
// input raises, which ties these refusals to their exact wording. Where both directions are
// tested, the writer's output goes to the reader under the same settings. The last test also swaps
// the process-wide settings, which the overloads without a settings argument use, and puts the old
// ones back.
TFormatSettings FullStopSettings() {
  TFormatSettings s;  // the defaults: US English
  return s;
}

// Fields not set here, such as the month names, keep their defaults. The slash in ShortDateFormat
// stands for DateSeparator, so the pattern writes 29.02.2024, and the time patterns without an
// AM/PM mark give the 24-hour clock.
TFormatSettings CommaSettings() {
  TFormatSettings s;
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  s.DateSeparator = '.';
  s.TimeSeparator = ':';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  s.ShortTimeFormat = "hh:nn";
  return s;
}

TEST(FormatSettings, IntegersFromText) {
  // The sign comes before the hex prefix, so "-$10" is minus sixteen. The last two rows are the
  // exact limits of int32, the first values beyond them are in the list of refusals.
  const struct {
    const char* text;
    int64_t value;
  } good[] = {{"123", 123},   {"  -45", -45},          {"+7", 7},
              {"$FF", 255},   {"0x10", 16},            {"-$10", -16},
              {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}};
  for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  // Leading blanks are skipped but a trailing one is not, hence "12 " is refused while "  -45"
  // reads. "$" has a prefix without digits, and "--1" fails because one sign at most is consumed.
  for (const char* bad :
       {"", "abc", "12a", "12 ", "2147483648", "-2147483649", "$", "--1", "1.5"}) {
    EXPECT_EQ(MessageOf([&] { StrToInt(bad); }),
              std::string("'") + bad + "' is not a valid integer value");
    // A failed Try call must leave the caller's variable as it was, so callers may preset a
    // default.
    int32_t untouched = 99;
    EXPECT_FALSE(TryStrToInt(bad, untouched));
    EXPECT_EQ(untouched, 99);
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // This is 2^32, which would come out as 0 if the value passed through 32 bits on its way.
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_EQ(MessageOf([] { StrToInt64("9223372036854775808"); }),
            "'9223372036854775808' is not a valid integer value");
}

TEST(FormatSettings, FloatsFromTextFollowTheDecimalSeparator) {
  const TFormatSettings stop = FullStopSettings();
  const TFormatSettings comma = CommaSettings();
  EXPECT_EQ(StrToFloat("1.5", stop), 1.5);
  // Floats drop blanks on both sides, unlike integers, which accept them in front only.
  EXPECT_EQ(StrToFloat(" -2.5E-2 ", stop), -0.025);
  EXPECT_EQ(StrToFloat("1e3", stop), 1000.0);
  EXPECT_EQ(StrToFloat(".5", stop), 0.5);
  EXPECT_EQ(StrToFloat("1,5", comma), 1.5);
  EXPECT_EQ(StrToFloat("-12", comma), -12.0);
  // Thousand separators are not accepted on input, so "1.000,5" fails under either reading of its
  // marks. "." has no digit, "1e" has no exponent digits, and "1e999" is well formed but too large
  // for a double.
  for (const char* bad : {"", ".", "1,5", "1.000,5", "abc", "1e", "1.5.5", "1e999"}) {
    EXPECT_EQ(MessageOf([&] { StrToFloat(bad, stop); }),
              std::string("'") + bad + "' is not a valid floating point value");
  }
  // Under the comma settings the full stop is the thousand separator. It must be refused, since
  // skipping it would silently read 1.5 as 15.
  EXPECT_EQ(MessageOf([] { StrToFloat("1.5", CommaSettings()); }),
            "'1.5' is not a valid floating point value");
}

TEST(FormatSettings, FloatToStrWritesFifteenSignificantDigits) {
  // The rows around 1e14 and 0.0001 pin where the notation changes: at fifteen digits of
  // precision, 1e14 still fits as fifteen integer digits and 1e15 does not, while 0.0001 is the
  // smallest power of ten written without an exponent.
  const struct {
    double value;
    const char* stop;
    const char* comma;
  } cases[] = {
      {0, "0", "0"},
      {1.5, "1.5", "1,5"},
      {-1.5, "-1.5", "-1,5"},
      {0.1, "0.1", "0,1"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {100, "100", "100"},
      {1e14, "100000000000000", "100000000000000"},
      {1e15, "1E15", "1E15"},
      {123456789012345678.0, "1.23456789012346E17", "1,23456789012346E17"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-5", "1E-5"},
      {-2.5e-10, "-2.5E-10", "-2,5E-10"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, FullStopSettings()), c.stop);
    EXPECT_EQ(FloatToStr(c.value, CommaSettings()), c.comma);
  }
  // The text reads back under the same settings.
  for (double value : {0.1, 1.0 / 3, 12345.678, -9.87654321e-20}) {
    // Fifteen digits do not identify every double, so 1/3 comes back slightly different. The
    // tolerance is relative to the value because the samples range from about 1e-19 to 12345.
    EXPECT_NEAR(StrToFloat(FloatToStr(value, CommaSettings()), CommaSettings()), value,
                std::fabs(value) * 1e-14);
  }
}

TEST(FormatSettings, FixedNumberAndExponentForms) {
  const TFormatSettings comma = CommaSettings();
  EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2, comma), "1.234.567,89");
  EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffFixed, 15, 2, comma), "1234567,89");
  // A negative value that rounds to zero loses its sign, so no "-0,00" appears.
  EXPECT_EQ(FloatToStrF(-0.004, TFloatFormat::ffFixed, 15, 2, comma), "0,00");
  EXPECT_EQ(FloatToStrF(0.006, TFloatFormat::ffFixed, 15, 2, comma), "0,01");
  // The carry runs through all the nines and adds an integer digit.
  EXPECT_EQ(FloatToStrF(9.999, TFloatFormat::ffFixed, 15, 2, comma), "10,00");
  // Rounded first to the precision, then half up on the decimal digits.
  EXPECT_EQ(FloatToStrF(1.005, TFloatFormat::ffFixed, 15, 2, comma), "1,01");
  // The double nearest to 1.005 lies just below it, at 1.00499999999999989 in eighteen digits.
  // With that precision the third decimal is a 4 and rounds down, whereas fifteen digits turn it
  // into 1.00500000000000 first.
  EXPECT_EQ(FloatToStrF(1.005, TFloatFormat::ffFixed, 18, 2, comma), "1,00");
  EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2, FullStopSettings()),
            "1.235E+03");
  // The value has 21 integer digits but the precision is 15, so the fixed form gives way to the
  // general one and the two decimals are dropped.
  EXPECT_EQ(FloatToStrF(1e20, TFloatFormat::ffFixed, 15, 2, FullStopSettings()), "1E20");
  // Currency values are integers counting ten-thousandths, so 15000 is 1.5. Trailing zeros of the
  // four decimals are not written.
  EXPECT_EQ(CurrToStr(15000, comma), "1,5");
  EXPECT_EQ(CurrToStr(-12345, FullStopSettings()), "-1.2345");
  EXPECT_EQ(CurrToStr(30000, FullStopSettings()), "3");
  // The smallest int64 has no positive counterpart, so this row fails if the code simply negates
  // the value.
  EXPECT_EQ(CurrToStr(INT64_MIN, FullStopSettings()), "-922337203685477.5808");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(FormatSettings, DatesToTextUnderBothSettings) {
  const TDateTime afternoon = EncodeDateTime(2024, 2, 29, 13, 45, 30, 0);
  const TDateTime midnight = EncodeDate(2024, 2, 29);
  EXPECT_EQ(DateTimeToStr(afternoon, FullStopSettings()), "2/29/2024 1:45:30 PM");
  EXPECT_EQ(DateTimeToStr(afternoon, CommaSettings()), "29.02.2024 13:45:30");
  // A value at midnight is written as the date alone, so the reader has to take a date without a
  // time as midnight.
  EXPECT_EQ(DateTimeToStr(midnight, FullStopSettings()), "2/29/2024");
  EXPECT_EQ(DateToStr(afternoon, CommaSettings()), "29.02.2024");
  EXPECT_EQ(TimeToStr(afternoon, FullStopSettings()), "1:45:30 PM");
  // Hour 0 is 12 AM on the 12-hour clock.
  EXPECT_EQ(TimeToStr(EncodeTime(0, 5, 0, 0), FullStopSettings()), "12:05:00 AM");
  EXPECT_EQ(DateTimeToStr(EncodeDate(1, 1, 1), CommaSettings()), "01.01.0001");
}

TEST(FormatSettings, TextToDatesUnderBothSettings) {
  const TFormatSettings stop = FullStopSettings();
  const TFormatSettings comma = CommaSettings();
  const TDateTime afternoon = EncodeDateTime(2024, 2, 29, 13, 45, 30, 0);
  // TDateTime is a double and the comparison is exact, so reading must arrive at the very same
  // bits as EncodeDateTime.
  EXPECT_EQ(StrToDateTime("2/29/2024 1:45:30 PM", stop), afternoon);
  EXPECT_EQ(StrToDateTime("29.02.2024 13:45:30", comma), afternoon);
  EXPECT_EQ(StrToDateTime("29.02.2024", comma), EncodeDate(2024, 2, 29));
  // Text holding just a time is accepted here too and gives the bare time of day, without a date
  // part.
  EXPECT_EQ(StrToDateTime("13:45", comma), EncodeTime(13, 45, 0, 0));
  EXPECT_EQ(StrToDate(" 1.3.2000", comma), EncodeDate(2000, 3, 1));
  EXPECT_EQ(StrToDate("3/1/2000", stop), EncodeDate(2000, 3, 1));
  EXPECT_EQ(StrToTime("1:45 PM", stop), EncodeTime(13, 45, 0, 0));
  EXPECT_EQ(StrToTime("12:00 am", stop), 0.0);
  // An hour without minutes is enough when a mark follows; the bare "12" further down is refused.
  EXPECT_EQ(StrToTime("3 PM", stop), EncodeTime(15, 0, 0, 0));
  // The digits after the seconds are a decimal fraction, so ".5" is 500 milliseconds and not 5.
  // The fraction follows the settings' decimal separator, as the next line shows with a comma.
  EXPECT_EQ(StrToTime("13:45:30.5", stop), EncodeTime(13, 45, 30, 500));
  EXPECT_EQ(StrToTime("13:45:30,123", comma), EncodeTime(13, 45, 30, 123));
  // Year-first formats and dates before 1899 read as well.
  TFormatSettings iso = comma;
  // The pattern keeps its slashes; they match the hyphens of the text because DateSeparator is now
  // a hyphen.
  iso.DateSeparator = '-';
  iso.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(StrToDateTime("1850-07-04 06:00:00", iso), EncodeDateTime(1850, 7, 4, 6, 0, 0, 0));
  // Everything written with DateTimeToStr reads back.
  for (TDateTime value : {afternoon, EncodeDateTime(1850, 7, 4, 23, 59, 59, 0), 0.0}) {
    EXPECT_EQ(StrToDateTime(DateTimeToStr(value, stop), stop), value);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(value, comma), comma), value);
  }

  // 2024 is a leap year, yet February 30 is still out of range. The second row is a real date,
  // refused because its separator does not fit the settings, and the last has a letter left over
  // after a complete date.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"2/30/2024", "'2/30/2024' is not a valid date"},
      {"29.02.2024", "'29.02.2024' is not a valid date"},
      {"", "'' is not a valid date"},
      {"1/2/2000x", "'1/2/2000x' is not a valid date"},
  };
  for (const auto& c : bad) EXPECT_EQ(MessageOf([&] { StrToDate(c.text, stop); }), c.message);
  EXPECT_EQ(MessageOf([&] { StrToTime("25:00", stop); }), "'25:00' is not a valid time");
  EXPECT_EQ(MessageOf([&] { StrToTime("12", stop); }), "'12' is not a valid time");
  // A PM mark limits the hour to the 12-hour clock, so 13 PM is a contradiction even though 13:00
  // alone would read.
  EXPECT_EQ(MessageOf([&] { StrToTime("13:00 PM", stop); }), "'13:00 PM' is not a valid time");
  EXPECT_EQ(MessageOf([&] { StrToDateTime("2/29/2024 x", stop); }),
            "'2/29/2024 x' is not a valid date and time");
  EXPECT_EQ(MessageOf([&] { StrToDateTime("abc", stop); }),
            "'abc' is not a valid date and time");
}

TEST(FormatSettings, TwoDigitYearsLieWithinTheWindowBeforeNow) {
  TFormatSettings stop = FullStopSettings();
  int thisYear, month, day;
  // The expected years are derived from today's date, so the test keeps its meaning as the years
  // pass.
  DecodeDate(Date(), thisYear, month, day);
  // If this year is 2024, yy is 34 and has to read as 2034 rather than 1934.
  const int yy = (thisYear + 10) % 100;  // ten years ahead lies inside a 50-year window
  int year;
  DecodeDate(StrToDate("1/1/" + std::to_string(yy), stop), year, month, day);
  EXPECT_EQ(year, thisYear + 10);
  // If this year is 2024, old is 64. The year 1964 lies more than fifty years back, so the text
  // must read as 2064, which is thisYear + 40.
  const int old = (thisYear - 60 + 100) % 100;  // sixty years back lies outside it
  DecodeDate(StrToDate("1/1/" + std::to_string(old), stop), year, month, day);
  EXPECT_EQ(year, thisYear + 40);
}

TEST(FormatSettings, FormatDateTimePatternLetters) {
  // Day, month, minute, second and millisecond are all small enough to show whether a letter pads
  // with zeros, and the afternoon hour separates the two clocks.
  const TDateTime value = EncodeDateTime(2024, 2, 9, 13, 5, 9, 7);  // a Friday
  // The letters mm mean the month in "yyyy-mm-dd" but the minutes right after an hour, as in
  // "hh:mm". A mark switches the hour to the 12-hour clock although it stands behind it, so the
  // formatter must know of it before writing the hour. Slashes become the date separator while
  // hyphens stay, quoted text is copied without its quotes, and letters without a meaning pass
  // through as in "q!".
  const struct {
    const char* pattern;
    const char* stop;
    const char* comma;
  } cases[] = {
      {"yyyy-mm-dd", "2024-02-09", "2024-02-09"},
      {"d/m/yy", "9/2/24", "9.2.24"},
      {"dd/mm/yyyy", "09/02/2024", "09.02.2024"},
      {"dddd, mmmm d", "Friday, February 9", "Friday, February 9"},
      {"ddd mmm", "Fri Feb", "Fri Feb"},
      {"hh:nn:ss.zzz", "13:05:09.007", "13:05:09.007"},
      {"h:n:s z", "13:5:9 7", "13:5:9 7"},
      {"h:nn am/pm", "1:05 pm", "1:05 pm"},
      {"h:mm AM/PM", "1:05 PM", "1:05 PM"},
      {"hh:mm", "13:05", "13:05"},
      {"h a/p", "1 p", "1 p"},
      {"hh ampm", "01 PM", "01 PM"},
      {"'yyyy' y", "yyyy 24", "yyyy 24"},
      {"\"at\" hh", "at 13", "at 13"},
      {"c", "2/9/2024 1:05:09 PM", "09.02.2024 13:05:09"},
      {"ddddd", "2/9/2024", "09.02.2024"},
      {"t", "1:05 PM", "13:05"},
      {"tt", "1:05:09 PM", "13:05:09"},
      {"mmm", "Feb", "Feb"},
      {"q!", "q!", "q!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, value, FullStopSettings()), c.stop) << c.pattern;
    EXPECT_EQ(FormatDateTime(c.pattern, value, CommaSettings()), c.comma) << c.pattern;
  }
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0), FullStopSettings()),
            "12:30 am");
  EXPECT_THROW(FormatDateTime("c", std::numeric_limits<double>::quiet_NaN()), Exception);
}

// Some locales write the mark before the hour (Korean, Chinese, Tamil), and a locale's
// mark may begin with the letter of the other English one (Bemba's PM is "akasuba").
TEST(FormatSettings, MarksBeforeTheHourAndMarksOfAnyLetter) {
  TFormatSettings s = FullStopSettings();
  s.TimeAMString = "uluchelo";
  s.TimePMString = "akasuba";
  // The mark stands first in the pattern, so TimeToStr writes it before the hour and the reader
  // has to look for it on both sides.
  s.LongTimeFormat = "ampm h:nn:ss";
  const TDateTime afternoon = EncodeTime(17, 5, 9, 0);
  EXPECT_EQ(TimeToStr(afternoon, s), "akasuba 5:05:09");
  EXPECT_EQ(StrToTime("akasuba 5:05:09", s), afternoon);
  // With the morning mark, hour 12 means midnight, so the result is 0:05:09.
  EXPECT_EQ(StrToTime("uluchelo 12:05:09", s), EncodeTime(0, 5, 9, 0));
  EXPECT_EQ(StrToDateTime("2/9/2024 akasuba 5:05:09", s), EncodeDate(2024, 2, 9) + afternoon);
  EXPECT_EQ(StrToTime("5:05:09 akasuba", s), afternoon);
  // The English marks still read when the settings have their own.
  EXPECT_EQ(StrToTime("5:05 PM", s), EncodeTime(17, 5, 0, 0));
  TDateTime value;
  EXPECT_FALSE(TryStrToTime("akasuba 13:05", value, s));
  EXPECT_FALSE(TryStrToTime("akasuba 5:05 PM", value, s));  // one mark only
}

TEST(FormatSettings, ReadFromIcuLocales) {
  const TFormatSettings german = FormatSettingsForLocale("de_DE");
  EXPECT_EQ(german.DecimalSeparator, ',');
  EXPECT_EQ(german.ThousandSeparator, '.');
  EXPECT_EQ(german.DateSeparator, '.');
  EXPECT_EQ(german.TimeSeparator, ':');
  EXPECT_EQ(german.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(german.LongTimeFormat, "hh:nn:ss");
  // The name arrays count from zero: index 2 is March, and the days start with Sunday.
  EXPECT_EQ(german.LongMonthNames[2], "März");
  EXPECT_EQ(german.LongDayNames[0], "Sonntag");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 2, 29, 13, 45, 30, 0), german),
            "29.02.2024 13:45:30");

  const TFormatSettings american = FormatSettingsForLocale("en_US");
  EXPECT_EQ(american.DecimalSeparator, '.');
  EXPECT_EQ(american.DateSeparator, '/');
  EXPECT_EQ(american.ShortDateFormat, "m/d/yyyy");
  const TDateTime value = EncodeDateTime(2024, 2, 29, 13, 45, 30, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value, american), american), value);

  // Whatever a locale's patterns hold (direction marks, quoted words, words between the
  // fields as in "HH 'h' mm", a closing full stop),
  // the short forms read back what they wrote.
  for (const char* id : {"en_US", "de_DE", "hu_HU", "ar_EG", "fi_FI", "bg_BG", "ja_JP", "fr_FR",
                         "ko_KR", "zh_Hant_TW", "fr_CA"}) {
    const TFormatSettings settings = FormatSettingsForLocale(id);
    const TDateTime written = EncodeDateTime(2024, 2, 9, 13, 5, 9, 0);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(written, settings), settings), written) << id;
    EXPECT_EQ(StrToFloat(FloatToStr(-1234.5, settings), settings), -1234.5) << id;
  }

  // The process-wide settings are replaceable for tests.
  const TFormatSettings saved = FormatSettings();
  // saved is a copy, so it survives this replacement. The calls below pass no settings and
  // therefore follow whatever was set last. A failed EXPECT does not end the test, so the
  // restoring call at the end still runs.
  SetFormatSettings(CommaSettings());
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(StrToFloat("2,5"), 2.5);
  SetFormatSettings(FullStopSettings());
  EXPECT_EQ(FloatToStr(2.5), "2.5");
  SetFormatSettings(saved);
}

}  // namespace
}  // namespace ferrox
