// The unixODBC headers and the conversions between our UTF-8 strings and the driver
// manager's wide characters (SQLWCHAR, 16 bits: UTF-16). Every call of this layer goes
// through the wide-character API, so text never depends on a code page.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <string_view>

namespace ferrox {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// UTF-8 as the wide string the driver manager takes (terminated, for SQL_NTS).
std::u16string ToSqlWide(std::string_view utf8);
// A wide string of length characters (SQL_NTS: up to its terminator) as UTF-8.
std::string FromSqlWide(const SQLWCHAR* text, SQLLEN length = SQL_NTS);

inline SQLWCHAR* SqlWidePtr(std::u16string& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

}  // namespace ferrox
