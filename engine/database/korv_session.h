// TKorvSession: a named group of database components, the opener of databases on behalf
// of datasets (making temporary database components when no named one exists), and the
// holder of the engine's main lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/component.h"

namespace ferrox {

class TKorvDatabase;
class TKorvDatabaseManager;
class TKorvSessionManager;

using TNotifyEvent = std::function<void(TComponent* sender)>;
using TKTblPasswordEvent = std::function<void(TComponent* sender, bool& continueAsking)>;

// A session registers itself in the session list (kwSessions()) when created and leaves it
// when destroyed, so the engine must run for its whole life. It owns the temporary
// databases it makes; other databases register with it and are only closed by it. Every
// dataset, table and database operation runs between Lock and Unlock (TKorvSessionLock).
class TKorvSession : public TComponent {
public:
  // Raises 1079 when another session of the same owner has AutoSessionName set.
  explicit TKorvSession(TComponent* owner);
  ~TKorvSession() override;

  bool Active() const { return FSessionManager != nullptr; }
  // True starts the session, False stops it (closing its databases and destroying its
  // temporary ones). While loading the value is held until Loaded.
  void SetActive(bool value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  TKTblPasswordEvent OnPassword;  // declared; not raised by this system
  TNotifyEvent OnStartup;         // called when the session starts

  // The session lock: re-entrant through a count kept per session. Each Lock enters the
  // process-wide session lock (so another thread waits, also on this session) and the
  // outermost makes this session current (starting it).
  void Lock();
  void Unlock();
  int32_t LockCount() const { return FLockCount; }

  // A connected database component named databaseName (made temporary when the session has
  // none); each call is balanced by CloseDatabase.
  TKorvDatabase* OpenDatabase(const std::string& databaseName,
                              const std::string& databaseFileName, TComponent* owner);
  void CloseDatabase(TKorvDatabase* database);
  TKorvDatabase* FindDatabase(const std::string& name, const TComponent* owner) const;
  TKorvDatabaseManager* FindSharedManager(const std::string& name) const;

  void AddDatabase(TKorvDatabase* database);
  void RemoveDatabase(TKorvDatabase* database);
  int32_t DatabaseCount() const { return int32_t(FDatabases.size()); }
  TKorvDatabase* Databases(int32_t index) const { return FDatabases.at(size_t(index)); }

  bool IsDefault() const { return FIsDefault; }
  void SetIsDefault(bool value) { FIsDefault = value; }  // by the session list
  TKorvSessionManager* SessionManager() const { return FSessionManager; }

  // Renames the session while AutoSessionName is set.
  void SetName(const std::string& name) override;
  void Loaded() override;

private:
  void CheckOwner(bool strict) const;
  void Start();
  void Stop();
  void MakeCurrent();
  void UpdateAutoName();
  void PassNameToOwnerComponents();
  TKorvDatabase* FindDatabaseForOpen(const std::string& databaseName,
                                     const std::string& databaseFileName,
                                     TComponent* owner) const;

  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  std::string FSessionName;
  std::vector<TKorvDatabase*> FDatabases;               // in the order added; not owned
  TKorvSessionManager* FSessionManager = nullptr;       // nullptr while inactive
  std::unique_ptr<TKorvSessionManager> FOwnManager;     // a non-default session's manager
  bool FIsDefault = false;                              // the first session registered
  int32_t FLockCount = 0;                               // nesting depth of Lock
  int32_t FAutoNumber = -1;                             // taken automatic number, or -1
  bool FUpdatingName = false;                           // set while renaming itself
  bool FStreamedActive = false;                         // Active read while loading
};

// Holds a session's lock from construction to destruction.
class TKorvSessionLock {
public:
  explicit TKorvSessionLock(TKorvSession& session) : FSession(session) { FSession.Lock(); }
  ~TKorvSessionLock() { FSession.Unlock(); }
  TKorvSessionLock(const TKorvSessionLock&) = delete;
  TKorvSessionLock& operator=(const TKorvSessionLock&) = delete;

private:
  TKorvSession& FSession;
};

// The session that a component newly made by owner joins: the owner itself when it is a
// session, else the owner's session with AutoSessionName set, else nullptr.
TKorvSession* kwAutoSessionOf(TComponent* owner);

}  // namespace ferrox
