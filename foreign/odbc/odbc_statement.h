// TOdbcStatement: one statement handle, with the steps the layer uses (run SQL text,
// prepare and execute, fetch) and the reads of one column of the current row.
#pragma once

#include <cstdint>
#include <string>

#include "foreign/odbc/odbc_api.h"
#include "foreign/odbc/odbc_connection.h"

namespace ferrox {

// Owns one SQLHSTMT. The connection must outlive it. Failures raise EOdbcError with the
// context given (alias and table). Not shared between threads.
class TOdbcStatement {
public:
  TOdbcStatement(TOdbcConnection& connection, TOdbcContext context);
  ~TOdbcStatement();
  TOdbcStatement(const TOdbcStatement&) = delete;
  TOdbcStatement& operator=(const TOdbcStatement&) = delete;

  SQLHSTMT Handle() const { return FHandle; }
  const TOdbcContext& Context() const { return FContext; }

  void ExecDirect(const std::string& sql);
  void Prepare(const std::string& sql);
  void Execute();
  // Moves to the next row; false after the last one.
  bool Fetch();
  void CloseCursor();
  int ResultColumnCount();
  // Raises with the handle's diagnostics unless result is a success.
  void Check(SQLRETURN result, const std::string& what);

  // Reads of column (1-based) of the current row; each answers false for NULL and then
  // leaves value untouched. Text and bytes of any length come in pieces.
  bool GetText(int column, std::string& value);
  bool GetBytes(int column, std::string& value);
  bool GetInt64(int column, int64_t& value);
  bool GetDouble(int column, double& value);
  bool GetTimestamp(int column, SQL_TIMESTAMP_STRUCT& value);
  // A time of day; reading a TIME column as a timestamp would add today's date.
  bool GetTime(int column, SQL_TIME_STRUCT& value);
  // A catalog column: its text, or "" when NULL.
  std::string TextOr(int column);
  // A catalog column: its integer, or fallback when NULL.
  int64_t IntegerOr(int column, int64_t fallback);

private:
  // SQLGetData in pieces of cType (SQL_C_WCHAR or SQL_C_BINARY) into raw bytes.
  bool GetLong(int column, SQLSMALLINT cType, std::string& raw);

  SQLHSTMT FHandle = SQL_NULL_HSTMT;
  TOdbcContext FContext;
};

}  // namespace ferrox
