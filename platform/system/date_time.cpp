// Calendar arithmetic of the proleptic Gregorian calendar behind TDateTime and TTimeStamp,
// the DOS date and time packing and the FILETIME conversions through the C library's
// local time zone.
#include "platform/system/date_time.h"

#include <cmath>
#include <ctime>
#include <string>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Converts between TDateTime, calendar fields, DOS date and time and FILETIME, mostly with the
// whole day number and milliseconds of a TTimeStamp as the middle form. Decoding goes through
// DateTimeToTimeStamp, which rounds to the millisecond, and then splits the day number; encoding
// checks the fields and counts days with DayNumber. The FILETIME functions either shift the epoch
// alone or go through mktime and localtime_r, which apply the local zone. Bad fields give false in
// the Try functions and an Exception in the Encode functions, while a date without a DOS form
// gives 0.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;
constexpr int32_t kFileTimeEpochDay = 584389;  // TTimeStamp.Date of 1 January 1601
constexpr int64_t kUnixEpochSecondsAfter1601 = 11644473600LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000LL;

// Day number of a valid date: 1 January 0001 is day 1.
int32_t DayNumber(int year, int month, int day) {
  // Counts the full years before this one with their leap days. For 1 January 2000, 1999 * 365 +
  // 499 - 19 + 4 + 0 + 1 gives 730120, which is kDateDelta + 36526.
  const int32_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
}

// The inverse of DayNumber for day >= 1.
void SplitDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  // Peels off 400-year, 100-year, 4-year and single years from a count that starts at 0. 31
  // December 2000 is t = 730484: 4 cycles leave 146096, whose century quotient 4 is cut to 3 and
  // leaves 36524; 24 four-year groups leave 1460, whose year quotient 4 is cut to 3 and leaves
  // 365. That gives year 1600 + 300 + 96 + 3 + 1 and day 31 of month 12.
  int32_t t = dayNumber - 1;
  const int32_t cycles400 = t / kDaysPer400Years;
  t %= kDaysPer400Years;
  int32_t centuries = t / kDaysPer100Years;
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  t -= centuries * kDaysPer100Years;
  const int32_t cycles4 = t / kDaysPer4Years;
  t %= kDaysPer4Years;
  int32_t years = t / 365;
  if (years == 4) years = 3;  // the last day of a leap year
  t -= years * 365;
  year = cycles400 * 400 + centuries * 100 + cycles4 * 4 + years + 1;
  const bool leap = IsLeapYear(year);
  month = 12;
  while (kDaysBeforeMonth[leap][month] > t) --month;
  day = t - kDaysBeforeMonth[leap][month] + 1;
}

