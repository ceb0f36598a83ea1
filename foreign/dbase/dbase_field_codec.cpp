// Column bytes to values and back: ASCII numbers, dates and logicals of the early levels,
// the binary integers, doubles and time stamps of dBASE 7 and Visual FoxPro, memo block
// numbers in their two widths, and Visual FoxPro's _NullFlags.
#include "foreign/dbase/dbase_field_codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox::dbase {

namespace {

// Moves single column values between a record's bytes and a TForeignRow. ShownFieldType settles
// the data-access type of a column; DecodeField and EncodeField then switch on the column's type
// letter and find its bytes at field.Offset. Both ask IsMemoColumn whether the column holds only a
// memo block number, the memo itself being stored elsewhere before EncodeField is called. Content
// that cannot be parsed leaves the row's column NULL on reading, while a number that does not fit
// raises on writing.
constexpr double kMSecsPerDay = 86400000.0;

bool IsVisualFoxPro(const TDBaseHeader& header) {
  return header.Flavor == TDBaseFlavor::VisualFoxPro;
}

uint32_t GetU32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t GetU64BE(const uint8_t* p) { return uint64_t(GetU32BE(p)) << 32 | GetU32BE(p + 4); }

void PutU64BE(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = uint8_t(v);
    v >>= 8;
  }
}

// Used to recognise blank dBASE 7 binary columns, which are all zero bytes.
bool AllBytes(const uint8_t* bytes, int length, uint8_t value) {
  for (int i = 0; i < length; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// The text of an ASCII column without its padding.
std::string_view Trimmed(const uint8_t* bytes, int length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t begin = 0, end = size_t(length);
  while (begin < end && (text[begin] == ' ' || text[begin] == 0)) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == 0)) --end;
  return std::string_view(text + begin, end - begin);
}

// The length of a text column's bytes without their trailing blanks and NULs, over runs of
// spaces eight bytes at a time: a wide column holds mostly padding.
size_t LengthWithoutPadding(const uint8_t* bytes, size_t length) {
  constexpr uint64_t kEightSpaces = 0x2020202020202020u;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + length - 8, 8);
    // A word that holds a NUL also ends the stride, and the byte loop below finishes the work.
    // "ABC" in a column of 20 goes from 20 to 12 to 4 by words, then to 3 by bytes.
    if (word != kEightSpaces) break;
    length -= 8;
  }
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
  return length;
}

// An ASCII number; false for blanks and for what is no number (overflow asterisks).
bool ParseNumber(std::string_view text, double& value) {
  // from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reads "inf" and "nan" too, which no dBASE program writes as a number.
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool ParseInteger(std::string_view text, int64_t& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12.0" stops at the point and falls through to the
  // floating-point reading.
  if (result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty()) return true;
  double number = 0;
  // The limit keeps llround within 64 bits, whose largest value is about 9.22e18. "12.0" gives 12
  // and "12.5" gives 13.
  if (!ParseNumber(text, number) || std::fabs(number) > 9.2e18) return false;
  value = int64_t(std::llround(number));
  return true;
}

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar, by eras of 400
// years (the inverse of the calendar's cycle, no table of months needed).
int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count to the year before, which puts the leap day at the end of the
  // shifted year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are moved down by 399 to round toward the
  // earlier era.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  // Months are numbered from March as 0, and 153 days per five months gives their starts: 1 March
  // is day 0, 1 January is (153 * 10 + 2) / 5 = 306.
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970. That
  // date has era 4 and day of era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

constexpr int32_t kTimeStampDayOf1970 = 719163;  // TTimeStamp.Date of 1 January 1970

// "YYYYMMDD" to a time stamp's day; false for blanks, zeros and impossible dates.
bool ParseDate(const uint8_t* bytes, int32_t& timeStampDay) {
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  const uint8_t* p = bytes;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < widths[i]; ++k, ++p) {
      // One character that is no digit rejects the date, which is how a blank column ends up NULL.
      if (*p < '0' || *p > '9') return false;
      parts[i] = parts[i] * 10 + (*p - '0');
    }
  }
  int year = parts[0], month = parts[1], day = parts[2];
  // The month is tested before DaysInMonth is called with it, so the order of these tests matters.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  timeStampDay = int32_t(DaysFromCivil(year, month, day) + kTimeStampDayOf1970);
  return true;
}

