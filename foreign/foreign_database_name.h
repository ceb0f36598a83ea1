// How a foreign database is named: a directory path or an alias name, told apart by one
// rule, and the safe step from a directory and a table name to the table's file.
#pragma once

#include <string>
#include <string_view>

namespace ferrox {

// A database name holding a "/" is a directory ("/data/dbf", "./dbf", "dbf/"); any other
// name is an alias. Alias names with a "/" are refused by the alias driver, so the two
// can never be confused.
bool IsDirectoryDatabaseName(std::string_view databaseName);

// The extension of a table name, lower-cased with its dot (".dbf"), "" when it has none.
std::string TableNameExtension(std::string_view tableName);

// The path of a table file inside directory. A table name that is empty, holds a path
// separator or is "." or ".." is refused with an Exception naming it, so a name from
// outside never leaves its directory.
std::string TableFilePath(const std::string& directory, std::string_view tableName);

// path with its extension replaced by extension (".dbt"); path has one.
std::string ReplaceFileExtension(const std::string& path, std::string_view extension);

}  // namespace ferrox
