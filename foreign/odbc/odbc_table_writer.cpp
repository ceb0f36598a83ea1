// Column-wise parameter arrays: each array is laid out and bound afresh, sized to its
// longest text or binary value, then executed once.
#include "foreign/odbc/odbc_table_writer.h"

#include <algorithm>
#include <cstring>

#include "foreign/odbc/odbc_sql_text.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

TOdbcTableWriter::TOdbcTableWriter(TOdbcConnection& connection, const std::string& table,
                                   const std::vector<TOdbcColumn>& columns,
                                   const std::vector<TFieldType>& fieldTypes)
    : FConnection(connection),
      FStatement(connection, connection.Context().WithTable(table)),
      FColumns(columns) {
  std::vector<std::string> names;
  for (size_t i = 0; i < columns.size(); ++i) {
    FKinds.push_back(ValueKindOf(fieldTypes[i]));
    names.push_back(columns[i].Name);
  }
  FConnection.SetAutoCommit(false);
  try {
    FStatement.Prepare(InsertSql(table, names, connection.QuoteChar(), FStatement.Context()));
  } catch (...) {
    FConnection.SetAutoCommit(true);
    throw;
  }
}

TOdbcTableWriter::~TOdbcTableWriter() {
  if (FFinished) return;
  // Nothing may escape a destructor; a failed rollback leaves the driver to drop the
  // transaction when the connection closes.
  try {
    FConnection.Rollback();
    FConnection.SetAutoCommit(true);
  } catch (const Exception&) {
  }
}

void TOdbcTableWriter::Append(std::vector<TOdbcValue> row) {
  row.resize(FColumns.size());
  for (const TOdbcValue& value : row) FKeptBytes += value.Bytes.size();
  FRows.push_back(std::move(row));
  if (FRows.size() >= size_t(kBatchRows) || FKeptBytes >= kBatchBytes) SendBatch();
}

void TOdbcTableWriter::Finish() {
  if (FFinished) return;
  SendBatch();
  FConnection.Commit();
  FConnection.SetAutoCommit(true);
  FFinished = true;
}

void TOdbcTableWriter::SendBatch() {
  if (FRows.empty()) return;
  int64_t first = FRowsSent + 1;
  int64_t last = FRowsSent + int64_t(FRows.size());
  try {
    if (BinaryLengthsDiffer()) {
      for (size_t row = 0; row < FRows.size(); ++row) SendRows(row, row + 1);
    } else {
      SendRows(0, FRows.size());
    }
  } catch (EOdbcError& error) {
    error.SetMessage(error.Message() + " (rows " + std::to_string(first) + " to " +
                     std::to_string(last) + ")");
    FRows.clear();
    FKeptBytes = 0;
    throw;
  }
  FRowsSent = last;
  FRowsSinceCommit += int64_t(FRows.size());
  FRows.clear();
  FKeptBytes = 0;
  if (FRowsSinceCommit >= kCommitRows) {
    FConnection.Commit();
    FRowsSinceCommit = 0;
  }
}

bool TOdbcTableWriter::BinaryLengthsDiffer() const {
  for (size_t column = 0; column < FColumns.size(); ++column) {
    if (FKinds[column] != TOdbcValueKind::Binary) continue;
    for (const auto& row : FRows) {
      if (!row[column].Null && row[column].Bytes.size() != FRows[0][column].Bytes.size()) {
        return true;
      }
    }
  }
  return false;
}

void TOdbcTableWriter::SendRows(size_t first, size_t last) {
  std::vector<TParameterColumn> buffers(FColumns.size());
  SQLULEN processed = 0;
  std::vector<SQLUSMALLINT> status(last - first);
  SQLHSTMT handle = FStatement.Handle();
  FStatement.Check(SQLFreeStmt(handle, SQL_RESET_PARAMS), "resetting the parameters");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_TYPE,
                                  reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
                   "binding parameters by column");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE,
                                  reinterpret_cast<SQLPOINTER>(SQLULEN(last - first)), 0),
                   "setting the parameter array size");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0),
                   "setting the processed-rows counter");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0),
                   "setting the row status array");
  for (size_t column = 0; column < FColumns.size(); ++column) {
    FillColumn(column, first, last, buffers[column]);
    BindColumn(column, buffers[column]);
  }
  FStatement.Execute();
  // The counters live on this frame: the statement must not keep their addresses.
  SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
}

