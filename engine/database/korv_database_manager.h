// TKorvDatabaseManager: the one object behind every database component connected to the
// same container file or directory. It knows where the tables' files live, opens them for
// the table engine, and keeps the lists of the databases and datasets attached to it.
#pragma once

#include <string>
#include <vector>

#include "engine/tables/table_file_store.h"
#include "platform/system/string_list.h"
#include "storage/files/abstract_file.h"
#include "storage/files/abstract_plain_file_system.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

class TKorvDatabase;
class TKorvEngineDataset;
class TKorvSessionManager;

// Lives in the process-wide registry (kwDatabaseManagers) from the first connection of a
// database naming its path until the last database and dataset leave it: the call that
// removes the last one destroys it, so callers must not use it afterwards. A call that
// closes datasets keeps it alive until that call itself returns, however deeply the
// closing leaves it (see TBusyScope). Registry changes happen under kwManagerLock, which
// is taken while the session lock is held and never held while a dataset closes.
class TKorvDatabaseManager : public TTableFileStore {
public:
  // Made from the database that connects first; registers itself.
  explicit TKorvDatabaseManager(const TKorvDatabase& database);
  // Unregisters; a container on disk is closed in the plain-file-system manager.
  ~TKorvDatabaseManager() override;
  TKorvDatabaseManager(const TKorvDatabaseManager&) = delete;
  TKorvDatabaseManager& operator=(const TKorvDatabaseManager&) = delete;

  // The registered manager whose path is path, or one of whose databases is named path
  // (letter case counts, as in file names), searching from the most recently created; or
  // nullptr.
  static TKorvDatabaseManager* Find(const std::string& path);

  // A further database whose InMemory differs raises "TKorvDatabaseManager.
  // ConnectDatabase - database is already open with other in-memory mode value."
  void ConnectDatabase(TKorvDatabase* database);
  // Closes the database's open datasets and removes it; may destroy the manager.
  void DisconnectDatabase(TKorvDatabase* database);
  void ConnectDataset(TKorvEngineDataset* dataset);
  // Removes and closes the dataset; may destroy the manager.
  void DisconnectDataset(TKorvEngineDataset* dataset);
  // A database that borrowed this manager through HandleShared keeps it alive too.
  void AddSharedDatabase(TKorvDatabase* database);
  void RemoveSharedDatabase(TKorvDatabase* database);
  // Destroys the manager when nothing is attached any more and none of its own calls is
  // still running.
  void DestroyIfUnused();

  // Creates the container file afresh. Raises while a dataset or a database component
  // other than the one creating it is connected.
  void CreateDatabase();
  bool DatabaseExists();
  // The plain file system of a store mode (fsmDefault: the tables' own), or nullptr when
  // it cannot be opened.
  TAbstractPlainFileSystem* GetFileSystem(TFileStoreMode storeMode);
  // The Password of the first connected database, empty when none.
  std::string GetPassword() const;
  // The table names: the ".dat" files of the default store without extension, each once.
  void GetTableNames(TStringList& list);

  // File access for the table engine. OpenFile raises when the store cannot be opened or
  // the file system refuses the file.
  TAbstractFile* OpenFile(const std::string& name, TFileStoreMode storeMode, bool readOnly,
                          bool exclusive, bool createNew) override;
  void CloseFile(TAbstractFile* file) override;
  bool FileExists(const std::string& name, TFileStoreMode storeMode) override;
  bool DeleteFile(const std::string& name, TFileStoreMode storeMode) override;
  // Copies the file from the memory store into the database's own store, replacing the
  // stored file only once the copy is whole; a failure raises and leaves the stored file
  // as it was.
  void SaveFileToStore(const std::string& name) override;

  const std::string& Path() const { return FPath; }
  bool IsContainer() const { return FIsContainer; }
  TFileStoreMode StoreMode() const { return FStoreMode; }
  TDatabaseFileMode FileMode() const { return FFileMode; }
  bool ReadOnly() const { return FReadOnly; }
  bool InMemory() const { return FInMemory; }
  TKorvSessionManager* SessionManager() const { return FSessionManager; }
  int32_t DatabaseCount() const { return int32_t(FDatabases.size()); }
  TKorvDatabase* Databases(int32_t index) const { return FDatabases.at(size_t(index)); }
  int32_t DatasetCount() const { return int32_t(FDatasets.size()); }
  TKorvEngineDataset* Datasets(int32_t index) const { return FDatasets.at(size_t(index)); }

private:
  // Held by each call that may leave the manager unused; the last one to leave destroys
  // it when nothing is attached any more, so no call runs on after the manager is gone.
  class TBusyScope {
  public:
    explicit TBusyScope(TKorvDatabaseManager& manager);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

  private:
    TKorvDatabaseManager& FManager;
  };

  TFileStoreMode ResolveStoreMode(TFileStoreMode storeMode) const;
  TAbstractPlainFileSystem& RequireFileSystem(TFileStoreMode storeMode);
  TAbstractFile* OpenIntoMemory(const std::string& name, bool readOnly, bool exclusive);
  bool Unused() const;

  std::string FPath;                // the container file, or the directory
  bool FIsContainer = false;        // FPath is a container file
  TFileStoreMode FStoreMode = fsmDisk;  // where the tables' files live
  TDatabaseFileMode FFileMode = dfmNormal;
  bool FReadOnly = false;           // from the first database, or forced by the medium
  bool FInMemory = false;
  std::vector<TKorvDatabase*> FDatabases;         // connected database components
  std::vector<TKorvDatabase*> FSharedDatabases;   // databases borrowing it (HandleShared)
  std::vector<TKorvEngineDataset*> FDatasets;     // connected datasets
  TKorvSessionManager* FSessionManager = nullptr;  // of the creating database's session
  int32_t FBusy = 0;  // TBusyScopes alive; the manager is not destroyed while above 0
};

}  // namespace ferrox
