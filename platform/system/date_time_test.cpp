// Dates against known day numbers, the calendar across all years, DOS date and time
// packing, and FILETIME with and without the local time zone step.
#include "platform/system/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Checks the calendar functions against fixed day numbers, millisecond counts and tick counts, and
// checks conversions against each other by going there and back. One test steps through the whole
// calendar, and others try the limits at which a conversion raises Exception or gives 0. Tests
// that need a known local zone use the DateTimeZone fixture, which sets TZ before and restores it
// after each of them, since the C library takes the zone from there.
TEST(DateTime, KnownDatesAsTimeStampsAndMilliseconds) {
  const struct {
    TDateTime value;
    int32_t date;
    int32_t time;
    double msecs;
  } cases[] = {
      {EncodeDate(1, 1, 1), 1, 0, 86400000.0},
      {EncodeDate(1899, 12, 30), 693594, 0, 693594.0 * 86400000},
      {EncodeDate(2000, 1, 1), 693594 + 36526, 0, (693594.0 + 36526) * 86400000},
      {EncodeDateTime(2024, 2, 29, 13, 45, 30, 123), 693594 + 45351, 49530123,
       (693594.0 + 45351) * 86400000 + 49530123},
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), 3652059, 86399999,
       3652059.0 * 86400000 + 86399999},
  };
  for (const auto& c : cases) {
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(stamp.Date, c.date) << c.value;
    EXPECT_EQ(stamp.Time, c.time) << c.value;
    // Whole milliseconds up to year 9999 lie far below 2^53, so a double holds them exactly and
    // plain equality is right.
    EXPECT_EQ(TimeStampToMSecs(stamp), c.msecs) << c.value;
    const TTimeStamp back = MSecsToTimeStamp(c.msecs);
    EXPECT_EQ(back.Date, c.date);
    EXPECT_EQ(back.Time, c.time);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), c.value);
  }
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
}

TEST(DateTime, DecodeWithMillisecondsAndWeekday) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(EncodeDateTime(2024, 2, 29, 13, 45, 30, 123), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + " " +
             std::to_string(h) + ":" + std::to_string(n) + ":" + std::to_string(s) + "." +
             std::to_string(ms)),
            "2024-2-29 13:45:30.123");
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);  // a Thursday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);      // a Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // a Saturday
  // This is day 0, for which DecodeDate gives zeros; the weekday still follows, (0 % 7 + 7) % 7 +
  // 1 = 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1) - 1), 1);   // the Sunday before day 1
}

// Every day from 1 January 0001 to 31 December 9999 decodes to the next calendar date.
TEST(DateTime, EveryDayOfTheCalendarRoundTrips) {
  int year = 1, month = 1, day = 1;
  // Whole days are exact in a double, so adding 1 gathers no error over the 3652059 steps.
  for (double value = EncodeDate(1, 1, 1); value <= EncodeDate(9999, 12, 31); value += 1) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    ASSERT_EQ(y, year);
    ASSERT_EQ(m, month);
    ASSERT_EQ(d, day) << y << "-" << m;
    // The expected date moves on through DaysInMonth alone, so it doesn't depend on how DecodeDate
    // splits a day number.
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  // The step after 31 December 9999 has carried the counter on, which shows that the loop reached
  // the last day.
  EXPECT_EQ(year, 10000);
}

TEST(DateTime, LeapYearsAndInvalidFields) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);

  TDateTime value = 123;
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, value));
  // 36526 for 1 January plus 31 + 28 days.
  EXPECT_EQ(value, 36585.0);
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, value));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));

  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  try {
    EncodeTime(12, 60, 0, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
}

// Before 30 December 1899 the integer part is the day and the fraction's absolute value
// the time of day, so -1.25 is 29 December 1899 at 6:00 and -0.5 the same as 0.5.
TEST(DateTime, NegativeValuesKeepTheDayInTheIntegerPart) {
  TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, 693593);
  EXPECT_EQ(stamp.Time, 21600000);
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);

  stamp = DateTimeToTimeStamp(-0.5);
  // -43200000 ms divided by a day truncates to 0, so the day stays 30 December 1899 and the time
  // is 12:00.
  EXPECT_EQ(stamp.Date, 693594);
  EXPECT_EQ(stamp.Time, 43200000);

  int y, m, d, h, n, s, ms;
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
}

