// The database component: its properties, connecting to and disconnecting from the
// database manager of its file or directory, creating the container file and the
// questions it answers while closed.

#include "engine/database/korv_database.h"

#include <algorithm>
#include <optional>

#include "engine/database/first_failure.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_engine_dataset.h"
#include "engine/database/korv_session.h"
#include "engine/database/korv_session_list.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/os/file_system.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "storage/files/cofra_plain_file_system.h"

namespace ferrox {

namespace {

// Clears Closing when Close leaves, whatever happens.
class TClosingScope {
public:
  explicit TClosingScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TClosingScope() { FFlag = false; }

private:
  bool& FFlag;
};

}  // namespace

bool kwIsDirectoryName(const std::string& databaseName) {
  return databaseName.find_first_of(":\\/") != std::string::npos;
}

TKorvDatabase::TKorvDatabase(TComponent* owner) : TComponent(owner) {
  TKorvSession* session = kwAutoSessionOf(owner);
  AttachToSession(session != nullptr ? *session : kwDefaultSession());
}

TKorvDatabase::~TKorvDatabase() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
    // Nobody is left to report a failing close to; the component ends closed.
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

// ---- properties ----

void TKorvDatabase::SetConnected(bool value) {
  if (InState(csLoading)) {
    FStreamedConnected = value;
  } else if (value) {
    Open();
  } else {
    Close();
  }
}

void TKorvDatabase::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) Open();
}

void TKorvDatabase::SetDatabaseFileName(const std::string& value) {
  if (value == FDatabaseFileName) return;
  Close();
  if (!value.empty()) FDirectory.clear();
  FDatabaseFileName = value;
}

void TKorvDatabase::SetDatabaseName(const std::string& value) {
  if (value == FDatabaseName) return;
  CheckClosed();
  CheckDuplicateName(value);
  FDatabaseName = value;
  // A directory name is known as such before the first Open, so DatabaseExists can
  // answer for it.
  FDirectory = kwIsDirectoryName(value) ? value : std::string();
}

void TKorvDatabase::SetInMemory(bool value) {
  if (value == FInMemory) return;
  CheckClosed();
  FInMemory = value;
}

void TKorvDatabase::SetKeepConnection(bool value) {
  FKeepConnection = value;
  if (!value && Connected() && FRefCount == 0) Close();
}

void TKorvDatabase::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  CheckClosed();
  FSessionName = value;
  TKorvSession* session = kwSessions().FindSession(value);
  if (session != nullptr && session != FSession) AttachToSession(*session);
}

void TKorvDatabase::CheckClosed() const {
  if (Connected()) throw KTblException(kwErrDatabaseOpen, this);
}

// Another database of the session with that name: allowed when both share handles, a
// temporary one that nobody holds gives way, anything else is a duplicate.
void TKorvDatabase::CheckDuplicateName(const std::string& value) {
  if (FSession == nullptr || value.empty()) return;
  for (int32_t i = FSession->DatabaseCount() - 1; i >= 0; --i) {
    TKorvDatabase* other = FSession->Databases(i);
    if (other == this || !SameText(other->DatabaseName(), value)) continue;
    if (other->HandleShared() && FHandleShared) continue;
    if (other->Temporary() && other->RefCount() == 0) {
      delete other;
      continue;
    }
    throw KTblException(kwErrDuplicateDatabaseName, this, {value});
  }
}

void TKorvDatabase::AttachToSession(TKorvSession& session) {
  if (FSession == &session) return;
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = &session;
  FSessionName = session.SessionName();
  session.AddDatabase(this);
}

// ---- open and close ----

void TKorvDatabase::Open() {
  if (Connected()) return;
  if (FDatabaseName.empty() && !FTemporary) throw KTblException(kwErrDatabaseNameMissing, this);
  TKorvSession& session = kwSessions().GetSession(FSessionName);
  TKorvSessionLock lock(session);
  AttachToSession(session);
  if (FHandleShared) {
    if (TKorvDatabaseManager* shared = session.FindSharedManager(FDatabaseName)) {
      shared->AddSharedDatabase(this);
      FManager = shared;
      FSharedHandle = true;
      return;
    }
  }
  if (kwIsDirectoryName(FDatabaseName)) FDirectory = FDatabaseName;
  if (!FDirectory.empty()) {
    if (!DirectoryExists(FDirectory)) {
      throw Exception("TKorvDatabase.Open - Directory \"" + FDirectory + "\" doesn't exist.");
    }
    ConnectToManager();
  } else if (!FDatabaseFileName.empty()) {
    OpenContainer();
  } else {
    ConnectToManager();
  }
}