// Division in C++ truncates towards zero; file times before the epoch must round down instead, so
// -1 / 10000 gives -1 and not 0. The divisor must be positive.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if ((value % divisor) != 0 && (value < 0)) --quotient;
  return quotient;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Round half to even, as the platform rounds; the day part truncates towards zero so
  // that a negative value keeps its integer part as the day.
  const double msecs = std::nearbyint(value * kMSecsPerDay);
  constexpr double kLimit = 2147483647.0 * kMSecsPerDay;
  // Checked before the cast, since casting a NaN or a double beyond int64_t is undefined.
  if (!std::isfinite(msecs) || std::fabs(msecs) >= kLimit) {
    throw Exception("Invalid date and time value");
  }
  const int64_t whole = static_cast<int64_t>(msecs);
  // Rounding came first, so 0.999999999 is already the next day with time 0. For -1.25, whole is
  // -108000000: the day is 693594 - 1 and the time 21600000, or 6:00.
  const int64_t date = kDateDelta + whole / kMSecsPerDay;
  if (date > INT32_MAX) throw Exception("Invalid date and time value");
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>((whole < 0 ? -whole : whole) % kMSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Date <= 0) {
    throw Exception("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                    "' is not a valid timestamp");
  }
  const double days = static_cast<double>(stamp.Date) - kDateDelta;
  const double fraction = static_cast<double>(stamp.Time) / kMSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  constexpr double kLimit = 2147483647.0 * kMSecsPerDay;
  if (!std::isfinite(msecs) || std::fabs(msecs) >= kLimit) {
    throw Exception("Invalid date and time value");
  }
  int64_t date = static_cast<int64_t>(std::trunc(msecs / kMSecsPerDay));
  const double rest = msecs - static_cast<double>(date) * kMSecsPerDay;
  int64_t time = static_cast<int64_t>(std::nearbyint(rest));
  if (time >= kMSecsPerDay) {  // rounding reached the next midnight
    ++date;
    time -= kMSecsPerDay;
  }
  // A negative msecs can leave a negative time here, which TimeStampToDateTime refuses.
  return TTimeStamp{static_cast<int32_t>(time), static_cast<int32_t>(date)};
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  // The table has no entry 13, so December can't be taken from a difference like the others;
  // February 2000 is 60 - 31 = 29.
  if (month == 12) return 31;
  const bool leap = IsLeapYear(year);
  return kDaysBeforeMonth[leap][month + 1] - kDaysBeforeMonth[leap][month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  result = static_cast<double>(DayNumber(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  if (second < 0 || second > 59 || msec < 0 || msec > 999) return false;
  const int32_t msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  result = static_cast<double>(msecs) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) {
    throw Exception("Invalid argument to date encode");
  }
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result)) {
    throw Exception("Invalid argument to time encode");
  }
  return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // SplitDayNumber needs a day of 1 or more. Year 0 then fails the range checks in
  // DateTimeToFileDate and LocalDateTimeToFileTime.
  if (stamp.Date <= 0) {
    year = month = day = 0;
    return;
  }
  SplitDayNumber(stamp.Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  msec = t % 1000;
  t /= 1000;
  second = t % 60;
  t /= 60;
  minute = t % 60;
  hour = t / 60;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
}

// 29 February 2024 is day 738945, which leaves 4 when divided by 7 and gives 5, a Thursday.
int DayOfWeek(TDateTime value) {
  // Day 1 (1 January 0001) was a Monday; days before it continue the week backwards.
  return (DateTimeToTimeStamp(value).Date % 7 + 7) % 7 + 1;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0, and may show a leap second as 60, which
  // TryEncodeTime refuses.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
                        static_cast<int>(now.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

int32_t DateTimeToFileDate(TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  // 0 can't be mistaken for a date, since month and day are at least 1 in every value packed
  // below.
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  // Unsigned, so that a set top bit, as in years from 2044 on, shifts down as part of the year and
  // not as a sign.
  const uint32_t bits = static_cast<uint32_t>(fileDate);
  const int year = static_cast<int>(bits >> 25) + 1980;
  const int month = static_cast<int>((bits >> 21) & 0x0F);
  const int day = static_cast<int>((bits >> 16) & 0x1F);
  const int hour = static_cast<int>((bits >> 11) & 0x1F);
  const int minute = static_cast<int>((bits >> 5) & 0x3F);
  // Five bits reach 62 seconds, so the stored values 30 and 31 are left for TryEncodeTime to
  // refuse.
  const int second = static_cast<int>(bits & 0x1F) * 2;
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
    throw Exception("Invalid DOS date and time " + std::to_string(bits));
  }
  return date + time;
}

int64_t DateTimeToFileTime(TDateTime utc) {
  const double msecs = TimeStampToMSecs(DateTimeToTimeStamp(utc));
  const double epoch = static_cast<double>(kFileTimeEpochDay) * kMSecsPerDay;
  int64_t ticks = 0;
  // An int64_t holds ticks for some 29000 years either side of 1601, less than a TDateTime can
  // reach.
  if (__builtin_mul_overflow(static_cast<int64_t>(msecs - epoch), kFileTimeTicksPerMSec, &ticks)) {
    throw Exception("Invalid date and time value");
  }
  return ticks;
}

TDateTime FileTimeToDateTime(int64_t fileTime) {
  const int64_t msecs = FloorDivide(fileTime, kFileTimeTicksPerMSec) +
                        static_cast<int64_t>(kFileTimeEpochDay) * kMSecsPerDay;
  return TimeStampToDateTime(MSecsToTimeStamp(static_cast<double>(msecs)));
}

int64_t LocalDateTimeToFileTime(TDateTime local) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(local, year, month, day, hour, minute, second, msec);
  if (year < 1 || year > 9999) throw Exception("Invalid date and time value");
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;  // let the zone's rules decide
  const int64_t unixSeconds = static_cast<int64_t>(mktime(&fields));
  // mktime works in whole seconds, so the milliseconds are added afterwards.
  return (unixSeconds + kUnixEpochSecondsAfter1601) * kFileTimeTicksPerSecond +
         msec * kFileTimeTicksPerMSec;
}

TDateTime FileTimeToLocalDateTime(int64_t fileTime) {
  const int64_t seconds = FloorDivide(fileTime, kFileTimeTicksPerSecond);
  // Matches the rounding of FloorDivide: the remainder is brought into 0 to 9999999, so a file
  // time of -1 is second -1 with 9999999 ticks, or 999 ms.
  const int64_t ticksInSecond =
      (fileTime % kFileTimeTicksPerSecond + kFileTimeTicksPerSecond) % kFileTimeTicksPerSecond;
  const int msec = static_cast<int>(ticksInSecond / kFileTimeTicksPerMSec);
  const time_t unixSeconds = static_cast<time_t>(seconds - kUnixEpochSecondsAfter1601);
  tm local{};
  if (localtime_r(&unixSeconds, &local) == nullptr) {
    throw Exception("Invalid file time " + std::to_string(fileTime));
  }
  TDateTime date, time;
  // localtime_r can also return years beyond 9999 or below 1, which TryEncodeDate then refuses.
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59, msec,
                     time)) {
    throw Exception("Invalid file time " + std::to_string(fileTime));
  }
  return date < 0 ? date - time : date + time;
}

int64_t FileTimeNowInTwoSecondSteps() {
  const TDateTime local = Now();
  const int32_t fileDate = DateTimeToFileDate(local);
  if (fileDate == 0) return LocalDateTimeToFileTime(local);  // clock outside 1980..2107
  // The step is taken on the local fields, and the trip through the DOS value is what drops the
  // odd second and the milliseconds.
  return LocalDateTimeToFileTime(FileDateToDateTime(fileDate));
}

int32_t FileTimeToFileDate(int64_t fileTime) {
  // A time outside the calendar has no DOS date either, as one outside 1980..2107.
  TDateTime local;
  try {
    local = FileTimeToLocalDateTime(fileTime);
  } catch (const Exception&) {
    return 0;
  }
  return DateTimeToFileDate(local);
}

}  // namespace ferrox