void TOdbcTableWriter::FillColumn(size_t column, size_t first, size_t last,
                                  TParameterColumn& buffer) {
  TOdbcValueKind kind = FKinds[column];
  size_t rows = last - first;
  std::vector<std::string> texts;  // text as UTF-16 bytes, converted once
  switch (kind) {
    case TOdbcValueKind::Integer: buffer.Width = sizeof(SQLBIGINT); break;
    case TOdbcValueKind::Float: buffer.Width = sizeof(double); break;
    case TOdbcValueKind::Date: buffer.Width = sizeof(SQL_DATE_STRUCT); break;
    case TOdbcValueKind::Time: buffer.Width = sizeof(SQL_TIME_STRUCT); break;
    case TOdbcValueKind::DateTime: buffer.Width = sizeof(SQL_TIMESTAMP_STRUCT); break;
    case TOdbcValueKind::Text:
      texts.resize(rows);
      buffer.Width = sizeof(SQLWCHAR);
      for (size_t row = 0; row < rows; ++row) {
        const TOdbcValue& value = FRows[first + row][column];
        if (!value.Null) texts[row] = Utf8ToUtf16LeBytes(value.Bytes);
        buffer.Width = std::max(buffer.Width, texts[row].size() + sizeof(SQLWCHAR));
      }
      break;
    case TOdbcValueKind::Binary:
    case TOdbcValueKind::None:
      buffer.Width = 1;
      for (size_t row = 0; row < rows; ++row) {
        buffer.Width = std::max(buffer.Width, FRows[first + row][column].Bytes.size());
      }
      break;
  }
  buffer.Data.assign(rows * buffer.Width, 0);
  buffer.Lengths.assign(rows, SQL_NULL_DATA);
  for (size_t row = 0; row < rows; ++row) {
    const TOdbcValue& value = FRows[first + row][column];
    if (value.Null || kind == TOdbcValueKind::None) continue;
    uint8_t* slot = buffer.Data.data() + row * buffer.Width;
    switch (kind) {
      case TOdbcValueKind::Integer: {
        SQLBIGINT number = value.Integer;
        std::memcpy(slot, &number, sizeof(number));
        buffer.Lengths[row] = sizeof(number);
        break;
      }
      case TOdbcValueKind::Float:
        std::memcpy(slot, &value.Float, sizeof(double));
        buffer.Lengths[row] = sizeof(double);
        break;
      case TOdbcValueKind::Date: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        SQL_DATE_STRUCT date{stamp.year, stamp.month, stamp.day};
        std::memcpy(slot, &date, sizeof(date));
        buffer.Lengths[row] = sizeof(date);
        break;
      }
      case TOdbcValueKind::Time: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        SQL_TIME_STRUCT time{stamp.hour, stamp.minute, stamp.second};
        std::memcpy(slot, &time, sizeof(time));
        buffer.Lengths[row] = sizeof(time);
        break;
      }
      case TOdbcValueKind::DateTime: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        std::memcpy(slot, &stamp, sizeof(stamp));
        buffer.Lengths[row] = sizeof(stamp);
        break;
      }
      case TOdbcValueKind::Text:
        std::memcpy(slot, texts[row].data(), texts[row].size());
        buffer.Lengths[row] = SQLLEN(texts[row].size());
        break;
      case TOdbcValueKind::Binary:
        std::memcpy(slot, value.Bytes.data(), value.Bytes.size());
        buffer.Lengths[row] = SQLLEN(value.Bytes.size());
        break;
      case TOdbcValueKind::None:
        break;
    }
  }
}

void TOdbcTableWriter::BindColumn(size_t column, TParameterColumn& buffer) {
  const TOdbcColumn& target = FColumns[column];
  SQLSMALLINT cType = SQL_C_BINARY;
  SQLSMALLINT sqlType = target.SqlType;
  SQLULEN size = SQLULEN(std::max<int64_t>(target.ColumnSize, 1));
  SQLSMALLINT digits = SQLSMALLINT(target.DecimalDigits);
  switch (FKinds[column]) {
    case TOdbcValueKind::Integer: cType = SQL_C_SBIGINT; break;
    case TOdbcValueKind::Float: cType = SQL_C_DOUBLE; break;
    case TOdbcValueKind::Date: cType = SQL_C_TYPE_DATE; break;
    case TOdbcValueKind::Time: cType = SQL_C_TYPE_TIME; break;
    case TOdbcValueKind::DateTime:
      cType = SQL_C_TYPE_TIMESTAMP;
      size = 23;
      digits = 3;
      break;
    case TOdbcValueKind::Text:
      cType = SQL_C_WCHAR;
      size = std::max<SQLULEN>(size, buffer.Width / sizeof(SQLWCHAR));
      break;
    case TOdbcValueKind::Binary:
    case TOdbcValueKind::None:
      size = std::max<SQLULEN>(size, buffer.Width);
      break;
  }
  if (sqlType == SQL_UNKNOWN_TYPE) sqlType = cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARBINARY;
  SQLRETURN result = SQLBindParameter(FStatement.Handle(), SQLUSMALLINT(column + 1),
                                      SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                      buffer.Data.data(), SQLLEN(buffer.Width),
                                      buffer.Lengths.data());
  FStatement.Check(result, "binding the value of column \"" + target.Name + "\"");
}

}  // namespace ferrox
