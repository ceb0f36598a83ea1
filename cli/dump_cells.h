// The cells of a CSV dump, shared by the dump commands of the command-line programs: one
// line per record, cells separated by commas, an empty cell for NULL, and the text form
// of each field type (ISO 8601 dates and times, true/false, base64 for bytes, UTF-8 text).
#pragma once

#include <string>
#include <string_view>

#include "platform/data/field.h"
#include "platform/system/date_time.h"

namespace ferrox {

// Appends text as one CSV cell: quoted (with inner quotes doubled) when it holds a comma,
// a quote, CR or LF, or when it is empty, so that an empty text differs from NULL.
void AppendCsvText(std::string& line, std::string_view text);

// "YYYY-MM-DD", "HH:MM:SS.mmm" and "YYYY-MM-DDTHH:MM:SS.mmm".
std::string FormatIsoDate(TDateTime value);
std::string FormatIsoTime(TDateTime value);
std::string FormatIsoDateTime(TDateTime value);
// The shortest decimal text that reads back as the same double ("0.1", "1e+300").
std::string FormatShortestFloat(double value);

// Appends the cell of field's current value (nothing for NULL). utf8Text, when the caller
// has it, is the exact UTF-8 text of a string or memo field.
void AppendFieldCell(std::string& line, TField& field, const std::string* utf8Text = nullptr);

}  // namespace ferrox
