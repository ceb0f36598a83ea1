// Tests of sessions: the engine's start and end, the default session, the session lock,
// the error codes 1072 to 1079, automatic names and owner checks, and the databases a
// session opens for datasets.

#include "engine/database/korv_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_session_list.h"
#include "engine/database/korv_session_manager.h"
#include "engine/database/kw_list.h"
#include "engine/database/testing/test_dataset.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

// A form or data module: a component that owns sessions and databases.
class TForm : public TComponent {
public:
  TForm() : TComponent(nullptr) {}
  // Components created with a form as owner are destroyed here, so the tests need no delete for
  // them.
  ~TForm() override { DestroyComponents(); }
};

// Gives the message of the KTblException that action raises. Other exception types pass through
// and fail the test, and the fixed text for the case without an exception makes an EXPECT_EQ fail
// readably.
template <typename F>
std::string MessageOf(F&& action) {
  try {
    action();
  } catch (const KTblException& e) {
    return e.what();
  }
  return "no KTblException";
}

// Each test gets a new fixture and so a newly started engine, whose list holds just the default
// session. Locals of a test body are destroyed before the engine ends.
class SessionTest : public ::testing::Test {
protected:
  TKorvEngine FEngine;
  TTempFolder FFolder;
};

// Uses TEST and not the fixture, because the fixture would already have an engine running.
TEST(EngineStartTest, EverythingAsksForARunningEngine) {
  EXPECT_EQ(MessageOf([] { kwSessions(); }),
            "KorvTable Engine is not initialized - Native error: 01077");
  EXPECT_EQ(MessageOf([] { kwPFSManager(); }),
            "KorvTable Engine is not initialized - Native error: 01077");
  EXPECT_THROW(TKorvSession(nullptr), KTblException);
  {
    TKorvEngine engine;
    EXPECT_THROW(TKorvEngine(), Exception);  // one engine at a time
    // The refused second engine must leave the running one intact: its default session is still
    // listed.
    EXPECT_EQ(kwSessions().Count(), 1);
  }
  EXPECT_THROW(kwDefaultSession(), KTblException);
  TKorvEngine again;  // the engine can start again after it ended
  EXPECT_EQ(kwDefaultSession().SessionName(), "Default");
}

TEST_F(SessionTest, TheDefaultSessionIsRegisteredFirstAndFoundByAnEmptyName) {
  TKorvSession& session = kwDefaultSession();
  EXPECT_TRUE(session.IsDefault());
  EXPECT_EQ(session.Owner(), nullptr);
  EXPECT_FALSE(session.Active());
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(kwSessions().FindSession(""), &session);
  EXPECT_EQ(kwSessions().FindSession("DEFAULT"), &session);
  EXPECT_EQ(kwSessions().FindSession("Other"), nullptr);
  // The process-wide session manager is not available while the default session is inactive, so
  // code 1077 comes back although the engine itself is running.
  EXPECT_EQ(MessageOf([] { kwProcessSessionManager(); }),
            "KorvTable Engine is not initialized - Native error: 01077");
}

TEST_F(SessionTest, LockNestsPerSessionAndStartsTheSession) {
  TKorvSession& defaultSession = kwDefaultSession();
  auto* other = new TKorvSession(nullptr);
  other->SetSessionName("Other");
  {
    // Locking an inactive session starts it, so neither session needs SetActive(true) here.
    TKorvSessionLock outer(*other);
    EXPECT_TRUE(other->Active());
    EXPECT_TRUE(defaultSession.Active());  // another session starts the default one first
    EXPECT_EQ(kwCurrentSessionManager(), other->SessionManager());
    EXPECT_NE(other->SessionManager(), &kwProcessSessionManager());
    {
      TKorvSessionLock inner(*other);
      EXPECT_EQ(other->LockCount(), 2);
      // A lock on a different session switches the current manager while the locks on the other
      // session stay counted.
      TKorvSessionLock third(defaultSession);
      EXPECT_EQ(kwCurrentSessionManager(), &kwProcessSessionManager());
    }
    // Leaving the block undid third (default 1 to 0) and inner (other 2 to 1); outer still holds
    // one lock.
    EXPECT_EQ(other->LockCount(), 1);
    EXPECT_EQ(defaultSession.LockCount(), 0);
  }
  EXPECT_EQ(other->LockCount(), 0);
  EXPECT_TRUE(kwSessions().SessionLock().TryEnter());  // released by every Unlock
  kwSessions().SessionLock().Leave();
  other->SetActive(false);
  // Once the other session has stopped, the current manager is the default session's again, not a
  // pointer to the stopped session's own.
  EXPECT_EQ(kwCurrentSessionManager(), defaultSession.SessionManager());
  delete other;
  EXPECT_EQ(kwSessions().Count(), 1);
}

