// TKorvDatabase: the component through which an application names a KVD database (a
// container file, a directory of table files, or memory), connects to it, creates it and
// asks about it. Connected, it is attached to the one TKorvDatabaseManager of its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/database/progress_types.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/component.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

class TKorvDatabaseManager;
class TKorvEngineDataset;
class TKorvSession;

// A database registers with a session from its creation (the owner when that is a session,
// the owner's automatically named session, else the default session) and follows its
// SessionName when it changes. Its datasets register with AddDataset while they use it.
// The engine must run for the component's whole life. Public operations take the session
// lock.
class TKorvDatabase : public TComponent {
public:
  explicit TKorvDatabase(TComponent* owner);
  ~TKorvDatabase() override;

  bool Connected() const { return FManager != nullptr; }
  void SetConnected(bool value);  // while loading, held until Loaded
  TDatabaseFileMode DatabaseFileMode() const { return FDatabaseFileMode; }
  void SetDatabaseFileMode(TDatabaseFileMode value) { FDatabaseFileMode = value; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  // A different value disconnects first; a non-empty one clears the directory.
  void SetDatabaseFileName(const std::string& value);
  const std::string& DatabaseName() const { return FDatabaseName; }
  // Only while closed (1080); a name another database of the session uses raises 1082
  // unless both have HandleShared. A name that holds ':', '\' or '/' names a directory.
  void SetDatabaseName(const std::string& value);
  // Whether the container file is encrypted.
  bool Encrypted();
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value);  // only while closed (1080)
  std::string Password() const { return std::string(FPassword.View()); }
  void SetPassword(const std::string& value) { FPassword.Assign(value); }  // old text wiped
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // Whether Open creates a container file on disk that does not exist (the default). A
  // caller that only reads the file, as an export does, turns it off, so that a mistyped
  // name is refused instead of becoming a new empty database.
  bool CreateMissingFile() const { return FCreateMissingFile; }
  void SetCreateMissingFile(bool value) { FCreateMissingFile = value; }
  TProgressEvent OnProgress;  // not raised by this system
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value) { FHandleShared = value; }
  bool KeepConnection() const { return FKeepConnection; }
  // False closes the database at once when no dataset holds it.
  void SetKeepConnection(bool value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);  // only while closed (1080)

  void Open();
  void Close();
  // Creates the container file named by DatabaseFileName (or by fileName, which becomes
  // DatabaseFileName without disconnecting).
  void CreateDatabase();
  void CreateDatabase(const std::string& fileName);
  bool DatabaseExists();

  // ---- the engine's side ----
  const std::string& Directory() const { return FDirectory; }
  TKorvDatabaseManager* Manager() const { return FManager; }
  TKorvSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool SharedHandle() const { return FSharedHandle; }
  // The references datasets hold through their session (OpenDatabase / CloseDatabase).
  int32_t RefCount() const { return FRefCount; }
  void AddReference() { ++FRefCount; }
  void ReleaseReference() {
    if (FRefCount > 0) --FRefCount;
  }
  // True while Close runs (datasets leaving then must not close it again).
  bool Closing() const { return FClosing; }
  // Sets ReadOnly on behalf of the manager.
  void ForceReadOnly() { FReadOnly = true; }

  void AddDataset(TKorvEngineDataset* dataset);
  void RemoveDataset(TKorvEngineDataset* dataset);
  int32_t DatasetCount() const { return int32_t(FDatasets.size()); }
  TKorvEngineDataset* Datasets(int32_t index) const { return FDatasets.at(size_t(index)); }

  // Its session is being destroyed: the database stays closed without a session until it
  // opens again.
  void SessionGone() { FSession = nullptr; }

  // Applies a Connected value held back while loading.
  void Loaded() override;

private:
  void AttachToSession(TKorvSession& session);
  void CheckClosed() const;
  void CheckDuplicateName(const std::string& value);
  void OpenContainer();
  void ConnectToManager();
  void DisconnectFromManager();
  bool EncryptedOnDisk() const;

  bool FStreamedConnected = false;         // Connected read while loading
  TDatabaseFileMode FDatabaseFileMode = dfmNormal;
  std::string FDatabaseFileName;
  std::string FDatabaseName;
  bool FInMemory = false;
  TSecureString FPassword;                  // wiped when replaced or released
  bool FReadOnly = false;
  bool FCreateMissingFile = true;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  std::string FSessionName;

  std::string FDirectory;                    // the directory of a directory database
  TKorvDatabaseManager* FManager = nullptr;  // attached manager; nullptr when closed
  TKorvSession* FSession = nullptr;          // the session it is registered with
  std::vector<TKorvEngineDataset*> FDatasets;  // datasets using it, in attaching order
  bool FTemporary = false;                   // made by a session for a dataset
  int32_t FRefCount = 0;                     // datasets holding it through the session
  bool FSharedHandle = false;                // the manager is borrowed (HandleShared)
  bool FClosing = false;                     // Close is running
};

// A database name that holds ':', '\' or '/' is the path of a directory.
bool kwIsDirectoryName(const std::string& databaseName);

}  // namespace ferrox