TEST(DateTime, InvalidStampsAndMillisecondsRaise) {
  // Time is the first member of TTimeStamp, while the message prints Date first: {-1, 5} is day 5
  // with time -1 and reads '5.-1'.
  const struct {
    TTimeStamp stamp;
    const char* message;
  } cases[] = {
      {{0, 0}, "'0.0' is not a valid timestamp"},
      {{-1, 5}, "'5.-1' is not a valid timestamp"},
      {{0, -3}, "'-3.0' is not a valid timestamp"},
  };
  for (const auto& c : cases) {
    try {
      TimeStampToDateTime(c.stamp);
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(MSecsToTimeStamp(std::numeric_limits<double>::quiet_NaN()), Exception);
  EXPECT_THROW(MSecsToTimeStamp(1e300), Exception);
  EXPECT_THROW(DateTimeToTimeStamp(std::numeric_limits<double>::infinity()), Exception);
  EXPECT_THROW(DateTimeToTimeStamp(2147483647.0), Exception);  // the day number overflows
  // Rounding to the millisecond may reach the next midnight.
  const TTimeStamp carried = MSecsToTimeStamp(2.0 * 86400000 - 0.4);
  // 172799999.6 ms is day 1 with 86399999.6 left, which rounds to a full day and is carried over.
  EXPECT_EQ(carried.Date, 2);
  EXPECT_EQ(carried.Time, 0);
}

TEST(DateTime, DosDateAndTimeRoundsSecondsDownToTheTwoSecondStep) {
  // 2024-02-29 13:45:31.999: date (44 << 9 | 2 << 5 | 29), time (13 << 11 | 45 << 5 | 15).
  const TDateTime value = EncodeDateTime(2024, 2, 29, 13, 45, 31, 999);
  EXPECT_EQ(static_cast<uint32_t>(DateTimeToFileDate(value)), 0x585D6DAFu);
  EXPECT_EQ(FileDateToDateTime(static_cast<int32_t>(0x585D6DAFu)),
            EncodeDateTime(2024, 2, 29, 13, 45, 30, 0));
  // 1 January 1980 midnight is the smallest value; years outside 1980..2107 give 0.
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(1980, 1, 1)), 0x00210000);
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(2108, 1, 1)), 0);
  // Year 127, month 12, day 31 and the largest valid time, with the top bit set, so the int32_t is
  // negative.
  EXPECT_EQ(FileDateToDateTime(static_cast<int32_t>(0xFF9FBF7Du)),
            EncodeDateTime(2107, 12, 31, 23, 59, 58, 0));
  // Month 0 and second 60 do not exist.
  EXPECT_THROW(FileDateToDateTime(0), Exception);
  // The date part, 0x0021, is valid; the 30 in the low five bits means second 60 and fails alone.
  EXPECT_THROW(FileDateToDateTime(0x0021001E), Exception);
}

TEST(DateTime, FileTimeCountsHundredNanosecondsSince1601) {
  EXPECT_EQ(DateTimeToFileTime(EncodeDate(1601, 1, 1)), 0);
  EXPECT_EQ(DateTimeToFileTime(EncodeDate(1970, 1, 1)), 116444736000000000LL);
  const int64_t ticks = 116444736000000000LL + 1234 * 10000;
  EXPECT_EQ(DateTimeToTimeStamp(FileTimeToDateTime(ticks)).Time, 1234);
  EXPECT_EQ(DateTimeToFileTime(EncodeDateTime(2024, 2, 29, 13, 45, 30, 123)),
            133536879301230000LL);
  EXPECT_EQ(FileTimeToDateTime(133536879301230000LL), EncodeDateTime(2024, 2, 29, 13, 45, 30, 123));
}