TEST_F(SessionTest, StartingCallsOnStartupAndNeedsAName) {
  auto session = std::make_unique<TKorvSession>(nullptr);
  session->SetName("Sess1");
  int startups = 0;
  session->OnStartup = [&](TComponent* sender) {
    EXPECT_EQ(sender, session.get());
    ++startups;
  };
  EXPECT_EQ(MessageOf([&] { session->SetActive(true); }),
            "Sess1: Session name missing - Native error: 01076");
  EXPECT_FALSE(session->Active());
  // Lock starts an inactive session and therefore meets the same missing name as SetActive.
  EXPECT_EQ(MessageOf([&] { session->Lock(); }),
            "Sess1: Session name missing - Native error: 01076");
  EXPECT_EQ(session->LockCount(), 0);  // a failed Lock unlocks again
  session->SetSessionName("Main");
  session->SetActive(true);
  EXPECT_TRUE(session->Active());
  // OnStartup runs before the name is checked, so the two failed starts count as well: SetActive,
  // Lock and the last SetActive make 3.
  EXPECT_EQ(startups, 3);
}

TEST_F(SessionTest, SessionNameRulesRaiseTheirCodes) {
  auto session = std::make_unique<TKorvSession>(nullptr);
  session->SetName("Sess1");
  // Names are compared without regard to case, so "default" collides with "Default"; the message
  // repeats the spelling that was passed in.
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("default"); }),
            "Sess1: Duplicate session name 'default' - Native error: 01075");
  session->SetSessionName("Main");
  EXPECT_EQ(MessageOf([] { kwSessions().GetSession("Nowhere"); }),
            "Invalid session name 'Nowhere' - Native error: 01072");
  EXPECT_EQ(&kwSessions().GetSession("MAIN"), session.get());
  session->SetActive(true);
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("Other"); }),
            "Sess1: Cannot perform this operation on an active session - Native error: 01073");
  EXPECT_EQ(MessageOf([&] { session->SetAutoSessionName(true); }),
            "Sess1: Cannot perform this operation on an active session - Native error: 01073");
  // The session has to be stopped first, since an active one refuses the automatic name with 1073.
  session->SetActive(false);
  session->SetAutoSessionName(true);
  // An automatic name is the component name, an underscore and the number taken plus one: number 0
  // gives Sess1_1.
  EXPECT_EQ(session->SessionName(), "Sess1_1");
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("Other"); }),
            "Sess1: Cannot modify SessionName while AutoSessionName is enabled - Native error: "
            "01074");
}

TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
  // Each session has a form of its own, because an automatic name is refused when its owner holds
  // more than one session.
  TForm form1;
  TForm form2;
  TForm form3;
  auto* session1 = new TKorvSession(&form1);
  session1->SetName("Session1");
  session1->SetAutoSessionName(true);
  EXPECT_EQ(session1->SessionName(), "Session1_1");
  auto* session2 = new TKorvSession(&form2);
  session2->SetName("Session2");
  session2->SetAutoSessionName(true);
  // Number 0 is in use by the first session, so this one takes 1 and shows it as 2.
  EXPECT_EQ(session2->SessionName(), "Session2_2");

  session1->SetName("Renamed");  // a new component name renames the session
  EXPECT_EQ(session1->SessionName(), "Renamed_1");
  session1->SetAutoSessionName(false);  // number 0 is free again
  auto* session3 = new TKorvSession(&form3);
  session3->SetName("Session3");
  session3->SetAutoSessionName(true);
  // The freed number 0 is taken again although 1 is still in use; a plain running counter would
  // have given Session3_3 here.
  EXPECT_EQ(session3->SessionName(), "Session3_1");
}