// Julian day 2415020 with 43200000 milliseconds gives 1.5, noon of the day after TDateTime's day
// zero.
TDateTime JulianToDateTime(int64_t julianDay, double msecs) {
  return double(julianDay - kJulianDayOfDateTimeZero) + msecs / kMSecsPerDay;
}

// The Julian day and the milliseconds of a TDateTime (never a negative time of day).
void DateTimeToJulian(TDateTime value, int64_t& julianDay, int64_t& msecs) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Subtracting kDateDelta turns the stamp's day into a TDateTime day; adding the Julian number of
  // day zero then gives the Julian day.
  julianDay = int64_t(stamp.Date) - kDateDelta + kJulianDayOfDateTimeZero;
  msecs = stamp.Time;
}

// A column of four bytes holds the block number in binary, other widths hold it as ASCII digits.
// Blanks, text that is no number and numbers outside 1 to 4294967295 give 0, which callers take as
// no memo.
uint32_t MemoBlockOf(const TDBaseField& field, const uint8_t* bytes) {
  if (field.Length == 4) return GetU32LE(bytes);
  int64_t block = 0;
  if (!ParseInteger(Trimmed(bytes, field.Length), block) || block <= 0 || block > 0xFFFFFFFFll) return 0;
  return uint32_t(block);
}

// Null bits run on across the bytes of the flags column: NullBit 10 is bit 2 of its second byte.
// Without a flags column in the table no field counts as NULL here.
bool NullFlagSet(const TDBaseField& field, const TDBaseHeader& header, const uint8_t* record) {
  if (!field.Nullable || header.NullFlagsField < 0) return false;
  const TDBaseField& flags = header.Fields[size_t(header.NullFlagsField)];
  return (record[flags.Offset + field.NullBit / 8] >> (field.NullBit % 8)) & 1;
}

// Right-aligns the text over blanks, so "12.50" in 8 characters gets three blanks in front. Text
// that is too long raises instead of being cut, since a number without some of its digits would be
// another number; the test also keeps the copy inside the column.
void FitText(const TDBaseField& field, const std::string& text, uint8_t* bytes) {
  if (int(text.size()) > field.Length) {
    throw Exception("Value " + text + " does not fit field " + field.Name + " (" +
                    std::to_string(field.Length) + " characters)");
  }
  std::memset(bytes, ' ', size_t(field.Length));
  std::memcpy(bytes + field.Length - text.size(), text.data(), text.size());
}

std::string FormatFixed(double value, int decimals) {
  char text[400];
  // The text is cut at 399 characters. One that long exceeds a column length read from a single
  // byte, so FitText raises for it.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// With the sign bit flipped, unsigned byte order is numeric order: -1 is stored as 7F FF FF FF, 0
// as 80 00 00 00 and 1 as 80 00 00 01. Zero therefore differs from a blank column of four zero
// bytes.
int32_t DecodeLevel7Integer(const uint8_t* bytes) { return int32_t(GetU32BE(bytes) ^ 0x80000000u); }

void EncodeLevel7Integer(int32_t value, uint8_t* bytes) {
  uint32_t stored = uint32_t(value) ^ 0x80000000u;
  bytes[0] = uint8_t(stored >> 24);
  bytes[1] = uint8_t(stored >> 16);
  bytes[2] = uint8_t(stored >> 8);
  bytes[3] = uint8_t(stored);
}

// Positive doubles have their sign bit set, negative ones every bit inverted, so that the
// stored bytes sort as the numbers do.
double DecodeLevel7Double(const uint8_t* bytes) {
  uint64_t stored = GetU64BE(bytes);
  // A set top bit marks a number that was positive, so only that bit is cleared; otherwise every
  // bit is turned back.
  stored = (stored & 0x8000000000000000ull) ? stored ^ 0x8000000000000000ull : ~stored;
  double value;
  std::memcpy(&value, &stored, 8);
  return value;
}

void EncodeLevel7Double(double value, uint8_t* bytes) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // The exact inverse of the decoding. 1.0 has the bits 3FF0000000000000 and is stored as
  // BFF0000000000000; -1.0 has BFF0000000000000 and is stored as 400FFFFFFFFFFFFF, which sorts
  // lower.
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  PutU64BE(bytes, bits);
}

