// The directory-or-alias rule and the table file paths of directory databases.
#include "foreign/foreign_database_name.h"

#include "platform/system/exception.h"

namespace ferrox {

// Only the spelling decides; the disk is not consulted.
bool IsDirectoryDatabaseName(std::string_view databaseName) {
  return databaseName.find('/') != std::string_view::npos;
}

std::string TableNameExtension(std::string_view tableName) {
  size_t dot = tableName.rfind('.');
  // The last dot counts, and a leading one does not: "a.b.DBF" gives ".dbf", ".dbf" gives "".
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string extension(tableName.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return extension;
}

std::string TableFilePath(const std::string& directory, std::string_view tableName) {
  // A zero byte is refused too, since a C string call would end the name there.
  if (tableName.empty() || tableName == "." || tableName == ".." ||
      tableName.find('/') != std::string_view::npos ||
      tableName.find('\0') != std::string_view::npos) {
    throw Exception("Invalid table name \"" + std::string(tableName) + "\"");
  }
  std::string path = directory;
  // "/data/dbf" and "/data/dbf/" lead to the same path.
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(tableName);
}

std::string ReplaceFileExtension(const std::string& path, std::string_view extension) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/data.v1/stock" with ".dbt" becomes
  // "/data.v1/stock.dbt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + std::string(extension);
  }
  return path.substr(0, dot) + std::string(extension);
}

}  // namespace ferrox
