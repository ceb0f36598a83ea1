// The CSV cell forms of the dump commands.
#include "cli/dump_cells.h"

#include <charconv>
#include <cstring>

#include "platform/data/bytes_fields.h"
#include "platform/system/little_endian.h"
#include "storage/crypto/string_format_mime64.h"

namespace ferrox {

namespace {

// Whether any byte of word equals byte (the classic test for a zero byte in word ^ mask).
bool HasByte(uint64_t word, uint8_t byte) {
  uint64_t x = word ^ (0x0101010101010101ull * byte);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Whether text holds a comma, a quote, CR or LF; eight bytes at a time, as most cells
// need no quotes and this test runs for every one of them.
bool NeedsQuotes(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (HasByte(word, ',') || HasByte(word, '"') || HasByte(word, '\r') || HasByte(word, '\n')) return true;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

void AppendCsvText(std::string& line, std::string_view text) {
  if (!text.empty() && !NeedsQuotes(text)) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

namespace {

// Writes value as width digits with leading zeros (snprintf costs most of a dump).
char* PutDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = char('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

char* PutDate(char* at, int year, int month, int day) {
  at = PutDigits(at, year, 4);
  *at++ = '-';
  at = PutDigits(at, month, 2);
  *at++ = '-';
  return PutDigits(at, day, 2);
}

char* PutTime(char* at, int hour, int minute, int second, int msec) {
  at = PutDigits(at, hour, 2);
  *at++ = ':';
  at = PutDigits(at, minute, 2);
  *at++ = ':';
  at = PutDigits(at, second, 2);
  *at++ = '.';
  return PutDigits(at, msec, 3);
}

// Year, month and day of a count of days since 1 January 1970 (the proleptic Gregorian
// calendar), by eras of 400 years.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = int(shifted < 10 ? shifted + 3 : shifted - 9);
  year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr int64_t kTimeStampDayOf1970 = 719163;  // TTimeStamp.Date of 1 January 1970

// Dates and times straight from the field's native value (a TTimeStamp day, its
// milliseconds, or milliseconds since day 0), without the round trip through TDateTime.
void AppendNativeDateTime(std::string& line, TField& field) {
  uint8_t native[8];
  field.GetData(native);
  char text[32];
  char* at = text;
  if (field.DataType() == ftTime) {
    int32_t msecs = GetI32LE(native);
    at = PutTime(at, msecs / 3600000, msecs / 60000 % 60, msecs / 1000 % 60, msecs % 1000);
  } else {
    int64_t day = 0, msecs = 0;
    if (field.DataType() == ftDate) {
      day = GetI32LE(native);
    } else {
      int64_t total = int64_t(GetDoubleLE(native));
      day = total / 86400000;
      msecs = total % 86400000;
    }
    int year = 0, month = 0, dayOfMonth = 0;
    CivilFromDays(day - kTimeStampDayOf1970, year, month, dayOfMonth);
    at = PutDate(at, year, month, dayOfMonth);
    if (field.DataType() == ftDateTime) {
      *at++ = 'T';
      at = PutTime(at, int(msecs / 3600000), int(msecs / 60000 % 60), int(msecs / 1000 % 60), int(msecs % 1000));
    }
  }
  line.append(text, at);
}

}  // namespace

std::string FormatIsoDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char text[16];
  return std::string(text, PutDate(text, year, month, day));
}

std::string FormatIsoTime(TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  char text[16];
  return std::string(text, PutTime(text, hour, minute, second, msec));
}

std::string FormatIsoDateTime(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  char text[32];
  char* at = PutDate(text, year, month, day);
  *at++ = 'T';
  return std::string(text, PutTime(at, hour, minute, second, msec));
}

std::string FormatShortestFloat(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

static void AppendInteger(std::string& line, int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  line.append(text, result.ptr);
}

void AppendFieldCell(std::string& line, TField& field, const std::string* utf8Text) {
  if (field.IsNull()) return;
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      AppendInteger(line, field.AsLargeInt());
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
      char text[32];
      line.append(text, std::to_chars(text, text + sizeof text, field.AsFloat()).ptr);
      break;
    }
    case ftBoolean:
      line.append(field.AsBoolean() ? "true" : "false");
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      AppendNativeDateTime(line, field);
      break;
    case ftTimeStamp:
      line.append(FormatIsoDateTime(field.AsDateTime()));
      break;
    case ftBytes:
    case ftVarBytes: {
      TBytes bytes = static_cast<TBytesField&>(field).AsBytes();
      line.append(TStringFormat_MIME64::Encode(bytes.data(), bytes.size()));
      break;
    }
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: {
      std::string bytes = field.AsString();  // a binary BLOB field answers its bytes
      line.append(TStringFormat_MIME64::Encode(bytes.data(), bytes.size()));
      break;
    }
    default:
      AppendCsvText(line, utf8Text != nullptr ? *utf8Text : field.AsString());
      break;
  }
}

}  // namespace ferrox
