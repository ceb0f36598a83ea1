// Dates and times to text through the pattern letters of FormatDateTime, and text back to
// dates and times in the order of day, month and year that the short date format gives.
#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// Turns a TDateTime into text by walking a pattern, and turns text back into a TDateTime by
// reading numbers, separators and AM or PM marks from left to right. FormatDateTime decodes the
// value once into TDateTimeFields; TDateTimeWriter then appends to one output string and calls
// itself for letters that stand for whole formats. The Try functions build a TDateTimeScanner,
// whose position moves on with the parts it reads, and demand that nothing but blanks is left at
// the end. They write the caller's value only on success, and the Str functions turn their false
// into an Exception.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The position must not lie beyond the end of text, since the subtraction is unsigned and would
// wrap. An empty prefix counts as no match: ScanMark would otherwise accept an empty locale mark
// at once and never try the ones after it.
bool StartsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
  if (prefix.empty() || text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[at + i]) != Lower(prefix[i])) return false;
  }
  return true;
}

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

std::string Padded(int value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The fields of one value, decoded once for a whole pattern.
struct TDateTimeFields {
  TDateTime Value;
  // WeekDay runs from 1 for Sunday to 7 for Saturday, so the day name tables are read at WeekDay -
  // 1.
  int Year, Month, Day, Hour, Minute, Second, MSec, WeekDay;
};

class TDateTimeWriter {
public:
  TDateTimeWriter(const TDateTimeFields& fields, const TFormatSettings& settings)
      : FFields(fields), FSettings(settings) {}

  void Write(const std::string& pattern, std::string& out, int depth);

private:
  size_t WriteLetters(const std::string& pattern, size_t i, std::string& out, int depth);
  bool HasAmPm(const std::string& pattern) const;
  size_t WriteAmPm(const std::string& pattern, size_t i, std::string& out);

  const TDateTimeFields& FFields;
  const TFormatSettings& FSettings;
  char FLastToken = ' ';  // the last field letter written, so that "hh:mm" means minutes
};

// c, ddddd and the like expand into other formats; depth keeps a format that names itself
// from recursing without end.
void TDateTimeWriter::Write(const std::string& pattern, std::string& out, int depth) {
  // The caller's pattern runs at depth 0, a format it names at 1 and one named in there at 2. A
  // ShortDateFormat that contains "c" therefore ends in an empty write at depth 3.
  if (depth > 2) return;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // Quoted text is copied as it stands, and the other kind of quote may appear inside it.
    // Without a closing quote the rest of the pattern is text, and i then stops at the size and
    // not one past it.
    if (c == '"' || c == '\'') {
      const size_t end = pattern.find(c, i + 1);
      const size_t stop = end == std::string::npos ? pattern.size() : end;
      out.append(pattern, i + 1, stop - i - 1);
      i = stop == pattern.size() ? stop : stop + 1;
    } else if (c == '/') {
      out += FSettings.DateSeparator;
      ++i;
    } else if (c == ':') {
      out += FSettings.TimeSeparator;
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      i = WriteLetters(pattern, i, out, depth);
    } else {
      out += c;
      ++i;
    }
  }
}