TEST_F(SessionTest, TheOwnerChecksRaise1078And1079) {
  TForm form;
  auto* first = new TKorvSession(&form);
  first->SetName("Session1");
  auto* second = new TKorvSession(&form);
  second->SetName("Session2");
  const std::string strict =
      "Cannot enable AutoSessionName property with more than one session on a form or "
      "data-module - Native error: 01078";
  // It makes no difference which of the two sessions asks: the check looks at how many the owner
  // has.
  EXPECT_EQ(MessageOf([&] { first->SetAutoSessionName(true); }), "Session1: " + strict);
  EXPECT_EQ(MessageOf([&] { second->SetAutoSessionName(true); }), "Session2: " + strict);
  // The refusal comes before the property changes, so a failed call leaves it off.
  EXPECT_FALSE(first->AutoSessionName());
  // With one session left on the form the same call now succeeds, which sets up the opposite
  // check: adding a session beside an automatic one.
  delete second;
  first->SetAutoSessionName(true);
  EXPECT_EQ(MessageOf([&] { new TKorvSession(&form); }),
            "Cannot add a session to the form or data-module while session 'Session1' has "
            "AutoSessionName enabled - Native error: 01079");
  EXPECT_EQ(form.ComponentCount(), 1);  // the refused session is gone again
  // The default session and first make 2; the session whose constructor threw has left the list
  // too.
  EXPECT_EQ(kwSessions().Count(), 2);
}

TEST_F(SessionTest, AnAutomaticNameReachesTheOwnersDatabasesAndDatasets) {
  TForm form;
  // The database and the dataset exist before the session does, so the automatic name has to be
  // passed on to components already on the form.
  auto* database = new TKorvDatabase(&form);
  auto* dataset = new testing::TTestDataset(&form);
  auto* session = new TKorvSession(&form);
  session->SetName("Session1");
  session->SetAutoSessionName(true);
  EXPECT_EQ(database->SessionName(), "Session1_1");
  EXPECT_EQ(database->Session(), session);
  EXPECT_EQ(dataset->SessionName(), "Session1_1");
  auto* later = new TKorvDatabase(&form);  // made afterwards: joins the session at once
  EXPECT_EQ(later->Session(), session);
  EXPECT_EQ(later->SessionName(), "Session1_1");
}

TEST_F(SessionTest, ADatasetWithoutADatabaseComponentGetsATemporaryOne) {
  // Both passes use the same default session, so each must end with no database left for the
  // counts of the next to hold.
  for (bool keepConnections : {true, false}) {
    SCOPED_TRACE(keepConnections);
    TKorvSession& session = kwDefaultSession();
    session.SetKeepConnections(keepConnections);
    testing::TTestDataset dataset(nullptr);
    dataset.DatabaseName = FFolder.Path();
    dataset.Open();
    ASSERT_EQ(session.DatabaseCount(), 1);
    TKorvDatabase* temporary = session.Databases(0);
    EXPECT_TRUE(temporary->Temporary());
    EXPECT_EQ(temporary->Owner(), &session);
    EXPECT_EQ(temporary->KeepConnection(), keepConnections);
    // The one open dataset accounts for the single reference.
    EXPECT_EQ(temporary->RefCount(), 1);
    EXPECT_EQ(temporary->Directory(), FFolder.Path());
    dataset.CloseDataset();
    // Closing the last dataset drops the temporary database at once unless connections are kept;
    // then it stays open in the session until the session stops.
    EXPECT_EQ(session.DatabaseCount(), keepConnections ? 1 : 0);
    EXPECT_EQ(kwDatabaseManagers().size(), keepConnections ? 1u : 0u);
    session.SetActive(false);  // stopping destroys the temporary database
    EXPECT_EQ(session.DatabaseCount(), 0);
    EXPECT_TRUE(kwDatabaseManagers().empty());
  }
}

