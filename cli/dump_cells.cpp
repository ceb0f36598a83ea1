// The CSV cell forms of the dump commands.
#include "cli/dump_cells.h"

#include <charconv>
#include <cstdio>

#include "platform/data/bytes_fields.h"
#include "storage/crypto/string_format_mime64.h"

namespace ferrox {

void AppendCsvText(std::string& line, std::string_view text) {
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos) {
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

std::string FormatIsoDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string FormatIsoTime(TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
  return text;
}

std::string FormatIsoDateTime(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour,
                minute, second, msec);
  return text;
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
    case ftFMTBcd:
      line.append(FormatShortestFloat(field.AsFloat()));
      break;
    case ftBoolean:
      line.append(field.AsBoolean() ? "true" : "false");
      break;
    case ftDate:
      line.append(FormatIsoDate(field.AsDateTime()));
      break;
    case ftTime:
      line.append(FormatIsoTime(field.AsDateTime()));
      break;
    case ftDateTime:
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
