// Sessions: the session lock, starting and stopping, automatic names and owner checks,
// and the opening and releasing of databases for datasets.

#include "engine/database/korv_session.h"

#include <algorithm>

#include "engine/database/first_failure.h"
#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_engine_dataset.h"
#include "engine/database/korv_session_list.h"
#include "engine/database/korv_session_manager.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/system/format.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

TKorvSession::TKorvSession(TComponent* owner) : TComponent(owner) {
  CheckOwner(false);
  kwSessions().AddSession(this);
}

TKorvSession::~TKorvSession() {
  Destroying();
  try {
    Stop();
  } catch (const std::exception&) {
    // A database that fails to close has nobody left to report to; the session ends.
  }
  DestroyComponents();
  for (TKorvDatabase* database : FDatabases) database->SessionGone();
  FDatabases.clear();
  if (FAutoNumber >= 0) kwSessions().ReleaseAutoNumber(FAutoNumber);
  kwSessions().RemoveSession(this);
}

// ---- properties ----

void TKorvSession::SetActive(bool value) {
  if (InState(csLoading)) {
    FStreamedActive = value;
  } else if (value) {
    Start();
  } else {
    Stop();
  }
}

void TKorvSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  if (!value) {
    kwSessions().ReleaseAutoNumber(FAutoNumber);
    FAutoNumber = -1;
    FAutoSessionName = false;
    return;
  }
  if (Active()) throw KTblException(kwErrSessionActive, this);
  CheckOwner(true);
  FAutoNumber = kwSessions().TakeAutoNumber();
  FAutoSessionName = true;
  try {
    UpdateAutoName();
  } catch (...) {
    kwSessions().ReleaseAutoNumber(FAutoNumber);
    FAutoNumber = -1;
    FAutoSessionName = false;
    throw;
  }
}

void TKorvSession::SetSessionName(const std::string& value) {
  if (FAutoSessionName && !FUpdatingName) throw KTblException(kwErrAutoSessionNameSet, this);
  if (Active()) throw KTblException(kwErrSessionActive, this);
  if (!value.empty()) {
    TKorvSession* other = kwSessions().FindSession(value);
    if (other != nullptr && other != this) {
      throw KTblException(kwErrDuplicateSessionName, this, {value});
    }
  }
  FSessionName = value;
}

void TKorvSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (FAutoSessionName) UpdateAutoName();
}

void TKorvSession::Loaded() {
  TComponent::Loaded();
  if (FAutoSessionName) PassNameToOwnerComponents();
  if (FStreamedActive) SetActive(true);
}

// ---- owner check and automatic names ----

// Under the strict rule (switching AutoSessionName on) no other session may share the
// owner; otherwise no other session of the owner may have AutoSessionName set.
void TKorvSession::CheckOwner(bool strict) const {
  if (Owner() == nullptr) return;
  for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TKorvSession*>(Owner()->Components(i));
    if (other == nullptr || other == this) continue;
    if (strict) throw KTblException(kwErrAutoSessionNameOwner, this);
    if (other->AutoSessionName()) {
      throw KTblException(kwErrSessionAddedToAutoOwner, this, {other->Name()});
    }
  }
}

void TKorvSession::UpdateAutoName() {
  FUpdatingName = true;
  try {
    SetSessionName(Format("%s_%d", Name(), FAutoNumber + 1));
  } catch (...) {
    FUpdatingName = false;
    throw;
  }
  FUpdatingName = false;
  PassNameToOwnerComponents();
}

void TKorvSession::PassNameToOwnerComponents() {
  if (Owner() == nullptr) return;
  for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
    TComponent* component = Owner()->Components(i);
    if (auto* dataset = dynamic_cast<TKorvEngineDataset*>(component)) {
      if (!SameText(dataset->SessionName(), FSessionName)) dataset->SetSessionName(FSessionName);
    } else if (auto* database = dynamic_cast<TKorvDatabase*>(component)) {
      if (!SameText(database->SessionName(), FSessionName)) {
        database->SetSessionName(FSessionName);
      }
    }
  }
}

TKorvSession* kwAutoSessionOf(TComponent* owner) {
  if (owner == nullptr) return nullptr;
  if (auto* session = dynamic_cast<TKorvSession*>(owner)) return session;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKorvSession*>(owner->Components(i));
    if (session != nullptr && session->AutoSessionName()) return session;
  }
  return nullptr;
}

// ---- the session lock ----

// Every Lock enters the process-wide lock, nested ones too: a thread that finds the count
// above 0 may not hold the lock itself, and must wait for the thread that does. The count
// is only touched while the lock is held.
void TKorvSession::Lock() {
  kwSessions().SessionLock().Enter();
  if (++FLockCount > 1) return;
  try {
    MakeCurrent();
  } catch (...) {
    Unlock();
    throw;
  }
}

