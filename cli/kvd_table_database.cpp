// Connecting a kvd table command to its container: the probe of the file first (so that
// missing, locked and read-only files get their own exit codes), then the password, then
// the database component.
#include "cli/kvd_table_database.h"

#include <algorithm>
#include <string_view>

#include "cli/kvd_store.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/kw_get_data_manager.h"
#include "engine/tables/korv_data_manager.h"
#include "storage/files/abstract_file.h"
#include "storage/container/page_file_manager.h"

namespace ferrox {
namespace {

constexpr char kDatabaseName[] = "kvd";  // the one database of the run, named for its tables
// What the dataset raises when the engine refuses an encrypted table's password.
constexpr char kInvalidTablePassword[] = "TKorvDataset.OpenTable - invalid password.";
// The end of what the dataset raises when the engine could not open a table's files.
constexpr std::string_view kFilesFailedEnd = "does not exist or some files of table are missed or locked.";
// Pieces of a table file read at once: large enough to keep the reads few.
constexpr size_t kReadPiece = size_t(1) << 22;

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

std::string WrongTablePasswordMessage(const std::string& table, const std::string& database) {
  return "wrong password for table \"" + table + "\" in " + database;
}

namespace {

bool IsWrongTablePassword(const Exception& error) {
  return std::string_view(error.what()) == kInvalidTablePassword;
}

bool IsFilesFailed(const Exception& error) { return std::string_view(error.what()).ends_with(kFilesFailedEnd); }

// Why the engine could not open table's files. The dataset drops its engine object with
// the reason when the open fails, so the open is tried once more on an engine object of
// our own. Empty when another dataset holds the table or the second try goes otherwise.
std::string FilesFailedReason(TKorvDatabaseManager* store, TKorvTable& table) {
  TKorvDataManager* manager = kwGetDataManager(table.TableName(), store);
  if (manager->DatasetCount() > 0) return {};
  std::string reason;
  try {
    const uint8_t result = manager->ConnectDataset(&table);
    if (result == orOpened) {
      manager->DisconnectDataset(&table);  // the last one: this destroys the manager
      return {};
    }
    if (result == orFilesFailed) reason = manager->LastOpenError();
  } catch (const std::exception&) {
    // The first refusal is what the caller hears about.
  }
  if (manager->DatasetCount() == 0) delete manager;
  return reason;
}

}  // namespace

void TKvdTableDatabase::OpenTableOrExplain(TKorvTable& table) {
  try {
    table.Open();
  } catch (const Exception& error) {
    if (!IsFilesFailed(error)) throw;
    const std::string reason = FilesFailedReason(FDatabase->Manager(), table);
    if (reason.empty()) throw;
    throw Exception(std::string(error.what()) + " The engine's reason: " + reason);
  }
}

void TKvdTableDatabase::OpenTable(TKorvTable& table) {
  if (!table.Exists())
    throw EKvdExit(kKvdExitFailure, "no table \"" + table.TableName() + "\" in " + FRequest.Database);
  if (FTablePassword.Empty()) {
    // Only the engine's refusal tells an encrypted table from a damaged one: asked whether
    // it is encrypted, the engine answers yes for a table it cannot read.
    try {
      OpenTableOrExplain(table);
      return;
    } catch (const Exception& error) {
      if (!IsWrongTablePassword(error)) throw;
    }
    TKvdPassword asked;
    PromptPassword("table \"" + table.TableName() + "\" in " + FRequest.Database, asked,
                   "--table-password-file");
    table.SetPassword(asked.Text());
  }
  try {
    OpenTableOrExplain(table);
  } catch (const Exception& error) {
    if (IsWrongTablePassword(error))
      throw EKvdExit(kKvdExitWrongPassword, WrongTablePasswordMessage(table.TableName(), FRequest.Database));
    throw;
  }
}

std::vector<uint8_t> TKvdTableDatabase::ReadTableFile(const std::string& fileName) {
  TKvdTableFile file(*this, fileName);
  std::vector<uint8_t> bytes(size_t(file.Size()));
  file.Read(0, bytes.size(), bytes.data());
  return bytes;
}

bool TKvdTableDatabase::TableFileExists(const std::string& fileName) {
  return FDatabase->Manager()->FileExists(fileName, fsmDefault);
}

TKvdTableFile::TKvdTableFile(TKvdTableDatabase& database, const std::string& fileName)
    : FStore(*database.FDatabase->Manager()),
      FFile(FStore.OpenFile(fileName, fsmDefault, true, false, false)) {
  try {
    FSize = FFile->GetSize();
  } catch (...) {
    FStore.CloseFile(FFile);
    throw;
  }
}

TKvdTableFile::~TKvdTableFile() { FStore.CloseFile(FFile); }

void TKvdTableFile::Read(int64_t offset, size_t count, uint8_t* destination) {
  if (offset < 0 || offset > FSize || int64_t(count) > FSize - offset)
    throw Exception("a read beyond the end of a table file");
  FFile->Seek(offset, TSeekOrigin::soBeginning);
  while (count > 0) {
    const size_t piece = std::min(count, kReadPiece);
    FFile->ReadBuffer(destination, int32_t(piece));
    destination += piece;
    count -= piece;
  }
}

}  // namespace ferrox
