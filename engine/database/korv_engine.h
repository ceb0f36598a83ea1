// The engine's start and end, and the process-wide objects they make: the session list
// with the default session "Default", the manager and data-manager locks, the registry of
// database managers and the plain-file-system manager.
//
// A program starts the engine by holding one TKorvEngine for as long as it uses sessions,
// databases or datasets: main() declares it first, and a test fixture holds one for each
// test. Destroying it ends the engine. Nothing is started by static initialisation.
#pragma once

#include <memory>
#include <vector>

#include "platform/system/critical_section.h"
#include "storage/files/pfs_manager.h"

namespace ferrox {

class TKorvDataManagerList;
class TKorvDatabaseManager;
class TKorvSession;
class TKorvSessionList;
class TKorvSessionManager;

// At most one engine runs at a time; a second TKorvEngine while one lives raises
// Exception. Every component of the engine (sessions, databases, datasets) must be gone
// or closed before the engine ends, except those it frees itself: the sessions (with the
// databases they own) and the database managers still registered.
class TKorvEngine {
public:
  TKorvEngine();
  ~TKorvEngine();
  TKorvEngine(const TKorvEngine&) = delete;
  TKorvEngine& operator=(const TKorvEngine&) = delete;
};

// The process-wide objects. Each raises KTblException 1077 ("KorvTable Engine is not
// initialized") when no engine runs.
TKorvSessionList& kwSessions();
TKorvSession& kwDefaultSession();
TCriticalSection& kwManagerLock();
TCriticalSection& kwDataManagerLock();
// The table engine objects of every database, guarded by kwDataManagerLock.
TKorvDataManagerList& kwDataManagers();
// The database managers, the first created first; guarded by kwManagerLock.
std::vector<TKorvDatabaseManager*>& kwDatabaseManagers();
TPFSManager& kwPFSManager();
// The form designer's design mode, which this system never enters: always false.
bool kwDesignMode();

// The default session's process-wide session manager: raises 1077 while it does not exist
// (before the default session first starts, or after it stopped).
TKorvSessionManager& kwProcessSessionManager();
// Made by the default session when it starts and freed when it stops.
TKorvSessionManager& kwCreateProcessSessionManager();
void kwFreeProcessSessionManager();
// The session manager of the session locked last, or nullptr.
TKorvSessionManager* kwCurrentSessionManager();
void kwSetCurrentSessionManager(TKorvSessionManager* manager);

}  // namespace ferrox
