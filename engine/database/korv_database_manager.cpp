// The database manager: its registry entry, the databases and datasets attached to it,
// creation of the container file, and the file access of the table engine with the rules
// for tables kept in memory.

#include "engine/database/korv_database_manager.h"

#include <algorithm>

#include "engine/database/first_failure.h"
#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_engine_dataset.h"
#include "engine/database/korv_session.h"
#include "platform/os/file_system.h"
#include "platform/system/exception.h"

namespace ferrox {

namespace {

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
bool Remove(std::vector<T*>& list, const T* item) {
  const auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

// "/data/db.kvd" -> "/data/"; "" for a bare file name (the current directory).
std::string ExtractFilePath(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// What SaveFileToStore puts after a file's name while it writes the copy.
constexpr const char* kSaveCopySuffix = ".save";

// The database's own store: the container, or the directory on disk. A table kept in
// memory is loaded from there and saved back there.
TFileStoreMode PersistentStoreMode(bool isContainer) {
  return isContainer ? fsmContainer : fsmDisk;
}

// The whole source into a new file of the store, flushed before it is closed, so that a
// failing flush is not lost in the closing.
void WriteCopy(TAbstractFile& source, TAbstractPlainFileSystem& store,
               const std::string& copyName) {
  TAbstractFile* target = store.OpenFile(copyName, true, false, false);
  try {
    target->CopyFrom(source, 0);
    target->Flush();
  } catch (...) {
    store.CloseFile(target);
    throw;
  }
  store.CloseFile(target);
}

// Cleaning up after a failure, which is what the caller hears of.
void RemoveQuietly(TAbstractPlainFileSystem& store, const std::string& name) {
  try {
    store.DeleteFile(name);
  } catch (const std::exception&) {
    // The first failure is the one reported; a copy left behind is only a stray file.
  }
}

void ReplaceByCopy(TAbstractPlainFileSystem& store, const std::string& copyName,
                   const std::string& name) {
  if (store.FileExists(name) && !store.DeleteFile(name)) {
    throw Exception("TKorvDatabaseManager.SaveFileToStore - Cannot replace file \"" + name +
                    "\"");
  }
  if (!store.RenameFile(copyName, name)) {
    throw Exception("TKorvDatabaseManager.SaveFileToStore - Cannot rename \"" + copyName +
                    "\" to \"" + name + "\"");
  }
}

}  // namespace

TKorvDatabaseManager::TKorvDatabaseManager(const TKorvDatabase& database) {
  if (!database.DatabaseFileName().empty()) {
    FPath = database.DatabaseFileName();
    FIsContainer = true;
    FStoreMode = fsmContainer;
    FFileMode = database.DatabaseFileMode();
  } else {
    FPath = database.Directory();
    FIsContainer = false;
    FStoreMode = fsmDisk;
  }
  FReadOnly = database.ReadOnly();
  FInMemory = database.InMemory();
  if (database.Session() != nullptr) FSessionManager = database.Session()->SessionManager();
  TCriticalSectionGuard guard(kwManagerLock());
  kwDatabaseManagers().push_back(this);
}

TKorvDatabaseManager::~TKorvDatabaseManager() {
  TCriticalSectionGuard guard(kwManagerLock());
  Remove(kwDatabaseManagers(), this);
  if (FIsContainer && !FInMemory) kwPFSManager().ClosePFS(FPath);
}

// Paths are compared exactly: this system's file names tell letter case apart, and a
// manager of DB.kvd taken for db.kvd would show (or re-create) the other file.
TKorvDatabaseManager* TKorvDatabaseManager::Find(const std::string& path) {
  TCriticalSectionGuard guard(kwManagerLock());
  const std::vector<TKorvDatabaseManager*>& managers = kwDatabaseManagers();
  for (auto it = managers.rbegin(); it != managers.rend(); ++it) {
    TKorvDatabaseManager* manager = *it;
    if (manager->FPath == path) return manager;
    for (TKorvDatabase* database : manager->FDatabases) {
      if (database->DatabaseName() == path) return manager;
    }
  }
  return nullptr;
}

// ---- databases and datasets ----

void TKorvDatabaseManager::ConnectDatabase(TKorvDatabase* database) {
  TCriticalSectionGuard guard(kwManagerLock());
  if (FDatabases.empty()) {
    FReadOnly = database->ReadOnly();
    FInMemory = database->InMemory();
    FFileMode = database->DatabaseFileMode();
    FDatabases.push_back(database);
    if (FIsContainer && !FInMemory) {
      try {
        GetFileSystem(fsmContainer);
      } catch (const std::exception&) {
        Remove(FDatabases, database);  // Open finds no container and says why
        return;
      }
    }
    if (!kwDesignMode()) {
      if (FReadOnly) database->ForceReadOnly();
      if (database->ReadOnly()) FReadOnly = true;
    }
    return;
  }
  if (Contains(FDatabases, database)) return;
  if (!kwDesignMode() && FReadOnly) database->ForceReadOnly();
  if (database->InMemory() != FInMemory) {
    throw Exception(
        "TKorvDatabaseManager.ConnectDatabase - database is already open with other "
        "in-memory mode value.");
  }
  FDatabases.push_back(database);
}

// The database leaves the list even when one of its datasets fails to close: it counts as
// closed from here on and may be destroyed next. The datasets close outside the registry
// lock, so that a dataset taking the session lock keeps the order "session lock first".
void TKorvDatabaseManager::DisconnectDatabase(TKorvDatabase* database) {
  TFirstFailure failure;
  {
    TBusyScope busy(*this);
    std::vector<TKorvEngineDataset*> datasets;
    {
      TCriticalSectionGuard guard(kwManagerLock());
      if (!Contains(FDatabases, database)) return;
      for (TKorvEngineDataset* dataset : FDatasets) {
        if (dataset->Database() == database && dataset->IsActive()) datasets.push_back(dataset);
      }
    }
    for (TKorvEngineDataset* dataset : datasets) {
      failure.Run([&] { dataset->CloseDataset(); });
    }
    TCriticalSectionGuard guard(kwManagerLock());
    Remove(FDatabases, database);
  }
  failure.Rethrow();
}

void TKorvDatabaseManager::ConnectDataset(TKorvEngineDataset* dataset) {
  TCriticalSectionGuard guard(kwManagerLock());
  if (!kwDesignMode() && FReadOnly) dataset->ForceReadOnly();
  if (FDatasets.empty()) {
    if (dataset->ReadOnly()) FReadOnly = true;
    if (!FIsContainer) FStoreMode = dataset->InMemory() ? fsmMemory : fsmDisk;
  }
  if (!Contains(FDatasets, dataset)) FDatasets.push_back(dataset);
}

void TKorvDatabaseManager::DisconnectDataset(TKorvEngineDataset* dataset) {
  TFirstFailure failure;
  {
    TBusyScope busy(*this);
    {
      TCriticalSectionGuard guard(kwManagerLock());
      if (!Remove(FDatasets, dataset)) return;
    }
    failure.Run([&] { dataset->CloseDataset(); });
  }
  failure.Rethrow();
}

void TKorvDatabaseManager::AddSharedDatabase(TKorvDatabase* database) {
  TCriticalSectionGuard guard(kwManagerLock());
  if (!Contains(FSharedDatabases, database)) FSharedDatabases.push_back(database);
}

void TKorvDatabaseManager::RemoveSharedDatabase(TKorvDatabase* database) {
  TBusyScope busy(*this);
  TCriticalSectionGuard guard(kwManagerLock());
  Remove(FSharedDatabases, database);
}

bool TKorvDatabaseManager::Unused() const {
  return FDatabases.empty() && FDatasets.empty() && FSharedDatabases.empty();
}

void TKorvDatabaseManager::DestroyIfUnused() {
  TCriticalSectionGuard guard(kwManagerLock());
  if (FBusy == 0 && Unused()) delete this;
}

TKorvDatabaseManager::TBusyScope::TBusyScope(TKorvDatabaseManager& manager)
    : FManager(manager) {
  TCriticalSectionGuard guard(kwManagerLock());
  ++FManager.FBusy;
}

TKorvDatabaseManager::TBusyScope::~TBusyScope() {
  TCriticalSectionGuard guard(kwManagerLock());
  --FManager.FBusy;
  FManager.DestroyIfUnused();
}

// ---- the database file ----

// Re-creating the file empties it, so it is refused while anyone but the creating
// component (which connects only to create) uses it.
void TKorvDatabaseManager::CreateDatabase() {
  if (!FDatasets.empty()) {
    throw Exception("TKorvDatabaseManager.CreateDatabase - Some datasets are connected.");
  }
  if (FDatabases.size() > 1 || !FSharedDatabases.empty()) {
    throw Exception("TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" +
                    FPath + "\" while another database component is connected to it.");
  }
  if (!FIsContainer) return;
  const std::string directory = ExtractFilePath(FPath);
  if (!directory.empty() && !DirectoryExists(directory)) {
    throw Exception("TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" +
                    FPath + "\" as the directory \"" + directory + "\" does not exist");
  }
  if (!kwPFSManager().CreateContainer(FPath, GetPassword(), FFileMode, FInMemory)) {
    throw Exception("TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" +
                    FPath + "\"");
  }
}

bool TKorvDatabaseManager::DatabaseExists() {
  if (FIsContainer) {
    if (FInMemory) return GetFileSystem(fsmDefault) != nullptr;
    return ferrox::FileExists(FPath);
  }
  return FInMemory || DirectoryExists(FPath);
}

std::string TKorvDatabaseManager::GetPassword() const {
  return FDatabases.empty() ? std::string() : FDatabases.front()->Password();
}

// ---- file systems and files ----

// fsmDefault is the tables' own store; memory asked of an in-memory container is the
// container itself.
TFileStoreMode TKorvDatabaseManager::ResolveStoreMode(TFileStoreMode storeMode) const {
  if (storeMode == fsmDefault) return FStoreMode;
  if (storeMode == fsmMemory && FIsContainer && FInMemory) return FStoreMode;
  return storeMode;
}

TAbstractPlainFileSystem* TKorvDatabaseManager::GetFileSystem(TFileStoreMode storeMode) {
  return kwPFSManager().GetPFSHandle(FPath, GetPassword(), dfmNormal, FInMemory, FReadOnly,
                                     ResolveStoreMode(storeMode));
}

TAbstractPlainFileSystem& TKorvDatabaseManager::RequireFileSystem(TFileStoreMode storeMode) {
  TAbstractPlainFileSystem* fileSystem = GetFileSystem(storeMode);
  if (fileSystem == nullptr) {
    throw Exception("TKorvDatabaseManager.OpenFile - cannot open the file store of \"" +
                    FPath + "\"");
  }
  return *fileSystem;
}

void TKorvDatabaseManager::GetTableNames(TStringList& list) {
  list.Clear();
  TAbstractPlainFileSystem* fileSystem = GetFileSystem(fsmDefault);
  if (fileSystem == nullptr) return;
  TStringList names;
  fileSystem->GetFileList(".dat", names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    // Only the memory store lists names with their extension.
    const std::string name =
        fileSystem->StoreMode() == fsmMemory ? RemoveFileExt(names[i]) : names[i];
    if (list.IndexOf(name) < 0) list.Add(name);
  }
}

TAbstractFile* TKorvDatabaseManager::OpenFile(const std::string& name, TFileStoreMode storeMode,
                                              bool readOnly, bool exclusive, bool createNew) {
  const TFileStoreMode mode = ResolveStoreMode(storeMode);
  TAbstractPlainFileSystem& fileSystem = RequireFileSystem(mode);
  if (mode == fsmMemory && !createNew && !fileSystem.FileExists(name)) {
    return OpenIntoMemory(name, readOnly, exclusive);
  }
  return fileSystem.OpenFile(name, createNew, readOnly, exclusive);
}

// A memory file made from the file of the same name in the database's own store. When the
// copy fails the memory file is removed again, so no empty file is left behind.
TAbstractFile* TKorvDatabaseManager::OpenIntoMemory(const std::string& name, bool readOnly,
                                                    bool exclusive) {
  TAbstractPlainFileSystem& memory = RequireFileSystem(fsmMemory);
  TAbstractPlainFileSystem& store = RequireFileSystem(PersistentStoreMode(FIsContainer));
  TAbstractFile* file = memory.OpenFile(name, true, readOnly, exclusive);
  try {
    TAbstractFile* source = store.OpenFile(name, false, true, false);
    try {
      file->CopyFrom(*source, 0);
    } catch (...) {
      store.CloseFile(source);
      throw;
    }
    store.CloseFile(source);
    file->SetPosition(0);
  } catch (...) {
    memory.DeleteFile(name);
    throw;
  }
  return file;
}

void TKorvDatabaseManager::CloseFile(TAbstractFile* file) {
  if (file != nullptr && file->Owner() != nullptr) file->Owner()->CloseFile(file);
}

bool TKorvDatabaseManager::FileExists(const std::string& name, TFileStoreMode storeMode) {
  TAbstractPlainFileSystem* fileSystem = GetFileSystem(storeMode);
  return fileSystem != nullptr && fileSystem->FileExists(name);
}

bool TKorvDatabaseManager::DeleteFile(const std::string& name, TFileStoreMode storeMode) {
  TAbstractPlainFileSystem* fileSystem = GetFileSystem(storeMode);
  return fileSystem != nullptr && fileSystem->DeleteFile(name);
}

// A file the memory store does not hold is nothing to save. The copy is written beside the
// stored file and takes its place only once it is whole, so that a copy failing half-way (a
// full disk) leaves the stored table as it was; the failure is raised, since the table is
// about to leave memory and a silent failure would lose it.
void TKorvDatabaseManager::SaveFileToStore(const std::string& name) {
  TAbstractPlainFileSystem* memory = GetFileSystem(fsmMemory);
  if (memory == nullptr || memory->StoreMode() != fsmMemory) return;
  TAbstractFile* source = memory->FindOpenFile(name);
  if (source == nullptr) return;
  TAbstractPlainFileSystem& store = RequireFileSystem(PersistentStoreMode(FIsContainer));
  const std::string copyName = name + kSaveCopySuffix;
  const int64_t position = source->GetPosition();
  try {
    WriteCopy(*source, store, copyName);
    ReplaceByCopy(store, copyName, name);
  } catch (...) {
    source->SetPosition(position);
    RemoveQuietly(store, copyName);
    throw;
  }
  source->SetPosition(position);
}

}  // namespace ferrox