// Writes one run of a letter, ignoring case, and returns the index after what it used up. Where a
// case lowers run, the letters left over start a new run in the next call: "hhh" at 9 o'clock
// gives "09" and then "9".
size_t TDateTimeWriter::WriteLetters(const std::string& pattern, size_t i, std::string& out,
                                     int depth) {
  const char letter = Lower(pattern[i]);
  if (letter == 'a') return WriteAmPm(pattern, i, out);
  size_t run = 1;
  while (i + run < pattern.size() && Lower(pattern[i + run]) == letter) ++run;
  const TDateTimeFields& f = FFields;
  switch (letter) {
    case 'c':
      Write(FSettings.ShortDateFormat, out, depth + 1);
      if (f.Hour != 0 || f.Minute != 0 || f.Second != 0 || f.MSec != 0) {
        out += ' ';
        Write(FSettings.LongTimeFormat, out, depth + 1);
      }
      run = 1;
      break;
    case 'd':
      if (run == 1) out += std::to_string(f.Day);
      else if (run == 2) out += TwoDigits(f.Day);
      else if (run == 3) out += FSettings.ShortDayNames[f.WeekDay - 1];
      else if (run == 4) out += FSettings.LongDayNames[f.WeekDay - 1];
      else if (run == 5) Write(FSettings.ShortDateFormat, out, depth + 1);
      else Write(FSettings.LongDateFormat, out, depth + 1);
      break;
    case 'm':
      // Separators, quoted text and marks don't touch FLastToken, so in "hh:mm" it is still 'h'
      // when the m run comes. After "hh:mm:ss" it is 's', and a later "mm" means the month.
      if (run <= 2 && (FLastToken == 'h')) {
        out += run == 1 ? std::to_string(f.Minute) : TwoDigits(f.Minute);
      } else if (run <= 2) {
        out += run == 1 ? std::to_string(f.Month) : TwoDigits(f.Month);
      } else if (f.Month >= 1) {
        // Month is 0 for a date before year 1, which would index ahead of the table; such a date
        // gets no name.
        out += run == 3 ? FSettings.ShortMonthNames[f.Month - 1]
                        : FSettings.LongMonthNames[f.Month - 1];
      }
      break;
    case 'y':
      out += run <= 2 ? TwoDigits(f.Year % 100) : Padded(f.Year, 4);
      break;
    case 'h': {
      run = run > 2 ? 2 : run;
      int hour = f.Hour;
      // The mark may stand anywhere in this pattern, so all of it is searched. On the 12-hour
      // clock 0 becomes 12, 12 stays 12 and 13 becomes 1.
      if (HasAmPm(pattern)) {
        hour %= 12;
        if (hour == 0) hour = 12;
      }
      out += run == 1 ? std::to_string(hour) : TwoDigits(hour);
      break;
    }
    case 'n':
      run = run > 2 ? 2 : run;
      out += run == 1 ? std::to_string(f.Minute) : TwoDigits(f.Minute);
      break;
    case 's':
      run = run > 2 ? 2 : run;
      out += run == 1 ? std::to_string(f.Second) : TwoDigits(f.Second);
      break;
    case 'z':
      // Two letters count as two single ones, so "zz" at 7 ms gives "77", while "zzz" gives "007".
      run = run >= 3 ? 3 : 1;
      out += run == 1 ? std::to_string(f.MSec) : Padded(f.MSec, 3);
      break;
    case 't':
      run = run > 2 ? 2 : run;
      Write(run == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, out, depth + 1);
      break;
    default:
      out.append(pattern, i, run);
      return i + run;
  }
  // Set after the nested writes, so once a "c" or "t" is done the last token is that letter and
  // not the last field inside it.
  FLastToken = letter;
  return i + run;
}

