// The SQL statements the layer sends, built from quoted identifiers only: no name from
// outside is ever pasted into SQL text as it is, and values always travel as parameters.
#pragma once

#include <string>
#include <vector>

#include "foreign/odbc/odbc_error.h"

namespace ferrox {

// name between the driver's quote characters, an embedded quote character doubled.
// A driver without a quote character takes only plain names (letters, digits and "_",
// not starting with a digit); any other name raises EOdbcError naming context.
std::string QuoteIdentifier(const std::string& name, const std::string& quote,
                            const TOdbcContext& context);

// "c1", "c2", ... each quoted, joined by ", ".
std::string QuotedList(const std::vector<std::string>& names, const std::string& quote,
                       const TOdbcContext& context);

// One column of CREATE TABLE: its name and its type text.
struct TOdbcColumnSpec {
  std::string Name;
  std::string Type;
  bool Required = false;
};

std::string CreateTableSql(const std::string& table, const std::vector<TOdbcColumnSpec>& columns,
                           const std::vector<std::string>& primaryKey, const std::string& quote,
                           const TOdbcContext& context);
// CREATE [UNIQUE] INDEX "name" ON "table" ("a", "b" DESC).
std::string CreateIndexSql(const std::string& index, const std::string& table,
                           const std::vector<std::string>& fields,
                           const std::vector<bool>& descending, bool unique,
                           const std::string& quote, const TOdbcContext& context);
std::string SelectSql(const std::string& table, const std::vector<std::string>& columns,
                      const std::string& quote, const TOdbcContext& context);
// INSERT INTO "table" ("a", "b") VALUES (?, ?), one list of markers for each of rows.
std::string InsertSql(const std::string& table, const std::vector<std::string>& columns,
                      const std::string& quote, const TOdbcContext& context, size_t rows = 1);
std::string DropTableSql(const std::string& table, const std::string& quote,
                         const TOdbcContext& context);

}  // namespace ferrox
