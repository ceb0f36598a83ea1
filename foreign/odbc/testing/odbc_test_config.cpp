// Writing the temporary ODBC configuration and pointing the driver manager at it.
#include "foreign/odbc/testing/odbc_test_config.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ferrox::testing {

namespace {

// Gives the ODBC driver manager a configuration of the tests' own, by writing ini files and
// pointing ODBCSYSINI and ODBCINI at them. The constructor writes the driver list and two empty
// data source files; each Add then extends a list in memory and rewrites its file from that list.
// The ini folder is shared by the whole process, while the lists belong to one configuration, so a
// new one starts without the data sources of the last.
constexpr const char* kDriverFolder = "/usr/lib/x86_64-linux-gnu/odbc/";

std::string DriverPath(const std::string& library, const std::string& package) {
  std::string path = kDriverFolder + library;
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error("ODBC driver " + path + " is missing: install the Debian package " +
                             package + " (scripts/setup)");
  }
  return path;
}

}  // namespace

std::string TOdbcTestConfig::SqliteDriverPath() {
  return DriverPath("libsqlite3odbc.so", "libsqliteodbc");
}

std::string TOdbcTestConfig::PostgresDriverPath() {
  return DriverPath("psqlodbcw.so", "odbc-postgresql");
}

// The static is made on the first call and lives until the process ends, so the paths in the
// environment stay the same for every configuration.
const TTempFolder& TOdbcTestConfig::IniFolder() {
  static const TTempFolder folder;
  return folder;
}

TOdbcTestConfig::TOdbcTestConfig() {
  const TTempFolder& ini = IniFolder();
  // A folder that already exists is no error here, which lets a second configuration in the
  // process pass.
  std::filesystem::create_directory(ini.File("system"));
  std::filesystem::create_directory(ini.File("user"));
  std::vector<std::pair<std::string, TSettings>> drivers;
  // DontDLClose keeps a driver loaded, so that a sanitizer can name its own leaks.
  drivers.push_back({"SQLite3", {{"Driver", SqliteDriverPath()}, {"DontDLClose", "1"}}});
  // PostgresDriverPath throws when the library is missing, so it is asked for only after this
  // test; the SQLite driver above is required.
  if (std::filesystem::exists(std::string(kDriverFolder) + "psqlodbcw.so")) {
    drivers.push_back(
        {"PostgreSQL Unicode", {{"Driver", PostgresDriverPath()}, {"DontDLClose", "1"}}});
  }
  WriteIni(ini.File("system/odbcinst.ini"), drivers);
  WriteIni(ini.File("system/odbc.ini"), {});
  WriteIni(ini.File("user/odbc.ini"), {});
  // ODBCSYSINI names a folder and ODBCINI a file; the 1 replaces a value already in the
  // environment.
  setenv("ODBCSYSINI", ini.File("system").c_str(), 1);
  setenv("ODBCINI", ini.File("user/odbc.ini").c_str(), 1);
}

void TOdbcTestConfig::AddUserDataSource(const std::string& name, const TSettings& settings) {
  FUser.push_back({name, settings});
  WriteIni(IniFolder().File("user/odbc.ini"), FUser);
}

void TOdbcTestConfig::AddSystemDataSource(const std::string& name, const TSettings& settings) {
  FSystem.push_back({name, settings});
  WriteIni(IniFolder().File("system/odbc.ini"), FSystem);
}

void TOdbcTestConfig::AddSqliteDataSource(const std::string& name, const std::string& path) {
  AddUserDataSource(name, {{"Driver", "SQLite3"}, {"Database", path}, {"SyncPragma", "OFF"}});
}

void TOdbcTestConfig::WriteIni(const std::string& path,
                               const std::vector<std::pair<std::string, TSettings>>& sections) {
  std::ofstream file(path, std::ios::trunc);
  for (const auto& [name, settings] : sections) {
    file << "[" << name << "]\n";
    for (const auto& [key, value] : settings) file << key << " = " << value << "\n";
    file << "\n";
  }
  // A failed open leaves the stream failed through all the writes, so one test at the end reports
  // it.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace ferrox::testing