bool IsMemoColumn(const TDBaseField& field, const TDBaseHeader& header) {
  switch (field.Type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return true;
    case 'B':
      // In Visual FoxPro an eight-byte 'B' column is a double stored in the record itself;
      // elsewhere the letter means a binary memo.
      return !(IsVisualFoxPro(header) && field.Length == 8);
    default:
      return false;
  }
}

TFieldType ShownFieldType(const TDBaseField& field, const TDBaseHeader& header, int& size) {
  size = 0;
  switch (field.Type) {
    case 'C':
    case 'V':
      size = field.Length;
      return ftString;
    case 'N':
    case 'F':
      // Nine digits always fit 32 bits and eighteen always fit 64. A whole-number column of 9
      // shows as ftInteger, one of 10 as ftLargeint, and one of 19 or with decimals as ftFloat.
      if (field.Decimals == 0 && field.Length <= 9) return ftInteger;
      return field.Decimals == 0 && field.Length <= 18 ? ftLargeint : ftFloat;
    case 'L':
      return ftBoolean;
    case 'D':
      return ftDate;
    case 'M':
      return ftMemo;
    case 'B':
      return IsMemoColumn(field, header) ? ftBlob : ftFloat;
    case 'G':
      return ftDBaseOle;
    case 'P':
      return ftGraphic;
    case 'W':
      return ftBlob;
    case 'Q':
      size = field.Length;
      return ftVarBytes;
    case 'I':
      return ftInteger;
    case '+':
      return ftAutoInc;
    case 'O':
      return ftFloat;
    case '@':
    case 'T':
      return ftDateTime;
    case 'Y':
      return ftCurrency;
    default:
      return ftUnknown;
  }
}

