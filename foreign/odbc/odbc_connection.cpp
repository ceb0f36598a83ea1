// Connecting to a data source, the driver's information and transactions.
#include "foreign/odbc/odbc_connection.h"

namespace ferrox {

TOdbcConnection::TOdbcConnection(TOdbcEnvironment& environment, const std::string& alias)
    : FContext{alias, ""} {
  // No connection handle exists yet if this fails, so the diagnostics are read from the
  // environment handle.
  OdbcCheck(SQLAllocHandle(SQL_HANDLE_DBC, environment.Handle(), &FHandle), SQL_HANDLE_ENV,
            environment.Handle(), FContext, "allocating a connection");
  try {
    std::u16string name = ToSqlWide(alias);
    SQLRETURN result = SQLConnectW(FHandle, SqlWidePtr(name), SQL_NTS, nullptr, 0, nullptr, 0);
    OdbcCheck(result, SQL_HANDLE_DBC, FHandle, FContext, "connecting");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle is freed here.
    // OdbcCheck has already raised by then, before the handle and its diagnostics go away.
    SQLFreeHandle(SQL_HANDLE_DBC, FHandle);
    throw;
  }
  FQuoteChar = GetInfoText(SQL_IDENTIFIER_QUOTE_CHAR);
  if (FQuoteChar == " ") FQuoteChar.clear();  // a blank means "no quoting"
  FDbmsName = GetInfoText(SQL_DBMS_NAME);
}

TOdbcConnection::~TOdbcConnection() {
  // ODBC requires the disconnect first; a connection handle that is still connected cannot be
  // freed.
  SQLDisconnect(FHandle);
  SQLFreeHandle(SQL_HANDLE_DBC, FHandle);
}

std::string TOdbcConnection::GetInfoText(SQLUSMALLINT infoType) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT length = 0;
  // The length passed is in bytes, 512 for 256 wide characters, terminator included.
  SQLRETURN result = SQLGetInfoW(FHandle, infoType, buffer, SQLSMALLINT(sizeof(buffer)), &length);
  OdbcCheck(result, SQL_HANDLE_DBC, FHandle, FContext, "asking the driver about itself");
  return FromSqlWide(buffer);
}

void TOdbcConnection::SetAutoCommit(bool on) {
  SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  // The attribute is an integer, passed in the pointer argument itself and not by address.
  SQLRETURN result = SQLSetConnectAttrW(FHandle, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(value), 0);
  OdbcCheck(result, SQL_HANDLE_DBC, FHandle, FContext, "switching autocommit");
}

// Autocommit stays off after this, so the next statement begins another transaction.
void TOdbcConnection::Commit() {
  OdbcCheck(SQLEndTran(SQL_HANDLE_DBC, FHandle, SQL_COMMIT), SQL_HANDLE_DBC, FHandle, FContext,
            "committing");
}

void TOdbcConnection::Rollback() {
  OdbcCheck(SQLEndTran(SQL_HANDLE_DBC, FHandle, SQL_ROLLBACK), SQL_HANDLE_DBC, FHandle,
            FContext, "rolling back");
}

}  // namespace ferrox