// A mark before the hour counts as well as one after it: several locales write it first.
bool TDateTimeWriter::HasAmPm(const std::string& pattern) const {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p") ||
        StartsWithNoCase(pattern, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// am/pm and a/p keep the case they are written in; ampm shows the locale's strings.
size_t TDateTimeWriter::WriteAmPm(const std::string& pattern, size_t i, std::string& out) {
  const bool pm = FFields.Hour >= 12;
  if (StartsWithNoCase(pattern, i, "am/pm")) {
    // The PM half starts three characters in, after "am/", so "AM/pm" shows "AM" in the morning
    // and "pm" from 12:00 on.
    out.append(pattern, pm ? i + 3 : i, 2);
    return i + 5;
  }
  if (StartsWithNoCase(pattern, i, "a/p")) {
    out += pattern[pm ? i + 2 : i];
    return i + 3;
  }
  if (StartsWithNoCase(pattern, i, "ampm")) {
    out += pm ? FSettings.TimePMString : FSettings.TimeAMString;
    return i + 4;
  }
  out += pattern[i];
  return i + 1;
}

// ---- Reading text back -------------------------------------------------------------

enum class TDateOrder { MDY, DMY, YMD };

// The first d, m or y outside quotes decides: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd" YMD. A
// format with none of them, or with an unclosed quote before the first, falls back to MDY.
TDateOrder DateOrderOf(const std::string& shortDateFormat) {
  for (size_t i = 0; i < shortDateFormat.size(); ++i) {
    const char c = Lower(shortDateFormat[i]);
    if (c == '"' || c == '\'') {
      const size_t end = shortDateFormat.find(shortDateFormat[i], i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == 'd') {
      return TDateOrder::DMY;
    } else if (c == 'y') {
      return TDateOrder::YMD;
    } else if (c == 'm') {
      return TDateOrder::MDY;
    }
  }
  return TDateOrder::MDY;
}

// Reads from FPos onwards and doesn't step back when a part fails, so a caller that wants to try
// another reading must call Restart first. It refers to the caller's text and settings, which must
// outlive it.
class TDateTimeScanner {
public:
  TDateTimeScanner(const std::string& text, const TFormatSettings& settings)
      : FText(text), FSettings(settings) {}

  bool ScanDate(TDateTime& date);
  bool ScanTime(TDateTime& time);
  bool AtEnd() {
    SkipBlanks();
    return FPos == FText.size();
  }
  void Restart() { FPos = 0; }

private:
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }
  bool ScanNumber(int& value, int& digits);
  bool ScanChar(char c);
  std::optional<bool> ScanMark();
  int ExpandYear(int year) const;

  const std::string& FText;
  const TFormatSettings& FSettings;
  size_t FPos = 0;
};

// Takes unsigned digits and also reports how many there were, which ScanTime needs to scale a
// fraction and ScanDate to spot a short year.
bool TDateTimeScanner::ScanNumber(int& value, int& digits) {
  SkipBlanks();
  value = 0;
  digits = 0;
  while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
    // Nine digits give at most 999999999, which fits an int; a tenth could overflow.
    if (digits == 9) return false;  // far beyond any field
    value = value * 10 + (FText[FPos++] - '0');
    ++digits;
  }
  return digits > 0;
}

bool TDateTimeScanner::ScanChar(char c) {
  SkipBlanks();
  if (FPos < FText.size() && FText[FPos] == c) {
    ++FPos;
    return true;
  }
  return false;
}

// A year of one or two digits lies within TwoDigitYearCenturyWindow years before now.
int TDateTimeScanner::ExpandYear(int year) const {
  int currentYear, month, day;
  DecodeDate(Date(), currentYear, month, day);
  // In 2024 with a window of 50 the threshold is 1974 and the century 1900: 80 becomes 1980, while
  // 30 becomes 1930, lies below the threshold and moves to 2030. With a window of 0 the year stays
  // in the current century.
  int threshold = currentYear - FSettings.TwoDigitYearCenturyWindow;
  year += (threshold / 100) * 100;
  if (FSettings.TwoDigitYearCenturyWindow > 0 && year < threshold) year += 100;
  return year;
}

bool TDateTimeScanner::ScanDate(TDateTime& date) {
  int n1, n2, n3 = 0, d1, d2, d3 = 0;
  if (!ScanNumber(n1, d1) || !ScanChar(FSettings.DateSeparator) || !ScanNumber(n2, d2)) {
    return false;
  }
  const bool hasThird = ScanChar(FSettings.DateSeparator);
  if (hasThird && !ScanNumber(n3, d3)) return false;
  int year, month, day;
  int yearDigits = d3;
  const TDateOrder order = DateOrderOf(FSettings.ShortDateFormat);
  if (!hasThird) {  // month and day of the current year
    int currentMonth, currentDay;
    DecodeDate(Date(), year, currentMonth, currentDay);
    month = order == TDateOrder::DMY ? n2 : n1;
    day = order == TDateOrder::DMY ? n1 : n2;
  } else if (order == TDateOrder::MDY) {
    month = n1, day = n2, year = n3;
  } else if (order == TDateOrder::DMY) {
    day = n1, month = n2, year = n3;
  } else {
    year = n1, month = n2, day = n3, yearDigits = d1;
  }
  // The number of digits decides, not the value: "24" is expanded, while "0024" stays year 24.
  if (hasThird && yearDigits <= 2) year = ExpandYear(year);
  return TryEncodeDate(year, month, day, date);
}

// An AM or PM mark at the position, advancing past it: true for PM, empty when there is
// none. The locale's own marks are tried before the English ones and their first letters,
// so that a mark such as "akasuba" is not taken for "A".
std::optional<bool> TDateTimeScanner::ScanMark() {
  SkipBlanks();
  const struct {
    std::string text;
    bool pm;
  } marks[] = {{FSettings.TimeAMString, false}, {FSettings.TimePMString, true},
               {"AM", false}, {"PM", true}, {"A", false}, {"P", true}};
  // "AM" must come before "A", which would match first and leave the "M" unread for AtEnd to
  // refuse. An empty locale mark matches nothing.
  for (const auto& mark : marks) {
    if (StartsWithNoCase(FText, FPos, mark.text)) {
      FPos += mark.text.size();
      return mark.pm;
    }
  }
  return std::nullopt;
}

// The hour of a 12-hour clock on the 24-hour clock; false for an hour the 12-hour clock
// does not have.
bool ApplyMark(bool pm, int& hour) {
  if (hour > 12 || hour == 0) return false;
  if (pm && hour < 12) hour += 12;
  if (!pm && hour == 12) hour = 0;
  return true;
}

bool TDateTimeScanner::ScanTime(TDateTime& time) {
  int hour, minute = 0, second = 0, msec = 0, digits;
  std::optional<bool> pm = ScanMark();  // some locales write the mark first
  if (!ScanNumber(hour, digits)) return false;
  const bool hasMinutes = ScanChar(FSettings.TimeSeparator);
  if (hasMinutes) {
    if (!ScanNumber(minute, digits)) return false;
    if (ScanChar(FSettings.TimeSeparator)) {
      if (!ScanNumber(second, digits)) return false;
      if (ScanChar(FSettings.DecimalSeparator) || ScanChar('.')) {
        // A fraction of a second: "5" is 500 ms, "123" is 123 ms.
        int fraction;
        if (!ScanNumber(fraction, digits) || digits > 3) return false;
        for (; digits < 3; ++digits) fraction *= 10;
        msec = fraction;
      }
    }
  }
  // A mark read before the hour rules out one after it, so in "AM 10 PM" the last part is left
  // over and AtEnd refuses the text.
  if (!pm) pm = ScanMark();
  if (pm && !ApplyMark(*pm, hour)) return false;
  if (!hasMinutes && !pm) return false;  // a bare number is no time
  return TryEncodeTime(hour, minute, second, msec, time);
}

}  // namespace

