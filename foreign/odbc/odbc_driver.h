// TOdbcDriver: the driver of the foreign interface that serves aliases, ODBC data source
// names of the driver manager, with their tables through TOdbcSource and TOdbcCursor.
#pragma once

#include "foreign/foreign_driver.h"

namespace ferrox {

// Holds no connection of its own: each operation connects to its alias and disconnects
// again, and each open table owns its connection.
class TOdbcDriver : public TForeignDriver {
public:
  std::string Name() const override { return "ODBC"; }
  TTableType TableType() const override { return ttODBC; }
  bool ServesAliases() const override { return true; }
  void GetAliasNames(TStringList& list) override;
  void GetAliasTableNames(const std::string& alias, bool systemTables, TStringList& list) override;

  bool TableExists(const TForeignTableName& name) override;
  void DeleteTable(const TForeignTableName& name) override;
  // Expression indexes are left out and case-insensitive ones made case-sensitive, each
  // with a line in messages.
  void CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                   const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                   std::vector<std::string>& messages) override;
  std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName& name,
                                            const TForeignTableOptions& options) override;
};

}  // namespace ferrox