// Sets the row's column only when the bytes hold a usable value, so each early break or failed
// parse below means NULL. Columns whose binary form needs four or eight bytes have their length
// tested before they are read.
void DecodeField(const TDBaseField& field, const TDBaseHeader& header, const uint8_t* record,
                 TForeignRow& row, int column) {
  const uint8_t* bytes = record + field.Offset;
  if (NullFlagSet(field, header, record)) return;  // the row starts all NULL
  bool level7 = header.Flavor == TDBaseFlavor::Level7;
  switch (field.Type) {
    case 'C':
    case 'V': {
      const size_t end = LengthWithoutPadding(bytes, size_t(field.Length));
      // A column of nothing but padding becomes NULL, not an empty string.
      if (end > 0) row.SetText(column, std::string_view(reinterpret_cast<const char*>(bytes), end));
      break;
    }
    case 'N':
    case 'F': {
      std::string_view text = Trimmed(bytes, field.Length);
      // The row's layout decides between integer and float, so the setter matches the type the row
      // was laid out with.
      if (row.Layout().Type(column) != ftFloat) {
        int64_t value = 0;
        if (ParseInteger(text, value)) row.SetInteger(column, value);
      } else {
        double value = 0;
        if (ParseNumber(text, value)) row.SetFloat(column, value);
      }
      break;
    }
    case 'L':
      // strchr also finds the terminating NUL of its list, hence the extra test for a zero byte.
      // Other characters, such as a blank or '?', leave the column NULL.
      if (std::strchr("TtYy", bytes[0]) && bytes[0] != 0) row.SetBoolean(column, true);
      if (std::strchr("FfNn", bytes[0]) && bytes[0] != 0) row.SetBoolean(column, false);
      break;
    case 'D': {
      int32_t day = 0;
      if (field.Length >= 8 && ParseDate(bytes, day)) row.SetTimeStamp(column, TTimeStamp{0, day});
      break;
    }
    case 'I':
    case '+':
      if (field.Length < 4) break;
      if (level7) {
        // dBASE 7 marks a blank integer with four zero bytes. In the little-endian form of the
        // other flavours, zero bytes are simply the value 0.
        if (!AllBytes(bytes, 4, 0)) row.SetInteger(column, DecodeLevel7Integer(bytes));
      } else {
        row.SetInteger(column, GetI32LE(bytes));
      }
      break;
    case 'O':
      if (field.Length >= 8 && !AllBytes(bytes, 8, 0)) row.SetFloat(column, DecodeLevel7Double(bytes));
      break;
    case '@':
      if (field.Length >= 8 && !AllBytes(bytes, 8, 0)) {
        double msecs = DecodeLevel7Double(bytes);
        // Days of the years 1 to 9999 only; anything else (NaN included) is no time stamp.
        if (!(msecs >= 1721426.0 * kMSecsPerDay && msecs < 5373485.0 * kMSecsPerDay)) break;
        // The stored double counts milliseconds from Julian day 0; floor takes out the whole days
        // and the rest is the time of day.
        int64_t day = int64_t(std::floor(msecs / kMSecsPerDay));
        TDateTime value = JulianToDateTime(day, msecs - double(day) * kMSecsPerDay);
        // The same limits as above, now in TDateTime days: 1721426 - 2415019 is -693593, the first
        // day of year 1.
        if (value > -693594 && value < 2958466) row.SetDateTime(column, value);
      }
      break;
    case 'T': {
      if (field.Length < 8) break;
      int32_t day = GetI32LE(bytes);
      int32_t msecs = GetI32LE(bytes + 4);
      // Julian days of the years 1 to 9999, as a time stamp's day.
      if (day >= 1721426 && day < 5373485 && msecs >= 0 && msecs < 86400000) {
        row.SetTimeStamp(column, TTimeStamp{msecs, day - kJulianDayOfDateTimeZero + kDateDelta});
      }
      break;
    }
    case 'Y':
      // The stored integer counts ten-thousandths, so 123400 is 12.34.
      if (field.Length >= 8) row.SetFloat(column, double(GetI64LE(bytes)) / 10000.0);
      break;
    case 'B':
      if (!IsMemoColumn(field, header)) {
        row.SetFloat(column, GetDoubleLE(bytes));
        break;
      }
      // A 'B' column that is a memo is read by its block number like the other memo types.
      [[fallthrough]];
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      // Block 0 means no memo and leaves the column NULL.
      if (uint32_t block = MemoBlockOf(field, bytes)) row.SetBlobReference(column, block);
      break;
    case 'Q':
      // Taken at full width, because a zero or blank byte at the end may be data.
      row.SetBytes(column, std::string_view(reinterpret_cast<const char*>(bytes), size_t(field.Length)));
      break;
    default:
      break;
  }
}

