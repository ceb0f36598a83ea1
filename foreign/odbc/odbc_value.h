// TOdbcValue: one cell of a row as the ODBC layer reads and writes it, in the form of
// the field type of its column, and the conversions of dates and times to ODBC's structs.
#pragma once

#include <cstdint>
#include <string>

#include "foreign/odbc/odbc_api.h"
#include "platform/data/field_type.h"
#include "platform/system/date_time.h"

namespace ferrox {

struct TOdbcValue {
  bool Null = true;
  int64_t Integer = 0;  // integer kinds and ftBoolean (0 or 1)
  double Float = 0;     // ftFloat; ftDate, ftTime and ftDateTime as a TDateTime
  std::string Bytes;    // text kinds as UTF-8, binary kinds as bytes
};

// How a field type travels: which member of TOdbcValue holds it.
enum class TOdbcValueKind { Integer, Float, Date, Time, DateTime, Text, Binary, None };
TOdbcValueKind ValueKindOf(TFieldType type);

// TDateTime and the ODBC structs; milliseconds become the fraction's nanoseconds.
SQL_TIMESTAMP_STRUCT ToSqlTimestamp(TDateTime value);
TDateTime FromSqlTimestamp(const SQL_TIMESTAMP_STRUCT& stamp);
TDateTime FromSqlTime(const SQL_TIME_STRUCT& time);

}  // namespace ferrox
