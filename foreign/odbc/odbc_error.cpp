// The ODBC error message: the context it concerns, the step that failed and every
// diagnostic record of the handle.
#include "foreign/odbc/odbc_error.h"

#include <vector>

namespace ferrox {

// Turns a failed ODBC call into an EOdbcError: OdbcCheck joins the context, the step and the
// diagnostics of the handle, while OdbcFail does without diagnostics. With nothing known, the
// context reads "ODBC", so a message never starts with a bare colon.
std::string TOdbcContext::Describe() const {
  std::string text;
  if (!Alias.empty()) text = "alias \"" + Alias + "\"";
  if (!Table.empty()) text += (text.empty() ? "" : ", ") + std::string("table \"") + Table + "\"";
  return text.empty() ? "ODBC" : text;
}

std::string OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, std::string* firstState) {
  std::string text;
  if (handle == SQL_NULL_HANDLE) return text;
  // Records count from 1; the first call that does not succeed ends the list.
  for (SQLSMALLINT record = 1;; ++record) {
    // Five characters of SQLSTATE and the terminator.
    SQLWCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    // Without a buffer this call yields just the text length; 40 characters then get a buffer of
    // 41, terminator included.
    SQLRETURN result = SQLGetDiagRecW(handleType, handle, record, state, &nativeError, nullptr,
                                      0, &length);
    if (!OdbcSucceeded(result)) break;
    std::vector<SQLWCHAR> message(size_t(length) + 1);
    SQLGetDiagRecW(handleType, handle, record, state, &nativeError, message.data(),
                   SQLSMALLINT(message.size()), &length);
    std::string stateText = FromSqlWide(state, 5);
    if (record == 1 && firstState != nullptr) *firstState = stateText;
    if (!text.empty()) text += "; ";
    text += "[" + stateText + "] " + FromSqlWide(message.data());
  }
  return text;
}

void OdbcCheck(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle,
               const TOdbcContext& context, const std::string& what) {
  if (OdbcSucceeded(result)) return;
  std::string state;
  std::string diagnostics = OdbcDiagnostics(handleType, handle, &state);
  std::string message = context.Describe() + ": " + what;
  // ODBC keeps no diagnostic records for an invalid handle, so the message says so itself.
  if (result == SQL_INVALID_HANDLE) {
    message += ": invalid handle";
  } else if (!diagnostics.empty()) {
    message += ": " + diagnostics;
  }
  throw EOdbcError(message, state);
}

void OdbcFail(const TOdbcContext& context, const std::string& message) {
  throw EOdbcError(context.Describe() + ": " + message, "");
}

}  // namespace ferrox
