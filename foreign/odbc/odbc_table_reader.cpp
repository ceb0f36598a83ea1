// The SELECT of a table's columns and the reading of each cell by its value kind.
#include "foreign/odbc/odbc_table_reader.h"

#include "foreign/odbc/odbc_sql_text.h"

namespace ferrox {

// Reads a table by running one SELECT over its readable columns and turning each fetched row into
// one value per field. The constructor decides which fields are selected and runs the query, so
// Next only fetches and converts. Two lists tie the sides together: FTypes has an entry for every
// field, FFieldIndexes one for every selected column.
TOdbcTableReader::TOdbcTableReader(TOdbcConnection& connection, const std::string& table,
                                   const TFieldDefs& fields)
    : FStatement(connection, connection.Context().WithTable(table)) {
  std::vector<std::string> names;
  for (int i = 0; i < fields.Count(); ++i) {
    // Added before the skip, so FTypes stays indexed by field. With A integer, B unreadable and C
    // text, FFieldIndexes is {0, 2} and column 2 of the result fills row[2].
    FTypes.push_back(fields[i].DataType);
    if (ValueKindOf(fields[i].DataType) == TOdbcValueKind::None) continue;
    FFieldIndexes.push_back(i);
    names.push_back(fields[i].Name);
  }
  if (names.empty()) OdbcFail(FStatement.Context(), "the table has no column that can be read");
  FStatement.ExecDirect(SelectSql(table, names, connection.QuoteChar(), FStatement.Context()));
}

bool TOdbcTableReader::Next(std::vector<TOdbcValue>& row) {
  if (!FStatement.Fetch()) return false;
  // Clears what the caller's row held before, so unselected fields do not keep values of the
  // previous row.
  row.assign(FTypes.size(), TOdbcValue{});
  // Columns are read in ascending order, since many drivers allow SQLGetData only in that order.
  for (size_t column = 0; column < FFieldIndexes.size(); ++column) {
    int field = FFieldIndexes[column];
    ReadCell(int(column) + 1, FTypes[size_t(field)], row[size_t(field)]);
  }
  return true;
}

void TOdbcTableReader::ReadCell(int column, TFieldType type, TOdbcValue& value) {
  switch (ValueKindOf(type)) {
    case TOdbcValueKind::Integer:
      value.Null = !FStatement.GetInt64(column, value.Integer);
      break;
    case TOdbcValueKind::Float:
      value.Null = !FStatement.GetDouble(column, value.Float);
      break;
    case TOdbcValueKind::Date:
    // Both kinds are read as a timestamp and kept as a number in Float.
    case TOdbcValueKind::DateTime: {
      SQL_TIMESTAMP_STRUCT stamp{};
      value.Null = !FStatement.GetTimestamp(column, stamp);
      if (!value.Null) value.Float = FromSqlTimestamp(stamp);
      break;
    }
    case TOdbcValueKind::Time: {
      SQL_TIME_STRUCT time{};
      value.Null = !FStatement.GetTime(column, time);
      if (!value.Null) value.Float = FromSqlTime(time);
      break;
    }
    case TOdbcValueKind::Text:
      value.Null = !FStatement.GetText(column, value.Bytes);
      break;
    case TOdbcValueKind::Binary:
      value.Null = !FStatement.GetBytes(column, value.Bytes);
      break;
    case TOdbcValueKind::None:
      break;
  }
}

}  // namespace ferrox
