// The environment handle and SQLDataSources over the user and the system data sources.
#include "foreign/odbc/odbc_environment.h"

#include <algorithm>

#include "foreign/odbc/odbc_error.h"

namespace ferrox {

// Allocates the environment handle, asks for ODBC 3 behaviour, and lists data source names by
// walking the user's and then the system's entries into one vector. A throwing constructor gets no
// destructor call, so it frees the handle itself.
TOdbcEnvironment::TOdbcEnvironment() {
  if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FHandle))) {
    OdbcFail({}, "the ODBC driver manager cannot allocate an environment");
  }
  SQLRETURN result = SQLSetEnvAttr(FHandle, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  try {
    // The check reads the diagnostics from the handle, so the handle is freed after it.
    OdbcCheck(result, SQL_HANDLE_ENV, FHandle, {}, "setting ODBC version 3");
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_ENV, FHandle);
    throw;
  }
}

TOdbcEnvironment::~TOdbcEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, FHandle); }

std::vector<std::string> TOdbcEnvironment::DataSourceNames() {
  std::vector<std::string> names;
  AddDataSources(SQL_FETCH_FIRST_USER, names);
  AddDataSources(SQL_FETCH_FIRST_SYSTEM, names);
  return names;
}

void TOdbcEnvironment::AddDataSources(SQLUSMALLINT direction, std::vector<std::string>& names) {
  // SQL_MAX_DSN_LENGTH is 32; a longer buffer keeps unusual names whole.
  SQLWCHAR name[256];
  SQLWCHAR description[1024];
  for (;;) {
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    // Both buffer sizes count characters, not bytes.
    SQLRETURN result = SQLDataSourcesW(FHandle, direction, name, SQLSMALLINT(std::size(name)),
                                       &nameLength, description,
                                       SQLSMALLINT(std::size(description)), &descriptionLength);
    if (result == SQL_NO_DATA) return;
    OdbcCheck(result, SQL_HANDLE_ENV, FHandle, {}, "listing the data sources");
    std::string text = FromSqlWide(name);
    // A name known to both walks keeps its place from the user walk.
    if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    // Repeating the first direction would return the first entry again and never reach
    // SQL_NO_DATA.
    direction = SQL_FETCH_NEXT;
  }
}

}  // namespace ferrox
