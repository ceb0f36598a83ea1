// TOdbcSource: one alias (an ODBC data source name) opened as a foreign database: its
// tables, their definitions, creating and dropping them, and readers and writers of
// their rows. The alias list of the driver manager lives here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foreign/odbc/odbc_catalog.h"
#include "foreign/odbc/odbc_connection.h"
#include "foreign/odbc/odbc_environment.h"
#include "foreign/odbc/odbc_table_reader.h"
#include "foreign/odbc/odbc_table_writer.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace ferrox {

// Owns its environment and its one connection, open from construction to destruction.
// Readers and writers it hands out use that connection and must be freed before it; a
// writer's transaction holds the connection, so nothing else runs while one is open.
class TOdbcSource {
public:
  // Connects; an alias that does not exist or a server that refuses raises EOdbcError
  // naming the alias.
  explicit TOdbcSource(const std::string& alias);

  // The user and system data source names of the driver manager.
  static std::vector<std::string> AliasNames();

  const std::string& Alias() const { return FConnection.Alias(); }
  TOdbcConnection& Connection() { return FConnection; }

  std::vector<std::string> TableNames(bool systemTables);
  bool TableExists(const std::string& table);
  // The table's fields (FieldDefForColumn of each column) and indexes; columns, when
  // given, receives the catalog's own description.
  void DescribeTable(const std::string& table, TFieldDefs& fieldDefs, TIndexDefs& indexDefs,
                     std::vector<TOdbcColumn>* columns = nullptr);
  // CREATE TABLE with types from the driver's type list and the primary index as the
  // primary key, then CREATE INDEX for every other index definition. A table whose
  // index cannot be made is dropped again before the failure is raised.
  void CreateTable(const std::string& table, const TFieldDefs& fieldDefs,
                   const TIndexDefs& indexDefs);
  void DropTable(const std::string& table);
  int64_t RecordCount(const std::string& table);

  std::unique_ptr<TOdbcTableReader> OpenReader(const std::string& table,
                                               const TFieldDefs& fieldDefs);
  // A writer for the named fields (the columns of the same names, found in the catalog),
  // trying form first.
  std::unique_ptr<TOdbcTableWriter> OpenWriter(const std::string& table,
                                               const TFieldDefs& fieldDefs,
                                               TOdbcInsertForm form = TOdbcInsertForm::MultiRow,
                                               size_t maxParameters =
                                                   TOdbcTableWriter::kMaxStatementParameters);

private:
  void CreateIndex(const std::string& table, const TIndexDef& index);

  TOdbcEnvironment FEnvironment;
  TOdbcConnection FConnection;
  TOdbcCatalog FCatalog;
};

}  // namespace ferrox
