// EOdbcError: a failure of the driver manager or a driver, with the diagnostic records
// the handle holds turned into one message that names the alias and the table.
#pragma once

#include <string>

#include "foreign/odbc/odbc_api.h"
#include "platform/system/exception.h"

namespace ferrox {

// What an ODBC failure concerns, for its message: "alias \"A\", table \"T\": ...".
// Either part may be empty and is then left out.
struct TOdbcContext {
  std::string Alias;
  std::string Table;

  TOdbcContext WithTable(const std::string& table) const { return {Alias, table}; }
  // "alias \"A\", table \"T\"" (what is known of it).
  std::string Describe() const;
};

class EOdbcError : public EDatabaseError {
public:
  EOdbcError(const std::string& message, std::string sqlState)
      : EDatabaseError(message), FSqlState(std::move(sqlState)) {}
  // The five-character SQLSTATE of the first diagnostic record, empty when there was none.
  const std::string& SqlState() const { return FSqlState; }

private:
  std::string FSqlState;
};

// The diagnostic records of a handle as "[SQLSTATE] text" lines joined by "; ".
// *firstState receives the first record's SQLSTATE.
std::string OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                            std::string* firstState = nullptr);

// Raises EOdbcError for a return code that is neither success nor success with info:
// context + ": " + what + ": " + the handle's diagnostics.
void OdbcCheck(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle,
               const TOdbcContext& context, const std::string& what);

// Raises EOdbcError with context + ": " + message and no diagnostics.
[[noreturn]] void OdbcFail(const TOdbcContext& context, const std::string& message);

inline bool OdbcSucceeded(SQLRETURN result) {
  return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

}  // namespace ferrox