// The order of steps matters: blank the column, record its null flag, handle memo columns, and
// only then leave for NULL or write the value over the blanks. Shorter values rely on that
// blanking for their padding.
void EncodeField(const TDBaseField& field, const TDBaseHeader& header, const TForeignRow& row,
                 int column, uint32_t memoBlock, uint8_t* record) {
  uint8_t* bytes = record + field.Offset;
  bool null = row.IsNull(column);
  bool level7 = header.Flavor == TDBaseFlavor::Level7;
  bool binaryBlank = level7 || IsVisualFoxPro(header);
  // Binary types are blanked with zeros in dBASE 7 and Visual FoxPro; the remaining columns get
  // spaces, the blank of ASCII text.
  std::memset(bytes, binaryBlank && std::strchr("IO@+TYBQ", field.Type) ? 0 : ' ', size_t(field.Length));
  if (field.Nullable && header.NullFlagsField >= 0) {
    const TDBaseField& flags = header.Fields[size_t(header.NullFlagsField)];
    uint8_t& flagByte = record[flags.Offset + field.NullBit / 8];
    uint8_t bit = uint8_t(1 << (field.NullBit % 8));
    // The bit is cleared as well as set, and its neighbours are kept because up to eight columns
    // share the byte.
    flagByte = null ? uint8_t(flagByte | bit) : uint8_t(flagByte & ~bit);
  }
  if (IsMemoColumn(field, header)) {
    if (memoBlock == 0) {
      // Spaces left in a four-byte column would read back as block 0x20202020, that is 538976288,
      // so no memo is written as zeros.
      if (field.Length == 4) std::memset(bytes, 0, 4);
      return;
    }
    if (field.Length == 4) {
      PutU32LE(bytes, memoBlock);
    } else {
      FitText(field, std::to_string(memoBlock), bytes);
    }
    return;
  }
  if (null) return;
  switch (field.Type) {
    case 'C':
    case 'V': {
      std::string_view text = row.Text(column);
      if (int(text.size()) > field.Length) text = text.substr(0, size_t(field.Length));
      std::memcpy(bytes, text.data(), text.size());
      break;
    }
    case 'N':
    case 'F': {
      TFieldType type = row.Layout().Type(column);
      bool integral = type == ftSmallint || type == ftInteger || type == ftWord ||
                      type == ftAutoInc || type == ftLargeint;
      // Integers are formatted as such, since a double would lose digits beyond 2^53.
      FitText(field, integral ? std::to_string(row.Integer(column))
                              : FormatFixed(row.Float(column), field.Decimals), bytes);
      break;
    }
    case 'L':
      bytes[0] = row.Boolean(column) ? 'T' : 'F';
      break;
    case 'D': {
      int year = 0, month = 0, day = 0;
      DecodeDate(row.DateTime(column), year, month, day);
      char text[16];
      std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
      std::memcpy(bytes, text, 8);
      break;
    }
    case 'I':
    case '+': {
      int64_t value = row.Integer(column);
      // Tested before the cast to 32 bits, which would otherwise store a different number.
      if (value < INT32_MIN || value > INT32_MAX) {
        throw Exception("Value " + std::to_string(value) + " does not fit field " + field.Name);
      }
      if (level7) {
        EncodeLevel7Integer(int32_t(value), bytes);
      } else {
        PutI32LE(bytes, int32_t(value));
      }
      break;
    }
    case 'O':
      EncodeLevel7Double(row.Float(column), bytes);
      break;
    case 'B':
      PutDoubleLE(bytes, row.Float(column));
      break;
    case '@': {
      int64_t day = 0, msecs = 0;
      DateTimeToJulian(row.DateTime(column), day, msecs);
      // 1 January 1970 is Julian day 2440588, so its midnight is stored as 210866803200000.
      EncodeLevel7Double(double(day) * kMSecsPerDay + double(msecs), bytes);
      break;
    }
    case 'T': {
      int64_t day = 0, msecs = 0;
      DateTimeToJulian(row.DateTime(column), day, msecs);
      // Visual FoxPro keeps two little-endian integers, first the Julian day and then the
      // milliseconds of that day.
      PutI32LE(bytes, int32_t(day));
      PutI32LE(bytes + 4, int32_t(msecs));
      break;
    }
    case 'Y': {
      double scaled = row.Float(column) * 10000.0;
      // Written as a negated "less than" so that NaN, which fails every comparison, raises too.
      // The limit keeps llround within 64 bits.
      if (!(std::fabs(scaled) < 9.2e18)) {
        throw Exception("Value " + std::to_string(row.Float(column)) + " does not fit field " + field.Name);
      }
      PutI64LE(bytes, std::llround(scaled));
      break;
    }
    case 'Q': {
      std::string_view value = row.Bytes(column);
      // Copies no more than the column holds; a shorter value leaves the blanking bytes behind it.
      std::memcpy(bytes, value.data(), std::min(value.size(), size_t(field.Length)));
      break;
    }
    default:
      break;
  }
}

}  // namespace ferrox::dbase
