// The engine's process-wide state, made in one order at start and freed at the end: the
// session list goes first because stopping the sessions closes databases, which still
// need the locks, the manager registry and the plain-file-system manager.

#include "engine/database/korv_engine.h"

#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_session.h"
#include "engine/database/korv_session_list.h"
#include "engine/database/korv_session_manager.h"
#include "engine/tables/korv_data_manager_list.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/system/exception.h"

namespace ferrox {

namespace {

// Holds the engine's shared objects behind one pointer, gEngine, which the TKorvEngine constructor
// sets and its destructor clears. Most accessors go through Engine() and then Required(), so a
// missing engine and a missing member raise the same error. The two session-manager slots are
// filled later, when sessions start and call back into these functions.
struct TKorvEngineState {
  std::unique_ptr<TKorvSessionList> Sessions;
  TKorvSession* DefaultSession = nullptr;  // owned by the session list
  std::unique_ptr<TCriticalSection> ManagerLock;
  std::unique_ptr<TCriticalSection> DataManagerLock;
  std::unique_ptr<TKorvDataManagerList> DataManagers;  // guarded by DataManagerLock
  bool DesignMode = false;
  std::unique_ptr<std::vector<TKorvDatabaseManager*>> DatabaseManagers;
  std::unique_ptr<TPFSManager> PFSManager;
  std::unique_ptr<TKorvSessionManager> ProcessSessionManager;
  TKorvSessionManager* CurrentSessionManager = nullptr;
};

// Null means that no engine runs; while set, it owns the state, which the TKorvEngine destructor
// deletes.
TKorvEngineState* gEngine = nullptr;

TKorvEngineState& Engine() {
  if (gEngine == nullptr) throw KTblException(kwErrEngineNotInitialized, nullptr);
  return *gEngine;
}

template <typename T>
T& Required(const std::unique_ptr<T>& object) {
  if (object == nullptr) throw KTblException(kwErrEngineNotInitialized, nullptr);
  return *object;
}

// The loop never pops: it ends only because each manager's destructor takes itself out of the
// vector, so the vector must outlive this call. The last manager registered goes first.
void FreeDatabaseManagers(TKorvEngineState& state) {
  while (!state.DatabaseManagers->empty()) delete state.DatabaseManagers->back();
}

}  // namespace

TKorvEngine::TKorvEngine() {
  if (gEngine != nullptr) throw Exception("TKorvEngine - the engine is already started.");
  auto state = std::make_unique<TKorvEngineState>();
  // Published before the members exist, because the TKorvSession constructor below already calls
  // kwSessions().
  gEngine = state.get();
  try {
    state->Sessions = std::make_unique<TKorvSessionList>();
    // The session adds itself to the list made one line above, which then owns it.
    state->DefaultSession = new TKorvSession(nullptr);
    state->DefaultSession->SetSessionName("Default");
    state->ManagerLock = std::make_unique<TCriticalSection>();
    state->DataManagerLock = std::make_unique<TCriticalSection>();
    // The list works with the lock made just before it, so the destructor frees the list first and
    // the lock later.
    state->DataManagers = std::make_unique<TKorvDataManagerList>(*state->DataManagerLock);
    state->DesignMode = false;
    state->DatabaseManagers = std::make_unique<std::vector<TKorvDatabaseManager*>>();
    state->PFSManager = std::make_unique<TPFSManager>();
  } catch (...) {
    gEngine = nullptr;
    throw;
  }
  state.release();
}

TKorvEngine::~TKorvEngine() {
  TKorvEngineState& state = *gEngine;
  // Stopping a session calls back into kwSessions() and kwDefaultSession(), so gEngine and both
  // members must still be set here.
  state.Sessions->CloseAll();
  state.Sessions.reset();
  state.DefaultSession = nullptr;
  state.DataManagers.reset();  // the table engine objects use the database managers' stores
  FreeDatabaseManagers(state);
  state.ManagerLock.reset();
  state.DataManagerLock.reset();
  state.DatabaseManagers.reset();
  state.PFSManager.reset();
  gEngine = nullptr;
  delete &state;
}

TKorvSessionList& kwSessions() { return Required(Engine().Sessions); }

TKorvSession& kwDefaultSession() {
  TKorvSession* session = Engine().DefaultSession;
  if (session == nullptr) throw KTblException(kwErrEngineNotInitialized, nullptr);
  return *session;
}

TCriticalSection& kwManagerLock() { return Required(Engine().ManagerLock); }
TCriticalSection& kwDataManagerLock() { return Required(Engine().DataManagerLock); }
TKorvDataManagerList& kwDataManagers() { return Required(Engine().DataManagers); }

std::vector<TKorvDatabaseManager*>& kwDatabaseManagers() {
  return Required(Engine().DatabaseManagers);
}

TPFSManager& kwPFSManager() { return Required(Engine().PFSManager); }

// Answers false without an engine instead of raising, unlike the accessors above.
bool kwDesignMode() { return gEngine != nullptr && gEngine->DesignMode; }

TKorvSessionManager& kwProcessSessionManager() { return Required(Engine().ProcessSessionManager); }

TKorvSessionManager& kwCreateProcessSessionManager() {
  TKorvEngineState& state = Engine();
  // A repeated call returns the existing manager, so pointers to it stay valid.
  if (state.ProcessSessionManager == nullptr) {
    state.ProcessSessionManager = std::make_unique<TKorvSessionManager>();
  }
  return *state.ProcessSessionManager;
}

void kwFreeProcessSessionManager() {
  TKorvEngineState& state = Engine();
  // Clears the current pointer before the manager goes, so it can't dangle; another session's
  // manager stays current.
  if (state.CurrentSessionManager == state.ProcessSessionManager.get()) {
    state.CurrentSessionManager = nullptr;
  }
  state.ProcessSessionManager.reset();
}

TKorvSessionManager* kwCurrentSessionManager() {
  return gEngine == nullptr ? nullptr : gEngine->CurrentSessionManager;
}

// Stores the pointer without owning it. Sessions call this under the session lock when they are
// locked, started or stopped.
void kwSetCurrentSessionManager(TKorvSessionManager* manager) {
  Engine().CurrentSessionManager = manager;
}

}  // namespace ferrox
