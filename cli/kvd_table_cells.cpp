// The cell forms read by kvd load, the reverse of AppendFieldCell (dump_cells.h).
#include "cli/kvd_table_cells.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/data/bytes_fields.h"
#include "platform/system/date_time.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Turns the text of CSV cells into typed values, either written into a field by SetFieldFromCell
// or returned as a search key by CellSearchValue. Both settle the Null cell first and then pick a
// parser by the field's data type, so dates, numbers and Booleans follow the same rules in a key
// as in a loaded value. A parser must match the whole cell; otherwise it ends in Refuse, whose
// exception names the field and quotes the text.
[[noreturn]] void Refuse(TField& field, const std::string& text, const char* form) {
  throw Exception("field \"" + field.FieldName() + "\": \"" + text + "\" is no " + form);
}

// Reads a fixed number of digits at text[at...]; false when they are not all digits.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Reads ten characters from at and ignores what follows, so callers check the end. After each
// successful Digits the next separator's index is at most that of the terminating null, which
// std::string allows to be read.
bool ParseDate(const std::string& text, size_t at, TDateTime& value) {
  int year = 0, month = 0, day = 0;
  return Digits(text, at, 4, year) && text[at + 4] == '-' && Digits(text, at + 5, 2, month) &&
         text[at + 7] == '-' && Digits(text, at + 8, 2, day) &&
         TryEncodeDate(year, month, day, value);
}

// HH:MM:SS with an optional ".mmm".
bool ParseTime(const std::string& text, size_t at, TDateTime& value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (!(Digits(text, at, 2, hour) && text.size() >= at + 8 && text[at + 2] == ':' &&
        Digits(text, at + 3, 2, minute) && text[at + 5] == ':' && Digits(text, at + 6, 2, second)))
    return false;
  // Exactly 8 or 12 characters may remain from at: 06:00:00 and 06:00:00.001 pass, 06:00:00.5 does
  // not.
  if (text.size() == at + 12) {
    if (text[at + 8] != '.' || !Digits(text, at + 9, 3, msec)) return false;
  } else if (text.size() != at + 8) {
    return false;
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

// A part the field lacks stays 0, so a date or a time alone comes through the final sum unchanged.
// For 1899-12-29T06:00:00 date is -1 and time 0.25, which gives -1.25; plain addition would give
// -0.75.
TDateTime DateTimeFromCell(TField& field, const std::string& text) {
  TDateTime date = 0, time = 0;
  bool good = false;
  switch (field.DataType()) {
    case ftDate:
      good = text.size() == 10 && ParseDate(text, 0, date);
      break;
    case ftTime:
      good = ParseTime(text, 0, time);
      break;
    default:
      good = text.size() >= 19 && text[10] == 'T' && ParseDate(text, 0, date) && ParseTime(text, 11, time);
      break;
  }
  if (!good) Refuse(field, text, field.DataType() == ftDate   ? "date YYYY-MM-DD"
                                 : field.DataType() == ftTime ? "time HH:MM:SS.mmm"
                                                              : "date and time YYYY-MM-DDTHH:MM:SS.mmm");
  // Days before 1899-12-30 are negative with a positive time of day.
  return date < 0 ? date - time : date + time;
}

int64_t IntegerFromCell(TField& field, const std::string& text) {
  int64_t value = 0;
  // from_chars skips no blanks and takes no plus sign, and it reports a value beyond 64 bits as an
  // error. The end test refuses a cell such as 12x, where parsing succeeds but stops early.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) Refuse(field, text, "integer");
  return value;
}

double NumberFromCell(TField& field, const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) Refuse(field, text, "number");
  return value;
}

bool BooleanFromCell(TField& field, const std::string& text) {
  if (text != "true" && text != "false") Refuse(field, text, "Boolean true or false");
  return text == "true";
}

int64_t CountQuestionMarks(std::string_view text) { return std::count(text.begin(), text.end(), '?'); }

[[noreturn]] void RefuseLongText(TField& field) {
  throw Exception("field \"" + field.FieldName() + "\": the text is longer than its " +
                  std::to_string(field.Size()) +
                  (field.DataType() == ftWideString ? " bytes of UTF-16" : " characters"));
}

void SetText(TField& field, const std::string& text, int64_t& replaced) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (field.DataType() != ftWideString && !ascii) {
    bool anyReplaced = false;
    const std::string ansi = Utf8ToAnsi(text, &anyReplaced);
    // Question marks the cell already had are no losses: with one of them and two characters
    // replaced, ansi holds three, and 3 - 1 = 2 is added.
    if (anyReplaced) replaced += CountQuestionMarks(ansi) - CountQuestionMarks(text);
  }
  field.SetAsString(text);
  if (field.TextTruncated()) RefuseLongText(field);
}

}  // namespace

void SetFieldFromCell(TField& field, const TKvdCsvCell& cell, int64_t& replaced) {
  const std::string& text = cell.Text;
  // Quoting tells an empty text from Null: a bare empty cell clears the field, while a quoted one
  // goes on to the parser of its type, which refuses it for an integer.
  if (text.empty() && !cell.Quoted) {
    field.Clear();
    return;
  }
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      field.SetAsLargeInt(IntegerFromCell(field, text));
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      field.SetAsFloat(NumberFromCell(field, text));
      break;
    case ftBoolean:
      field.SetAsBoolean(BooleanFromCell(field, text));
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      field.SetAsDateTime(DateTimeFromCell(field, text));
      break;
    case ftBytes:
    case ftBlob:
    case ftGraphic: {
      std::string bytes;
      if (!DecodeBase64(text, bytes)) Refuse(field, text.substr(0, 40), "base64 text");
      if (field.DataType() == ftBytes) {
        // The limit applies to the decoded bytes, not to the base64 characters: 12 characters
        // without padding make 9 bytes.
        if (bytes.size() > size_t(field.Size()))
          throw Exception("field \"" + field.FieldName() + "\": " + std::to_string(bytes.size()) +
                          " bytes where it holds " + std::to_string(field.Size()));
        static_cast<TBytesField&>(field).SetAsBytes(TBytes(bytes.begin(), bytes.end()));
      } else {
        field.SetAsString(bytes);
      }
      break;
    }
    default:
      SetText(field, text, replaced);
      break;
  }
}

TVariant CellSearchValue(TField& field, const TKvdCsvCell& cell) {
  const std::string& text = cell.Text;
  if (text.empty() && !cell.Quoted) return TVariant::Null();
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return TVariant(IntegerFromCell(field, text));
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return TVariant(NumberFromCell(field, text));
    case ftBoolean:
      return TVariant(BooleanFromCell(field, text));
    case ftDate:
    case ftTime:
    case ftDateTime:
      return TVariant::FromDate(DateTimeFromCell(field, text));
    default:
      // A text key is passed on as the cell holds it, with no length check and no count of
      // replaced characters, since nothing is stored.
      return TVariant(text);
  }
}

}  // namespace ferrox
