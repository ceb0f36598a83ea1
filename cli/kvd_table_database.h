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
#include "engine/tables/table_file_store.h"

namespace ferrox {

// Starts the engine and connects to the container; the container must exist (it is
// never created here). Owns the engine, the database component and the passwords; the
// tables it hands out must be destroyed before it. Main thread only.
class TKvdTableFile;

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
  // A password that does not open the table raises the EKvdExit of a wrong password.
  void OpenTable(TKorvTable& table);
  bool HasTablePassword() const { return !FTablePassword.Empty(); }
  const std::string& TablePassword() const { return FTablePassword.Text(); }
  const std::string& DatabaseFile() const { return FRequest.Database; }
  // The bytes of a table's file, read straight from the container (for kvd check).
  std::vector<uint8_t> ReadTableFile(const std::string& fileName);
  bool TableFileExists(const std::string& fileName);

private:
  // Opens table; when the engine cannot open its files, the error names the engine's reason.
  void OpenTableOrExplain(TKorvTable& table);

  const TKvdRequest& FRequest;
  TKorvEngine FEngine;                        // runs while the database is used
  std::unique_ptr<TKorvDatabase> FDatabase;  // connected from construction
  TKvdPassword FTablePassword;               // empty without --table-password-file

  friend class TKvdTableFile;
};

// One file of a table opened for reading straight from the container, for kvd check, so
// that its bytes can be looked at in pieces; closed with the object. The database must
// outlive it, and the table must not be open meanwhile (the open table holds its files).
class TKvdTableFile {
public:
  TKvdTableFile(TKvdTableDatabase& database, const std::string& fileName);
  ~TKvdTableFile();
  TKvdTableFile(const TKvdTableFile&) = delete;
  TKvdTableFile& operator=(const TKvdTableFile&) = delete;

  int64_t Size() const { return FSize; }
  // count bytes from offset into destination; offset + count must not pass Size().
  void Read(int64_t offset, size_t count, uint8_t* destination);

private:
  TTableFileStore& FStore;
  TAbstractFile* FFile;  // from FStore, closed by the destructor
  int64_t FSize = 0;
};

// The message of an encrypted table that the given password does not open.
std::string WrongTablePasswordMessage(const std::string& table, const std::string& database);

// Raises a usage error for a table name that would leave its container (a path).
void RequirePlainTableName(const std::string& name);

}  // namespace ferrox