void TKorvSession::Unlock() {
  if (FLockCount <= 0) return;
  --FLockCount;
  kwSessions().SessionLock().Leave();
}

void TKorvSession::MakeCurrent() {
  if (FSessionManager != nullptr) {
    kwSetCurrentSessionManager(FSessionManager);
  } else {
    Start();
  }
}

// ---- starting and stopping ----

void TKorvSession::Start() {
  TCriticalSectionGuard guard(kwSessions().SessionLock());
  if (Active()) return;
  if (OnStartup) OnStartup(this);
  if (FSessionName.empty()) throw KTblException(kwErrSessionNameMissing, this);
  if (FIsDefault) {
    FSessionManager = &kwCreateProcessSessionManager();
  } else {
    kwDefaultSession().SetActive(true);
    FOwnManager = std::make_unique<TKorvSessionManager>();
    FSessionManager = FOwnManager.get();
  }
  kwSetCurrentSessionManager(FSessionManager);
}

// A database that fails to close does not keep the others open: the session stops in any
// case and raises the first failure at the end.
void TKorvSession::Stop() {
  TCriticalSectionGuard guard(kwSessions().SessionLock());
  if (!Active()) return;
  kwSetCurrentSessionManager(FSessionManager);
  TFirstFailure failure;
  const std::vector<TKorvDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->Temporary()) {
      delete *it;
    } else {
      failure.Run([&] { (*it)->Close(); });
    }
  }
  FSessionManager = nullptr;
  if (FIsDefault) {
    kwFreeProcessSessionManager();
  } else {
    FOwnManager.reset();
    TKorvSession& defaultSession = kwDefaultSession();
    kwSetCurrentSessionManager(defaultSession.SessionManager());
  }
  failure.Rethrow();
}

// ---- databases ----

TKorvDatabase* TKorvSession::OpenDatabase(const std::string& databaseName,
                                          const std::string& databaseFileName,
                                          TComponent* owner) {
  TKorvSessionLock lock(*this);
  TKorvDatabase* database = FindDatabaseForOpen(databaseName, databaseFileName, owner);
  std::unique_ptr<TKorvDatabase> created;
  if (database == nullptr) {
    created = std::make_unique<TKorvDatabase>(this);
    created->SetTemporary(true);
    created->SetDatabaseName(databaseName);
    created->SetDatabaseFileName(databaseFileName);
    created->SetKeepConnection(FKeepConnections);
    database = created.get();
  }
  database->Open();
  created.release();
  database->AddReference();
  return database;
}

// A database without a name is told apart by its file (letter case counts, as in file
// names): two datasets that name different files and no database must not share one
// temporary database.
TKorvDatabase* TKorvSession::FindDatabaseForOpen(const std::string& databaseName,
                                                 const std::string& databaseFileName,
                                                 TComponent* owner) const {
  if (!databaseName.empty()) return FindDatabase(databaseName, owner);
  for (TKorvDatabase* database : FDatabases) {
    if (database->DatabaseName().empty() &&
        database->DatabaseFileName() == databaseFileName) {
      return database;
    }
  }
  return nullptr;
}

void TKorvSession::CloseDatabase(TKorvDatabase* database) {
  if (database == nullptr) return;
  TKorvSessionLock lock(*this);
  database->ReleaseReference();
  if (database->RefCount() > 0 || database->KeepConnection() || database->Closing() ||
      database->InState(csDestroying)) {
    return;
  }
  if (database->Temporary()) {
    delete database;
  } else {
    database->Close();
  }
}

TKorvDatabase* TKorvSession::FindDatabase(const std::string& name,
                                          const TComponent* owner) const {
  if (owner != nullptr) {
    for (TKorvDatabase* database : FDatabases) {
      if (database->Owner() == owner && database->HandleShared() &&
          SameText(database->DatabaseName(), name)) {
        return database;
      }
    }
  }
  for (TKorvDatabase* database : FDatabases) {
    if (SameText(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TKorvDatabaseManager* TKorvSession::FindSharedManager(const std::string& name) const {
  for (TKorvDatabase* database : FDatabases) {
    if (database->Connected() && database->HandleShared() &&
        SameText(database->DatabaseName(), name)) {
      return database->Manager();
    }
  }
  return nullptr;
}

void TKorvSession::AddDatabase(TKorvDatabase* database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), database) == FDatabases.end()) {
    FDatabases.push_back(database);
  }
}

void TKorvSession::RemoveDatabase(TKorvDatabase* database) {
  const auto found = std::find(FDatabases.begin(), FDatabases.end(), database);
  if (found != FDatabases.end()) FDatabases.erase(found);
}

}  // namespace ferrox
