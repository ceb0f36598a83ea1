// The test dataset: open and close through the session, as a table dataset connects.

#include "engine/database/testing/test_dataset.h"

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_session.h"
#include "engine/database/korv_session_list.h"
#include "platform/system/exception.h"

namespace ferrox::testing {

namespace {

// Drives the database layer as a table would, without table data. Open finds the session by name,
// falling back to the default one, then registers with the database and its manager; CloseDataset
// undoes this in reverse order under the same session lock.
TKorvSession& SessionOf(const std::string& name) {
  TKorvSession* session = kwSessions().FindSession(name);
  return session != nullptr ? *session : kwDefaultSession();
}

}  // namespace

TTestDataset::~TTestDataset() {
  // Cleared so that CloseDataset does not raise its test error inside a destructor.
  FailClosing = false;
  CloseDataset();
}

void TTestDataset::Open() {
  if (FActive) return;
  TKorvSession& session = SessionOf(FSessionName);
  TKorvSessionLock lock(session);
  FDatabase = session.OpenDatabase(DatabaseName, DatabaseFileName, Owner());
  FDatabase->AddDataset(this);
  FManager = FDatabase->Manager();
  FManager->ConnectDataset(this);
  FActive = true;
}

void TTestDataset::CloseDataset() {
  if (FailClosing) throw Exception("test dataset cannot close");
  if (!FActive || FClosing) return;
  if (OnClosing) OnClosing();
  // Stops a nested CloseDataset from releasing everything twice.
  FClosing = true;
  TKorvSession& session = SessionOf(FSessionName);
  TKorvSessionLock lock(session);
  // Kept in a local, because the member is cleared before the session is asked to close the
  // database, which may destroy a temporary one.
  TKorvDatabase* database = FDatabase;
  FManager->DisconnectDataset(this);
  database->RemoveDataset(this);
  FManager = nullptr;
  FDatabase = nullptr;
  FActive = false;
  FClosing = false;
  session.CloseDatabase(database);
}

void TTestDataset::DatabaseClosing() {
  if (FActive) {
    CloseDataset();
  } else if (FDatabase != nullptr) {
    FDatabase->RemoveDataset(this);
  }
}

}  // namespace ferrox::testing
