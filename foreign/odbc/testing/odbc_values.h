// Short makers of the values ODBC tests write and expect: an integer, a float, text or
// bytes, and NULL.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foreign/odbc/odbc_value.h"

namespace ferrox::testing {

inline TOdbcValue Int(int64_t v) { TOdbcValue x; x.Null = false; x.Integer = v; return x; }
inline TOdbcValue Flt(double v) { TOdbcValue x; x.Null = false; x.Float = v; return x; }
inline TOdbcValue Txt(std::string v) { TOdbcValue x; x.Null = false; x.Bytes = std::move(v); return x; }
inline TOdbcValue Null() { return TOdbcValue{}; }

}  // namespace ferrox::testing
