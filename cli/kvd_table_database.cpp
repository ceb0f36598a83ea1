// Connecting a kvd table command to its container: the probe of the file first (so that
// missing, locked and read-only files get their own exit codes), then the password, then
// the database component.
#include "cli/kvd_table_database.h"

#include "cli/kvd_store.h"
#include "engine/database/korv_database_manager.h"
#include "storage/files/abstract_file.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {
namespace {

constexpr char kDatabaseName[] = "kvd";  // the one database of the run, named for its tables

}  // namespace

void RequirePlainTableName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    throw EKvdUsageError("table name \"" + name + "\" must not be empty or hold a path");
}

TKvdTableDatabase::TKvdTableDatabase(const TKvdRequest& request, TKvdAccess access)
    : FRequest(request) {
  ProbeKvdDatabase(request.Database, access);
  bool encrypted = false;
  DiagnoseKvdOpen(request.Database,
                  [&] { encrypted = TPageFileManager::IsEncrypted(request.Database); });
  TKvdPassword password;
  ObtainKvdPassword(request, encrypted, password);
  if (encrypted) RequireKvdPassword(request.Database, password);
  if (!request.Table.TablePasswordFile.empty())
    ReadPasswordFile(request.Table.TablePasswordFile, FTablePassword);
  FDatabase = std::make_unique<TKorvDatabase>(nullptr);
  FDatabase->SetDatabaseName(kDatabaseName);
  FDatabase->SetDatabaseFileName(request.Database);
  FDatabase->SetPassword(password.Text());
  FDatabase->SetReadOnly(access == TKvdAccess::Read);
  DiagnoseKvdOpen(request.Database, [&] { FDatabase->Open(); });
}

TKvdTableDatabase::~TKvdTableDatabase() {
  if (FDatabase) FDatabase->Close();
}

std::unique_ptr<TKorvTable> TKvdTableDatabase::Table(const std::string& name) {
  RequirePlainTableName(name);
  auto table = std::make_unique<TKorvTable>(nullptr);
  table->SetDatabaseName(kDatabaseName);
  table->SetTableName(name);
  table->SetReadOnly(FDatabase->ReadOnly());
  if (!FTablePassword.Empty()) table->SetPassword(FTablePassword.Text());
  return table;
}

void TKvdTableDatabase::OpenTable(TKorvTable& table) {
  if (!table.Exists())
    throw EKvdExit(kKvdExitFailure, "no table \"" + table.TableName() + "\" in " + FRequest.Database);
  if (FTablePassword.Empty() && table.IsTableEncrypted()) {
    TKvdPassword asked;
    PromptPassword("table \"" + table.TableName() + "\" in " + FRequest.Database, asked);
    table.SetPassword(asked.Text());
  }
  table.Open();
}

std::vector<uint8_t> TKvdTableDatabase::ReadTableFile(const std::string& fileName) {
  TTableFileStore& store = *FDatabase->Manager();
  TAbstractFile* file = store.OpenFile(fileName, fsmDefault, true, false, false);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(file->GetSize()));
    file->Seek(0, TSeekOrigin::soBeginning);
    if (!bytes.empty()) file->ReadBuffer(bytes.data(), int32_t(bytes.size()));
  } catch (...) {
    store.CloseFile(file);
    throw;
  }
  store.CloseFile(file);
  return bytes;
}

}  // namespace ferrox
