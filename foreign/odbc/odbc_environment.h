// TOdbcEnvironment: the driver manager's environment handle (ODBC 3 behaviour) and the
// list of data source names it knows, user and system ones.
#pragma once

#include <string>
#include <vector>

#include "foreign/odbc/odbc_api.h"

namespace ferrox {

// Owns one SQLHENV, freed on destruction; every connection made from it must be freed
// first. Not shared between threads.
class TOdbcEnvironment {
public:
  TOdbcEnvironment();
  ~TOdbcEnvironment();
  TOdbcEnvironment(const TOdbcEnvironment&) = delete;
  TOdbcEnvironment& operator=(const TOdbcEnvironment&) = delete;

  SQLHENV Handle() const { return FHandle; }

  // The data source names of the user's odbc.ini followed by those of the system's,
  // each once, in the driver manager's order.
  std::vector<std::string> DataSourceNames();

private:
  // Appends the names one SQLDataSources walk yields, starting with direction.
  void AddDataSources(SQLUSMALLINT direction, std::vector<std::string>& names);

  SQLHENV FHandle = SQL_NULL_HENV;
};

}  // namespace ferrox
