// TForeignSession: the session of the foreign database interface. It owns the drivers,
// lists aliases and the tables of a database, and chooses the driver of a table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_driver.h"
#include "platform/system/string_list.h"

namespace ferrox {

// Drivers are added once at start (see foreign/drivers/standard_drivers.h) and live as
// long as the session; tables keep a pointer to their session, which must outlive them.
// Main thread only.
class TForeignSession {
public:
  void AddDriver(std::unique_ptr<TForeignDriver> driver);

  // Clears list and fills it with every alias name (none without an alias driver).
  void GetAliasNames(TStringList& list);
  // Clears list and fills it with the tables of databaseName, sorted by name, matching
  // pattern ("*" and "?"; empty matches all, ignoring case). Directory tables are the
  // files of every directory driver's extensions, listed with their extension when
  // extensions is true. An alias that cannot be opened, or a missing directory, raises.
  void GetTableNames(const std::string& databaseName, const std::string& pattern,
                     bool extensions, bool systemTables, TStringList& list);

  // The driver of a table: the alias driver for an alias, else the directory driver of
  // the name's extension (the default type's for a name without one). Raises naming the
  // table when no driver serves it.
  TForeignDriver& DriverFor(const TForeignTableName& name);

private:
  TForeignDriver* AliasDriver() const;
  TForeignDriver* DirectoryDriverFor(const std::string& extension) const;

  std::vector<std::unique_ptr<TForeignDriver>> FDrivers;
};

// The process-wide session the programs use (the platform's default Session).
TForeignSession& ForeignSession();

}  // namespace ferrox