std::string FormatDateTime(const std::string& pattern, TDateTime value,
                           const TFormatSettings& settings) {
  TDateTimeFields fields{};
  fields.Value = value;
  DecodeDateTime(value, fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute,
                 fields.Second, fields.MSec);
  fields.WeekDay = DayOfWeek(value);
  std::string out;
  TDateTimeWriter(fields, settings).Write(pattern.empty() ? "c" : pattern, out, 0);
  return out;
}

std::string FormatDateTime(const std::string& pattern, TDateTime value) {
  return FormatDateTime(pattern, value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeScanner scanner(text, settings);
  TDateTime date;
  // Reading into a local keeps value as it was on failure. AtEnd lets trailing blanks pass, but no
  // other rest.
  if (!scanner.ScanDate(date) || !scanner.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  TDateTimeScanner scanner(text, settings);
  TDateTime time;
  if (!scanner.ScanTime(time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(const std::string& text, TDateTime& value,
                      const TFormatSettings& settings) {
  TDateTimeScanner scanner(text, settings);
  TDateTime date, time = 0;
  if (scanner.ScanDate(date)) {
    // After a date either the text ends, which means midnight, or a full time must follow.
    if (!scanner.AtEnd() && (!scanner.ScanTime(time) || !scanner.AtEnd())) return false;
    // Before 30 December 1899 the time is taken away from the day: day -1 with 6:00 is -1.25,
    // where -1 + 0.25 would mean 30 December at 18:00.
    value = date < 0 ? date - time : date + time;
    return true;
  }
  // ScanDate may have moved on before it failed: in "10:30", with a date separator other than the
  // colon, it has already taken the 10.
  scanner.Restart();
  if (!scanner.ScanTime(time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDate(const std::string& text, TDateTime& value) {
  return TryStrToDate(text, value, FormatSettings());
}
bool TryStrToTime(const std::string& text, TDateTime& value) {
  return TryStrToTime(text, value, FormatSettings());
}
bool TryStrToDateTime(const std::string& text, TDateTime& value) {
  return TryStrToDateTime(text, value, FormatSettings());
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDate(text, value, settings)) throw Exception("'" + text + "' is not a valid date");
  return value;
}
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToTime(text, value, settings)) throw Exception("'" + text + "' is not a valid time");
  return value;
}
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(text, value, settings)) {
    throw Exception("'" + text + "' is not a valid date and time");
  }
  return value;
}
TDateTime StrToDate(const std::string& text) { return StrToDate(text, FormatSettings()); }
TDateTime StrToTime(const std::string& text) { return StrToTime(text, FormatSettings()); }
TDateTime StrToDateTime(const std::string& text) {
  return StrToDateTime(text, FormatSettings());
}

}  // namespace ferrox
