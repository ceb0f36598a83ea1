// Statement steps and column reads over SQLGetData.
#include "foreign/odbc/odbc_statement.h"

#include "platform/system/text_encoding.h"

namespace ferrox {

// Wraps the life of one ODBC statement handle: allocate, run or prepare and execute, fetch, read
// columns, free. SQL goes to the driver as UTF-16 and text comes back as UTF-8. Return codes of
// the steps and reads go through Check, which adds the statement's context to the error. Columns
// are not bound; each read calls SQLGetData on the current row, so Fetch must have returned true
// first.
TOdbcStatement::TOdbcStatement(TOdbcConnection& connection, TOdbcContext context)
    : FContext(std::move(context)) {
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &FHandle), SQL_HANDLE_DBC,
            connection.Handle(), FContext, "allocating a statement");
}

// Freeing the handle also closes an open cursor and drops the parameter bindings, so buffers bound
// to it need to live only until here.
TOdbcStatement::~TOdbcStatement() { SQLFreeHandle(SQL_HANDLE_STMT, FHandle); }

void TOdbcStatement::Check(SQLRETURN result, const std::string& what) {
  OdbcCheck(result, SQL_HANDLE_STMT, FHandle, FContext, what);
}

void TOdbcStatement::ExecDirect(const std::string& sql) {
  std::u16string text = ToSqlWide(sql);
  SQLRETURN result = SQLExecDirectW(FHandle, SqlWidePtr(text), SQL_NTS);
  // A statement that touches no row (DELETE of an empty table) answers SQL_NO_DATA.
  if (result != SQL_NO_DATA) Check(result, "running " + sql);
}

void TOdbcStatement::Prepare(const std::string& sql) {
  // The wide text is a local because the driver needs it only during the call; parameter buffers,
  // in contrast, are read at Execute.
  std::u16string text = ToSqlWide(sql);
  Check(SQLPrepareW(FHandle, SqlWidePtr(text), SQL_NTS), "preparing " + sql);
}

void TOdbcStatement::Execute() {
  SQLRETURN result = SQLExecute(FHandle);
  // As in ExecDirect, a statement that affected no row is not an error.
  if (result != SQL_NO_DATA) Check(result, "executing");
}

bool TOdbcStatement::Fetch() {
  SQLRETURN result = SQLFetch(FHandle);
  if (result == SQL_NO_DATA) return false;
  Check(result, "fetching a row");
  return true;
}

// SQL_CLOSE discards pending rows but keeps the prepared statement and its bindings, and it
// succeeds when no cursor is open.
void TOdbcStatement::CloseCursor() { SQLFreeStmt(FHandle, SQL_CLOSE); }

int TOdbcStatement::ResultColumnCount() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(FHandle, &count), "counting the result columns");
  return count;
}

// Collects a value of any length by calling SQLGetData until it reports the end. A binary value of
// 70,000 bytes arrives as 32,768, 32,768 and 4,464 bytes. An empty value returns true with raw
// empty, which keeps it apart from NULL.
bool TOdbcStatement::GetLong(int column, SQLSMALLINT cType, std::string& raw) {
  raw.clear();
  char chunk[32768];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN result = SQLGetData(FHandle, SQLUSMALLINT(column), cType, chunk, sizeof(chunk),
                                  &indicator);
    if (result == SQL_NO_DATA) return true;  // every piece was read
    Check(result, "reading column " + std::to_string(column));
    if (indicator == SQL_NULL_DATA) return false;
    // A text piece ends with a wide terminator that the buffer's length includes.
    size_t room = cType == SQL_C_WCHAR ? sizeof(chunk) - sizeof(SQLWCHAR) : sizeof(chunk);
    // The indicator holds the bytes that were left before this call, not the bytes delivered, so
    // it can exceed the buffer. A larger or unknown total means that the piece filled the room.
    size_t piece = (indicator == SQL_NO_TOTAL || size_t(indicator) > room) ? room
                                                                           : size_t(indicator);
    raw.append(chunk, piece);
    // Any other success code, such as the one for a truncated piece, leads to another read; if
    // nothing is left, that read answers SQL_NO_DATA.
    if (result == SQL_SUCCESS) return true;
  }
}

bool TOdbcStatement::GetText(int column, std::string& value) {
  std::string raw;
  if (!GetLong(column, SQL_C_WCHAR, raw)) return false;
  value = Utf16LeBytesToUtf8(raw);
  return true;
}

bool TOdbcStatement::GetBytes(int column, std::string& value) {
  std::string raw;
  if (!GetLong(column, SQL_C_BINARY, raw)) return false;
  value = std::move(raw);
  return true;
}

bool TOdbcStatement::GetInt64(int column, int64_t& value) {
  SQLBIGINT number = 0;
  SQLLEN indicator = 0;
  // The buffer length is 0 because ODBC ignores it for fixed-size C types. Reading into a local
  // keeps value unchanged when the column is NULL.
  Check(SQLGetData(FHandle, SQLUSMALLINT(column), SQL_C_SBIGINT, &number, 0, &indicator),
        "reading column " + std::to_string(column));
  if (indicator == SQL_NULL_DATA) return false;
  value = number;
  return true;
}

bool TOdbcStatement::GetDouble(int column, double& value) {
  double number = 0;
  SQLLEN indicator = 0;
  Check(SQLGetData(FHandle, SQLUSMALLINT(column), SQL_C_DOUBLE, &number, 0, &indicator),
        "reading column " + std::to_string(column));
  if (indicator == SQL_NULL_DATA) return false;
  value = number;
  return true;
}

bool TOdbcStatement::GetTimestamp(int column, SQL_TIMESTAMP_STRUCT& value) {
  SQL_TIMESTAMP_STRUCT stamp{};
  SQLLEN indicator = 0;
  Check(SQLGetData(FHandle, SQLUSMALLINT(column), SQL_C_TYPE_TIMESTAMP, &stamp, sizeof(stamp),
                   &indicator),
        "reading column " + std::to_string(column));
  if (indicator == SQL_NULL_DATA) return false;
  value = stamp;
  return true;
}

bool TOdbcStatement::GetTime(int column, SQL_TIME_STRUCT& value) {
  SQL_TIME_STRUCT time{};
  SQLLEN indicator = 0;
  Check(SQLGetData(FHandle, SQLUSMALLINT(column), SQL_C_TYPE_TIME, &time, sizeof(time),
                   &indicator),
        "reading column " + std::to_string(column));
  if (indicator == SQL_NULL_DATA) return false;
  value = time;
  return true;
}

std::string TOdbcStatement::TextOr(int column) {
  std::string value;
  return GetText(column, value) ? value : std::string();
}

int64_t TOdbcStatement::IntegerOr(int column, int64_t fallback) {
  int64_t value = 0;
  return GetInt64(column, value) ? value : fallback;
}

}  // namespace ferrox
