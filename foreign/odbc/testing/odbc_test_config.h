// For the ODBC tests: an odbcinst.ini and an odbc.ini written in a temporary folder and
// made the driver manager's (ODBCSYSINI and ODBCINI), so that the tests never depend on
// or change the machine's own data sources.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/testing/temp_folder.h"

namespace ferrox::testing {

// The folder holds system/odbcinst.ini (the SQLite and PostgreSQL drivers, by the full
// path of their libraries), system/odbc.ini and user/odbc.ini. Data sources are added
// before the first connection; each Add rewrites the file. The driver manager reads the
// two paths once a process, so every configuration of a process shares one folder of
// ini files (each new configuration empties them); Folder() is the configuration's own
// folder for database files. It also keeps the data sources it has read for the rest of
// the process, so each test that uses a configuration needs a process of its own, as
// CTest runs them (running foreign_tests whole fails the ODBC tests after the first).
class TOdbcTestConfig {
public:
  using TSettings = std::vector<std::pair<std::string, std::string>>;

  TOdbcTestConfig();

  // A data source in the user's (or the system's) odbc.ini.
  void AddUserDataSource(const std::string& name, const TSettings& settings);
  void AddSystemDataSource(const std::string& name, const TSettings& settings);
  // A data source of the SQLite driver over the database file path.
  void AddSqliteDataSource(const std::string& name, const std::string& path);

  const TTempFolder& Folder() const { return FFolder; }

  // The driver libraries the odbcinst.ini names; a missing one fails with its name.
  static std::string SqliteDriverPath();
  static std::string PostgresDriverPath();

private:
  void WriteIni(const std::string& path,
                const std::vector<std::pair<std::string, TSettings>>& sections);

  static const TTempFolder& IniFolder();

  TTempFolder FFolder;
  std::vector<std::pair<std::string, TSettings>> FUser;
  std::vector<std::pair<std::string, TSettings>> FSystem;
};

}  // namespace ferrox::testing
