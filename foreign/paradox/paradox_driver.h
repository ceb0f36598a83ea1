// TParadoxDriver: the driver of the foreign interface for Paradox tables in a directory
// (".db", with ".mb" BLOBs and the ".px" primary index), the default table type.
#pragma once

#include "foreign/foreign_driver.h"

namespace ferrox {

// Stateless: every operation works on the files named.
class TParadoxDriver : public TForeignDriver {
public:
  std::string Name() const override { return "Paradox"; }
  TTableType TableType() const override { return ttDefault; }
  std::vector<std::string> Extensions() const override { return {".db"}; }

  bool TableExists(const TForeignTableName& name) override;
  void DeleteTable(const TForeignTableName& name) override;
  // The primary index definition, when there is one, gives the key: its fields must be
  // the leading fields of the table, as Paradox requires. Other index definitions are
  // reported in messages and not made: pxlib writes no secondary indexes.
  void CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                   const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                   std::vector<std::string>& messages) override;
  std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName& name,
                                            const TForeignTableOptions& options) override;

  // The file of a table: the name as given, or with ".db" when it has no extension.
  static std::string TablePath(const TForeignTableName& name);
};

}  // namespace ferrox
