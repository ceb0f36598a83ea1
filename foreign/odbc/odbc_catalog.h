// The ODBC catalog functions as the foreign layer needs them: the tables of a data
// source, the columns, primary key and indexes of one table, and the driver's own list
// of the data types it can create.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foreign/odbc/odbc_connection.h"
#include "platform/data/index_defs.h"

namespace ferrox {

// One column as SQLColumns describes it.
struct TOdbcColumn {
  std::string Name;
  SQLSMALLINT SqlType = SQL_UNKNOWN_TYPE;  // the concise SQL type (SQL_WVARCHAR, ...)
  std::string TypeName;                    // the data source's own name ("varchar")
  int64_t ColumnSize = 0;                  // characters, digits or bytes; 0 when unknown
  int DecimalDigits = 0;
  bool Nullable = true;
};

// One type of the driver's SQLGetTypeInfo list.
struct TOdbcTypeInfo {
  std::string TypeName;                    // as CREATE TABLE spells it
  SQLSMALLINT SqlType = SQL_UNKNOWN_TYPE;
  int64_t ColumnSize = 0;                  // the largest size or precision; 0 when unknown
  std::string CreateParams;                // "length", "precision,scale", or empty
  bool AutoUnique = false;                 // an auto-increment type (never chosen for data)
};

// The catalog of one connection, which must outlive it. Table names are matched exactly
// (the pattern characters "_" and "%" of a name are escaped).
class TOdbcCatalog {
public:
  explicit TOdbcCatalog(TOdbcConnection& connection) : FConnection(connection) {}

  // The names of the tables (and, with systemTables, the system tables), in the
  // driver's order; views are left out, since rows cannot be appended to them all.
  std::vector<std::string> TableNames(bool systemTables);
  // Whether a table of exactly that name exists.
  bool TableExists(const std::string& table);
  // The columns in their order; a table without columns, or a name that several schemas
  // hold, raises, naming it.
  std::vector<TOdbcColumn> Columns(const std::string& table);
  // The primary key's columns in key order (empty without one) and its name.
  std::vector<std::string> PrimaryKey(const std::string& table, std::string* keyName = nullptr);
  // The primary key (ixPrimary, first) and every other index of the table as index
  // definitions: fields separated by ";", ixUnique, and ixDescending with DescFields
  // when key columns are sorted descending.
  void IndexDefs(const std::string& table, TIndexDefs& indexDefs);
  // The driver's type list (SQLGetTypeInfo for all types), in its order.
  std::vector<TOdbcTypeInfo> TypeInfo();

private:
  // name with "_" and "%" escaped by the driver's search-pattern escape character.
  std::string EscapePattern(const std::string& name);

  TOdbcConnection& FConnection;
};

}  // namespace ferrox
