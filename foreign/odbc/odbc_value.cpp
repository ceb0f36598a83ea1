// Value kinds of the field types and date and time conversions.
#include "foreign/odbc/odbc_value.h"

namespace ferrox {

// Maps each field type to the TOdbcValue member that carries it, and converts dates and times
// between TDateTime and the ODBC structs. Exact decimals (ftBCD, ftFMTBcd) and ftCurrency travel
// as a double, ftBoolean as an integer, and a type not listed gives None. The conversions go
// through whole milliseconds, the finest step they exchange with TDateTime.
TOdbcValueKind ValueKindOf(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
      return TOdbcValueKind::Integer;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return TOdbcValueKind::Float;
    case ftDate:
      return TOdbcValueKind::Date;
    case ftTime:
      return TOdbcValueKind::Time;
    case ftDateTime:
    case ftTimeStamp:
      return TOdbcValueKind::DateTime;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
    case ftGuid:
    case ftOraClob:
      return TOdbcValueKind::Text;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return TOdbcValueKind::Binary;
    default:
      return TOdbcValueKind::None;
  }
}

SQL_TIMESTAMP_STRUCT ToSqlTimestamp(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  SQL_TIMESTAMP_STRUCT stamp{};
  stamp.year = SQLSMALLINT(year);
  stamp.month = SQLUSMALLINT(month);
  stamp.day = SQLUSMALLINT(day);
  stamp.hour = SQLUSMALLINT(hour);
  stamp.minute = SQLUSMALLINT(minute);
  stamp.second = SQLUSMALLINT(second);
  // The fraction counts nanoseconds, so 250 ms becomes 250000000; even 999 ms stays within 32
  // unsigned bits.
  stamp.fraction = SQLUINTEGER(msec) * 1000000u;
  return stamp;
}

// Integer division drops what is finer than a millisecond: a fraction of 123456789 gives 123 ms,
// not a rounded value.
TDateTime FromSqlTimestamp(const SQL_TIMESTAMP_STRUCT& stamp) {
  return EncodeDateTime(stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                        stamp.second, int(stamp.fraction / 1000000u));
}

// SQL_TIME_STRUCT has no fraction member, so the milliseconds are 0.
TDateTime FromSqlTime(const SQL_TIME_STRUCT& time) {
  return EncodeTime(time.hour, time.minute, time.second, 0);
}

}  // namespace ferrox