// File times come from directory entries on disk: a damaged one must give a clear answer.
TEST(DateTime, FileTimesOutsideTheCalendarAreRefusedOrHaveNoDosDate) {
  // The first and last values fall outside years 1 to 9999, where the Exception is caught and
  // becomes 0; -1 lies just before 1601, a valid date but too early for DOS.
  for (int64_t fileTime : {std::numeric_limits<int64_t>::min(), int64_t{-1},
                           std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(FileTimeToFileDate(fileTime), 0) << fileTime;
  }
  EXPECT_THROW(FileTimeToLocalDateTime(std::numeric_limits<int64_t>::min()), Exception);
  EXPECT_THROW(FileTimeToLocalDateTime(std::numeric_limits<int64_t>::max()), Exception);
  EXPECT_THROW(FileTimeToDateTime(std::numeric_limits<int64_t>::min()), Exception);
  // A date far beyond year 9999 has no file time in 64 bits.
  EXPECT_THROW(DateTimeToFileTime(2.0e9), Exception);
  EXPECT_THROW(DateTimeToFileTime(-2.0e9), Exception);
  EXPECT_THROW(LocalDateTimeToFileTime(2.0e9), Exception);
  // A date this early decodes to year 0, which the range check refuses before mktime is reached.
  EXPECT_THROW(LocalDateTimeToFileTime(-2.0e9), Exception);
}

// A fixed zone with summer time, set for the test and restored after it.
class DateTimeZone : public testing::Test {
protected:
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    // Copied, because setenv may invalidate the pointer getenv returned.
    if (saved != nullptr) FSaved = saved;
    // In a POSIX zone string the sign counts westwards, so CET-1 is one hour ahead of UTC; summer
    // time runs from the last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // localtime_r need not look at TZ again by itself, so tzset makes the change take effect.
    tzset();
  }
  void TearDown() override {
    if (FSaved) setenv("TZ", FSaved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  // Empty when TZ was not set, which TearDown must restore by unsetting it; that isn't the same as
  // an empty string.
  std::optional<std::string> FSaved;
};

TEST_F(DateTimeZone, LocalTimeBecomesUtcWithTheRulesOfThatDay) {
  // Summer is two hours ahead of UTC and winter one, so noon becomes 10:00 and 11:00. The 250 ms
  // show that the part mktime can't carry is kept.
  const TDateTime summer = EncodeDateTime(2024, 7, 1, 12, 0, 0, 250);
  const TDateTime winter = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  EXPECT_EQ(LocalDateTimeToFileTime(summer),
            DateTimeToFileTime(EncodeDateTime(2024, 7, 1, 10, 0, 0, 250)));
  EXPECT_EQ(LocalDateTimeToFileTime(winter),
            DateTimeToFileTime(EncodeDateTime(2024, 1, 15, 11, 0, 0, 0)));
  EXPECT_EQ(FileTimeToLocalDateTime(LocalDateTimeToFileTime(summer)), summer);
  EXPECT_EQ(FileTimeToLocalDateTime(LocalDateTimeToFileTime(winter)), winter);
  // The search record's DOS time of a UTC file time is local.
  EXPECT_EQ(FileTimeToFileDate(DateTimeToFileTime(EncodeDateTime(2024, 7, 1, 10, 0, 3, 0))),
            DateTimeToFileDate(EncodeDateTime(2024, 7, 1, 12, 0, 2, 0)));
}

TEST_F(DateTimeZone, DirectoryClockHasTwoSecondSteps) {
  // Zone offsets here are whole hours, so the seconds stay even on the way to UTC and back.
  const TDateTime local = FileTimeToLocalDateTime(FileTimeNowInTwoSecondSteps());
  int h, n, s, ms;
  DecodeTime(local, h, n, s, ms);
  EXPECT_EQ(s % 2, 0);
  EXPECT_EQ(ms, 0);
}

}  // namespace
}  // namespace ferrox
