// Dates and times as the data layers store them: TDateTime (days since 1899-12-30, the
// fraction the time of day), TTimeStamp (day number and milliseconds), DOS date and time,
// and FILETIME (100-ns ticks since 1601-01-01 UTC). Invalid input raises Exception.
#pragma once

#include <cstdint>

namespace ferrox {

// Days since 30 December 1899; the fraction is the time of day. Before that day the value
// is negative: its integer part is still the day and the fraction's absolute value the time.
using TDateTime = double;

struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight
  int32_t Date;  // days since 1 January 0001 plus one (that day is day 1)
};

constexpr int32_t kDateDelta = 693594;             // TTimeStamp.Date of 30 December 1899
constexpr int32_t kMSecsPerDay = 86400000;         // milliseconds in one day
constexpr int64_t kFileTimeTicksPerMSec = 10000;   // FILETIME ticks in one millisecond

// TDateTime <-> TTimeStamp <-> milliseconds since the start of day 0 (so 1 January 0001 at
// midnight is 86,400,000). The time part is rounded to the nearest millisecond.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// Years 1 to 9999; months 1 to 12.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Encoding returns false (Try...) or raises Exception on a field out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec);

// Decoding gives zeros for a date before 1 January 0001.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// The local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// DOS date and time in one 32-bit value: the date in the high word (bits 9-15 year - 1980,
// 5-8 month, 0-4 day), the time in the low word (bits 11-15 hour, 5-10 minute, 0-4 second
// div 2). Seconds are rounded down to the two-second step; years outside 1980..2107 give 0.
int32_t DateTimeToFileDate(TDateTime value);
// Raises Exception when the value holds no valid date and time.
TDateTime FileDateToDateTime(int32_t fileDate);

// FILETIME is UTC; a TDateTime of the clock is local time. These convert with the local
// time zone's rules in force at that moment. A value outside years 1..9999 (or a file time
// beyond 64 bits) raises Exception.
int64_t LocalDateTimeToFileTime(TDateTime local);
TDateTime FileTimeToLocalDateTime(int64_t fileTime);
int64_t DateTimeToFileTime(TDateTime utc);  // no zone step
TDateTime FileTimeToDateTime(int64_t fileTime);

// The directory's time stamp of "now": the local clock rounded to a DOS date and time,
// back to a FILETIME and from local time to UTC.
int64_t FileTimeNowInTwoSecondSteps();
// The DOS date and time (local) of a FILETIME (UTC), as a file search reports it; 0 when
// it has none (outside 1980..2107 or outside the calendar).
int32_t FileTimeToFileDate(int64_t fileTime);

}  // namespace ferrox
