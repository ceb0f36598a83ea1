// The engine and the database component that a kvd table command works through: the
// container named on the command line, opened with its password, and its tables as
// TKorvTable datasets with their own password when they have one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/kvd_command_line.h"
#include "cli/kvd_database_probe.h"
#include "cli/kvd_password.h"
#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"

namespace ferrox {

// Starts the engine and connects to the container; the container must exist (it is
// never created here). Owns the engine, the database component and the passwords; the
// tables it hands out must be destroyed before it. Main thread only.
class TKvdTableDatabase {
public:
  TKvdTableDatabase(const TKvdRequest& request, TKvdAccess access);
  ~TKvdTableDatabase();
  TKvdTableDatabase(const TKvdTableDatabase&) = delete;
  TKvdTableDatabase& operator=(const TKvdTableDatabase&) = delete;

  // A closed dataset on table name of this database, with the table password of
  // --table-password-file when one was named.
  std::unique_ptr<TKorvTable> Table(const std::string& name);
  // Opens table; an encrypted table without --table-password-file asks on the terminal.
  void OpenTable(TKorvTable& table);
  bool HasTablePassword() const { return !FTablePassword.Empty(); }
  const std::string& DatabaseFile() const { return FRequest.Database; }
  // The bytes of a table's file, read straight from the container (for kvd check).
  std::vector<uint8_t> ReadTableFile(const std::string& fileName);

private:
  const TKvdRequest& FRequest;
  TKorvEngine FEngine;                        // runs while the database is used
  std::unique_ptr<TKorvDatabase> FDatabase;  // connected from construction
  TKvdPassword FTablePassword;               // empty without --table-password-file
};

// Raises a usage error for a table name that would leave its container (a path).
void RequirePlainTableName(const std::string& name);

}  // namespace ferrox