TEST_F(SessionTest, StoppingClosesDatabasesAndDestroysOnlyTemporaryOnes) {
  auto* session = new TKorvSession(nullptr);
  session->SetSessionName("Work");
  TKorvDatabase named(nullptr);
  named.SetSessionName("Work");
  named.SetDatabaseName(FFolder.Path());
  named.Open();
  testing::TTestDataset scratch(nullptr);
  scratch.SetSessionName("Work");
  scratch.DatabaseName = "Scratch";  // no component of that name: a temporary database
  scratch.Open();
  // The named component and the temporary database made for scratch.
  EXPECT_EQ(session->DatabaseCount(), 2);
  EXPECT_TRUE(scratch.Database()->Temporary());
  testing::TTestDataset onNamed(nullptr);
  onNamed.SetSessionName("Work");
  // This is the name given to the component above, so the dataset attaches to it and no third
  // database is made.
  onNamed.DatabaseName = FFolder.Path();
  onNamed.Open();
  EXPECT_EQ(onNamed.Database(), &named);
  session->SetActive(false);
  EXPECT_FALSE(named.Connected());
  EXPECT_FALSE(onNamed.IsActive());  // closed with its database
  EXPECT_FALSE(scratch.IsActive());
  // The component belongs to the test and stays registered, merely closed; of the two databases
  // just the temporary one goes.
  EXPECT_EQ(session->DatabaseCount(), 1);  // the temporary database is destroyed
  // The session goes before the database component, which lives on the stack until the test ends,
  // so the component must not keep a pointer to it.
  delete session;
  EXPECT_EQ(named.Session(), nullptr);  // detached; it opens again through the default
  // No session is called Work any more; an empty name selects the default session.
  named.SetSessionName("");
  named.Open();
  EXPECT_EQ(named.Session(), &kwDefaultSession());
}

// One database that cannot close does not keep the others open or the session active.
TEST_F(SessionTest, StoppingGoesOnPastADatabaseThatCannotClose) {
  auto* session = new TKorvSession(nullptr);
  session->SetSessionName("Work");
  // The second database needs a folder of its own that exists before it is opened.
  std::filesystem::create_directory(FFolder.File("second"));
  TKorvDatabase first(nullptr);
  first.SetSessionName("Work");
  first.SetDatabaseName(FFolder.Path());
  first.Open();
  TKorvDatabase second(nullptr);
  second.SetSessionName("Work");
  second.SetDatabaseName(FFolder.File("second"));
  second.Open();
  testing::TTestDataset failing(nullptr);
  failing.SetSessionName("Work");
  failing.DatabaseName = FFolder.File("second");
  failing.Open();
  // Set after opening, so the failure strikes when the session stops and closes the dataset.
  failing.FailClosing = true;
  try {
    session->SetActive(false);  // the last database is closed first, and fails
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // The error still reaches the caller, but after the rest of the stop has been carried out, as
    // the checks below show.
    EXPECT_STREQ(e.what(), "test dataset cannot close");
  }
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(first.Connected());
  EXPECT_FALSE(second.Connected());
  failing.FailClosing = false;
  // The refused close released nothing, so the dataset is still active. It is closed while its
  // session exists, before the last check that no database manager is left.
  failing.CloseDataset();
  delete session;
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

TEST_F(SessionTest, FindDatabasePrefersASharedDatabaseOfTheSameOwner) {
  TForm form;
  // Both databases match "orders" when case is ignored, and plain was made first, so the owner is
  // what must decide the first lookup.
  auto* plain = new TKorvDatabase(nullptr);
  plain->SetDatabaseName("Orders");
  auto* shared = new TKorvDatabase(&form);
  shared->SetHandleShared(true);
  plain->SetHandleShared(true);
  shared->SetDatabaseName("ORDERS");
  TKorvSession& session = kwDefaultSession();
  EXPECT_EQ(session.FindDatabase("orders", &form), shared);
  // Without an owner to match, the ownerless database is the one found.
  EXPECT_EQ(session.FindDatabase("orders", nullptr), plain);
  EXPECT_EQ(session.FindDatabase("none", &form), nullptr);
  // It has no owner to free it, unlike shared, which goes with the form.
  delete plain;
}

TEST(KwListTest, ClearReleasesEveryBlock) {
  TkwList list;
  uint8_t* block = list.AddBlock(16);
  // Writes the last byte of the 16, so a block that is too short can show up under a memory
  // checker.
  block[15] = 7;
  list.AddEmpty();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0)[15], 7);
  EXPECT_EQ(list.Items(1), nullptr);
  list.Delete(1);
  // The first Delete left one item, index 0, so index 1 is now just past the end.
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace ferrox
