// TDBaseDriver: the foreign driver of dBASE tables (".dbf" files with their ".dbt" or
// ".fpt" memo file and production ".mdx") in a directory.
#pragma once

#include "foreign/foreign_driver.h"

namespace ferrox {

// Stateless: every operation opens the files it needs.
class TDBaseDriver : public TForeignDriver {
public:
  std::string Name() const override { return "dBASE"; }
  TTableType TableType() const override { return ttDBase; }
  std::vector<std::string> Extensions() const override { return {".dbf"}; }

  bool TableExists(const TForeignTableName& name) override;
  void DeleteTable(const TForeignTableName& name) override;
  void CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                   const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                   std::vector<std::string>& messages) override;
  std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName& name,
                                            const TForeignTableOptions& options) override;
};

}  // namespace ferrox