void TKorvDatabase::OpenContainer() {
  if (!FInMemory && !FileExists(FDatabaseFileName) && !kwDesignMode()) {
    if (!FCreateMissingFile)
      throw Exception("TKorvDatabase.Open - Database file \"" + FDatabaseFileName + "\" doesn't exist.");
    CreateDatabase(FDatabaseFileName);
  }
  if (FInMemory && !DatabaseExists()) CreateDatabase(FDatabaseFileName);
  ConnectToManager();
  if (!Encrypted()) SetPassword("");
  if (FManager->GetFileSystem(fsmContainer) == nullptr) {
    DisconnectFromManager();
    throw Exception("TKorvDatabase.Open - Invalid password or corrupted database file.");
  }
}

// The manager of the same directory or file, or of a database whose name is that path;
// the most recently created one is found first. A new manager when there is none.
void TKorvDatabase::ConnectToManager() {
  TCriticalSectionGuard guard(kwManagerLock());
  const std::string path = FDirectory.empty() ? FDatabaseFileName : FDirectory;
  TKorvDatabaseManager* manager = path.empty() ? nullptr : TKorvDatabaseManager::Find(path);
  if (manager == nullptr) manager = new TKorvDatabaseManager(*this);
  try {
    manager->ConnectDatabase(this);
  } catch (...) {
    manager->DestroyIfUnused();
    throw;
  }
  FManager = manager;
}

void TKorvDatabase::DisconnectFromManager() {
  TKorvDatabaseManager* manager = FManager;
  FManager = nullptr;
  manager->DisconnectDatabase(this);
}

// A dataset that fails to close does not stop the others or the detaching from the
// manager: the database is closed afterwards in any case, and the first failure is raised.
void TKorvDatabase::Close() {
  if (!Connected() || FClosing) return;
  std::optional<TKorvSessionLock> lock;
  if (FSession != nullptr) lock.emplace(*FSession);
  TClosingScope closing(FClosing);
  TFirstFailure failure;
  const std::vector<TKorvEngineDataset*> datasets = FDatasets;
  for (auto it = datasets.rbegin(); it != datasets.rend(); ++it) {
    failure.Run([&] { (*it)->DatabaseClosing(); });
  }
  FDatasets.clear();
  TKorvDatabaseManager* manager = FManager;
  FManager = nullptr;
  failure.Run([&] {
    if (FSharedHandle) {
      manager->RemoveSharedDatabase(this);
    } else {
      manager->DisconnectDatabase(this);
    }
  });
  FRefCount = 0;
  FSharedHandle = false;
  failure.Rethrow();
}

// ---- creation and questions ----

void TKorvDatabase::CreateDatabase() {
  if (FDatabaseFileName.empty()) throw Exception("DatabaseFileName property is blank.");
  if (Connected()) throw Exception("CreateDatabase error. Database is connected.");
  ConnectToManager();
  try {
    FManager->CreateDatabase();
  } catch (...) {
    DisconnectFromManager();
    throw;
  }
  DisconnectFromManager();
}

void TKorvDatabase::CreateDatabase(const std::string& fileName) {
  if (!fileName.empty()) FDirectory.clear();
  FDatabaseFileName = fileName;
  CreateDatabase();
}

bool TKorvDatabase::Encrypted() {
  if (!Connected()) return EncryptedOnDisk();
  if (FDatabaseFileName.empty()) return false;
  auto* fileSystem = dynamic_cast<TCofraPlainFileSystem*>(
      kwPFSManager().FindPFS(FDatabaseFileName, fsmContainer));
  return fileSystem != nullptr && fileSystem->IsEncrypted();
}

bool TKorvDatabase::EncryptedOnDisk() const {
  if (FDatabaseFileName.empty() || !FileExists(FDatabaseFileName)) return false;
  return TCofraPlainFileSystem::IsContainerEncrypted(FDatabaseFileName);
}

bool TKorvDatabase::DatabaseExists() {
  if (Connected()) return FManager->DatabaseExists();
  if (FDatabaseFileName.empty()) return !FDirectory.empty() && DirectoryExists(FDirectory);
  if (FInMemory) return kwPFSManager().FindPFS(FDatabaseFileName, fsmContainer) != nullptr;
  return FileExists(FDatabaseFileName);
}

// ---- datasets ----

void TKorvDatabase::AddDataset(TKorvEngineDataset* dataset) {
  if (std::find(FDatasets.begin(), FDatasets.end(), dataset) == FDatasets.end()) {
    FDatasets.push_back(dataset);
  }
}

void TKorvDatabase::RemoveDataset(TKorvEngineDataset* dataset) {
  const auto found = std::find(FDatasets.begin(), FDatasets.end(), dataset);
  if (found != FDatasets.end()) FDatasets.erase(found);
}

}  // namespace ferrox
