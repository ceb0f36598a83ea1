// Tests of database components on container files: creation on connect, passwords, one
// manager for several components of a file, in-memory containers, and the temporary
// databases that datasets naming a file get.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_session.h"
#include "engine/database/testing/test_dataset.h"
#include "platform/os/os_file.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"
#include "platform/os/testing/file_size_limit.h"

namespace ferrox {
namespace {

class ContainerDatabaseTest : public ::testing::Test {
protected:
  std::unique_ptr<TKorvDatabase> Database(const std::string& name, const std::string& file) {
    auto database = std::make_unique<TKorvDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    return database;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(ContainerDatabaseTest, ConnectingToAMissingFileCreatesAnEmptyContainer) {
  const std::string file = FFolder.File("new.kvd");
  auto database = Database("Main", file);
  EXPECT_FALSE(database->DatabaseExists());
  EXPECT_FALSE(database->Encrypted());  // no file yet
  database->Open();
  ASSERT_TRUE(database->Connected());
  EXPECT_TRUE(std::filesystem::exists(file));
  TKorvDatabaseManager* manager = database->Manager();
  EXPECT_TRUE(manager->IsContainer());
  EXPECT_EQ(manager->StoreMode(), fsmContainer);
  EXPECT_TRUE(database->DatabaseExists());
  TStringList tables;
  manager->GetTableNames(tables);
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(MessageOf([&] { database->CreateDatabase(); }),
            "CreateDatabase error. Database is connected.");

  TAbstractFile* data = manager->OpenFile("orders.dat", fsmDefault, false, false, true);
  data->WriteBuffer("records", 7);
  manager->CloseFile(data);
  manager->GetTableNames(tables);
  EXPECT_EQ(tables.Text(), "orders\r\n");
  database->Close();
  EXPECT_EQ(kwPFSManager().FindPFS(file, fsmContainer), nullptr);  // closed with the manager
}

// A reader that must not create the file refuses a missing one and leaves nothing behind;
// an existing file opens as before.
TEST_F(ContainerDatabaseTest, WithoutCreateMissingFileAMissingFileIsRefused) {
  const std::string file = FFolder.File("typo.kvd");
  auto database = Database("Main", file);
  database->SetCreateMissingFile(false);
  EXPECT_EQ(MessageOf([&] { database->Open(); }),
            "TKorvDatabase.Open - Database file \"" + file + "\" doesn't exist.");
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(std::filesystem::exists(file));

  Database("Maker", file)->CreateDatabase(file);
  database->Open();
  EXPECT_TRUE(database->Connected());
}

// A database file that could not be made is not left behind: the next connect makes it
// afresh instead of finding a damaged file.
TEST_F(ContainerDatabaseTest, AFileThatCouldNotBeMadeIsMadeAgainOnTheNextConnect) {
  const std::string file = FFolder.File("new.kvd");
  auto database = Database("Main", file);
  {
    testing::TFileSizeLimit limit(100);
    EXPECT_EQ(MessageOf([&] { database->Open(); }),
              "TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" + file + "\"");
  }
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(std::filesystem::exists(file));
  database->Open();
  EXPECT_TRUE(database->Connected());
}

TEST_F(ContainerDatabaseTest, AnEncryptedContainerNeedsItsPassword) {
  const std::string file = FFolder.File("secret.kvd");
  auto creator = Database("Creator", file);
  creator->SetPassword("s3cret");  // a container made with a password is encrypted
  creator->CreateDatabase();
  EXPECT_TRUE(creator->Encrypted());  // closed: read from the file's header
  creator.reset();

  const std::string refused = "TKorvDatabase.Open - Invalid password or corrupted database file.";
  for (const char* password : {"wrong", ""}) {
    SCOPED_TRACE(password);
    auto database = Database("Secret", file);
    database->SetPassword(password);
    EXPECT_EQ(MessageOf([&] { database->Open(); }), refused);
    EXPECT_FALSE(database->Connected());
    EXPECT_TRUE(kwDatabaseManagers().empty());
  }
  auto database = Database("Secret", file);
  database->SetPassword("s3cret");
  database->Open();
  EXPECT_TRUE(database->Connected());
  EXPECT_TRUE(database->Encrypted());
  EXPECT_EQ(database->Password(), "s3cret");

  // A file that is no container (empty, or foreign bytes) is reported the same way.
  for (const std::string& content : {std::string(), std::string(4096, 'x')}) {
    SCOPED_TRACE(content.size());
    const std::string foreign = FFolder.File("foreign.kvd");
    std::ofstream(foreign, std::ios::binary) << content;
    auto other = Database("Foreign", foreign);
    EXPECT_EQ(MessageOf([&] { other->Open(); }), refused);
    EXPECT_FALSE(other->Connected());
    EXPECT_EQ(std::filesystem::file_size(foreign), content.size());  // left as it was
  }
  EXPECT_EQ(kwDatabaseManagers().size(), 1u);
}

TEST_F(ContainerDatabaseTest, CreateDatabaseWithAFileNameTakesItAndLeavesTheComponentClosed) {
  TKorvDatabase database(nullptr);
  database.SetDatabaseName("Made");
  const std::string file = FFolder.File("made.kvd");
  database.CreateDatabase(file);
  EXPECT_EQ(database.DatabaseFileName(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(database.Connected());
  EXPECT_TRUE(database.DatabaseExists());
  EXPECT_TRUE(kwDatabaseManagers().empty());
  EXPECT_EQ(kwPFSManager().FindPFS(file, fsmContainer), nullptr);
}

// Re-creating a file another component is connected to would delete its tables.
TEST_F(ContainerDatabaseTest, CreateDatabaseIsRefusedWhileAnotherComponentUsesTheFile) {
  const std::string file = FFolder.File("db.kvd");
  auto connected = Database("Main", file);
  connected->Open();
  TKorvDatabaseManager* manager = connected->Manager();
  TAbstractFile* data = manager->OpenFile("orders.dat", fsmDefault, false, false, true);
  data->WriteBuffer("records", 7);
  manager->CloseFile(data);
  auto other = Database("Other", file);
  EXPECT_EQ(MessageOf([&] { other->CreateDatabase(); }),
            "TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" + file +
                "\" while another database component is connected to it.");
  EXPECT_FALSE(other->Connected());
  EXPECT_EQ(manager->DatabaseCount(), 1);
  TStringList tables;
  manager->GetTableNames(tables);
  EXPECT_EQ(tables.Text(), "orders\r\n");

  connected->Close();
  other->CreateDatabase();  // nobody uses it now: made afresh
  other->Open();
  other->Manager()->GetTableNames(tables);
  EXPECT_EQ(tables.Count(), 0);
}

TEST_F(ContainerDatabaseTest, ThePasswordOfAPlainContainerIsCleared) {
  Database("Maker", FFolder.File("plain.kvd"))->CreateDatabase();
  auto database = Database("Plain", FFolder.File("plain.kvd"));
  database->SetPassword("unused");  // an unencrypted container accepts any password
  database->Open();
  EXPECT_FALSE(database->Encrypted());
  EXPECT_EQ(database->Password(), "");
}

// A table kept in memory is loaded from the container and saved back into it; a save that
// fails half-way leaves the stored file as it was and no copy beside it.
TEST_F(ContainerDatabaseTest, MemoryFilesAreSavedIntoTheContainerWhole) {
  const std::string file = FFolder.File("db.kvd");
  auto database = Database("Main", file);
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();
  TAbstractFile* stored = manager->OpenFile("orders.dat", fsmDefault, false, false, true);
  stored->WriteBuffer("stored", 6);
  manager->CloseFile(stored);
  TAbstractFile* memory = manager->OpenFile("orders.dat", fsmMemory, false, false, false);
  EXPECT_EQ(memory->GetSize(), 6);
  const std::string records(300000, 'r');
  memory->SetPosition(0);
  memory->WriteBuffer(records.data(), int32_t(records.size()));
  {
    testing::TFileSizeLimit limit(std::filesystem::file_size(file) + 100000);
    EXPECT_THROW(manager->SaveFileToStore("orders.dat"), Exception);
  }
  auto storedText = [&] {
    TAbstractFile* again = manager->OpenFile("orders.dat", fsmDefault, true, false, false);
    std::string text(size_t(again->GetSize()), '\0');
    again->ReadBuffer(text.data(), int32_t(text.size()));
    manager->CloseFile(again);
    return text;
  };
  EXPECT_EQ(storedText(), "stored");
  TStringList names;
  manager->GetFileSystem(fsmDefault)->GetFileList("", names);
  EXPECT_EQ(names.Text(), "orders\r\n");
  manager->SaveFileToStore("orders.dat");
  EXPECT_TRUE(storedText() == records);
}

TEST_F(ContainerDatabaseTest, ComponentsOfOneFileShareOneManagerAndItsReadOnlyState) {
  const std::string file = FFolder.File("shared.kvd");
  auto first = Database("First", file);
  first->SetReadOnly(true);
  first->Open();
  auto second = Database("Second", file);
  second->Open();
  EXPECT_EQ(second->Manager(), first->Manager());
  EXPECT_EQ(first->Manager()->DatabaseCount(), 2);
  EXPECT_TRUE(second->ReadOnly());
  EXPECT_EQ(kwDatabaseManagers().size(), 1u);
  first->Close();
  EXPECT_EQ(kwDatabaseManagers().size(), 1u);
  second->Close();
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

// Paths on this system tell letter case apart: a database of db.kvd must neither share the
// manager of DB.kvd nor re-create that file, and the same holds for folders and for the
// temporary databases of datasets that name only a file.
TEST_F(ContainerDatabaseTest, PathsThatDifferInCaseAreDifferentDatabases) {
  auto upper = Database("Upper", FFolder.File("DB.kvd"));
  upper->Open();
  upper->Manager()->CloseFile(upper->Manager()->OpenFile("orders.dat", fsmDefault, false, false, true));
  auto lower = Database("Lower", FFolder.File("db.kvd"));
  lower->Open();
  EXPECT_NE(lower->Manager(), upper->Manager());
  EXPECT_TRUE(std::filesystem::exists(FFolder.File("db.kvd")));
  TStringList tables;
  upper->Manager()->GetTableNames(tables);
  EXPECT_EQ(tables.Text(), "orders\r\n");
  lower->Manager()->GetTableNames(tables);
  EXPECT_EQ(tables.Count(), 0);

  std::filesystem::create_directory(FFolder.File("Dir"));
  std::filesystem::create_directory(FFolder.File("dir"));
  TKorvDatabase upperDir(nullptr);
  upperDir.SetDatabaseName(FFolder.File("Dir"));
  upperDir.Open();
  TKorvSession other(nullptr);  // one session would take the two names for one
  other.SetSessionName("Other");
  TKorvDatabase lowerDir(nullptr);
  lowerDir.SetSessionName("Other");
  lowerDir.SetDatabaseName(FFolder.File("dir"));
  lowerDir.Open();
  EXPECT_NE(lowerDir.Manager(), upperDir.Manager());
  EXPECT_EQ(lowerDir.Manager()->Path(), FFolder.File("dir"));

  testing::TTestDataset first(nullptr);
  first.DatabaseFileName = FFolder.File("T.kvd");
  first.Open();
  testing::TTestDataset second(nullptr);
  second.DatabaseFileName = FFolder.File("t.kvd");
  second.Open();
  EXPECT_NE(second.Database(), first.Database());
  EXPECT_EQ(second.Manager()->Path(), FFolder.File("t.kvd"));
}

TEST_F(ContainerDatabaseTest, AnotherInMemoryValueOnTheSameFileIsRefused) {
  const std::string file = FFolder.File("mixed.kvd");
  auto onDisk = Database("OnDisk", file);
  onDisk->Open();
  auto inMemory = Database("InMemory", file);
  inMemory->SetInMemory(true);
  EXPECT_EQ(MessageOf([&] { inMemory->Open(); }),
            "TKorvDatabaseManager.ConnectDatabase - database is already open with other "
            "in-memory mode value.");
  EXPECT_FALSE(inMemory->Connected());
  EXPECT_EQ(onDisk->Manager()->DatabaseCount(), 1);
}

TEST_F(ContainerDatabaseTest, AnInMemoryContainerLivesInTheRegistryOnly) {
  const std::string file = FFolder.File("memory.kvd");
  auto database = Database("Memory", file);
  database->SetInMemory(true);
  EXPECT_FALSE(database->DatabaseExists());
  database->Open();
  ASSERT_TRUE(database->Connected());
  EXPECT_TRUE(database->DatabaseExists());
  TKorvDatabaseManager* manager = database->Manager();
  EXPECT_TRUE(manager->InMemory());
  // Memory asked of an in-memory container is the container itself.
  TAbstractFile* data = manager->OpenFile("t.dat", fsmMemory, false, false, true);
  data->WriteBuffer("in memory", 9);
  manager->CloseFile(data);
  EXPECT_TRUE(manager->FileExists("t.dat", fsmDefault));
  database->Close();

  auto again = Database("Again", file);  // still registered: the same content
  again->SetInMemory(true);
  EXPECT_TRUE(again->DatabaseExists());
  again->Open();
  EXPECT_TRUE(again->Manager()->FileExists("t.dat", fsmDefault));
}

TEST_F(ContainerDatabaseTest, AReadOnlyFileMakesTheDatabaseReadOnly) {
  const std::string file = FFolder.File("held.kvd");
  Database("Maker", file)->CreateDatabase();
  TOSFile holder =
      TOSFile::Open(file, TFileAccess::ReadWrite, TFileShare::DenyWrite, TFileCreation::OpenExisting);
  auto database = Database("Reader", file);
  database->Open();
  EXPECT_TRUE(database->ReadOnly());
  EXPECT_TRUE(database->Manager()->ReadOnly());
}

TEST_F(ContainerDatabaseTest, DatasetsNamingOnlyAFileGetOneTemporaryDatabasePerFile) {
  TKorvSession& session = kwDefaultSession();
  session.SetKeepConnections(false);
  testing::TTestDataset first(nullptr);
  first.DatabaseFileName = FFolder.File("a.kvd");
  first.Open();
  testing::TTestDataset second(nullptr);
  second.DatabaseFileName = FFolder.File("b.kvd");
  second.Open();
  testing::TTestDataset third(nullptr);
  third.DatabaseFileName = FFolder.File("a.kvd");
  third.Open();
  EXPECT_NE(first.Database(), second.Database());
  EXPECT_EQ(third.Database(), first.Database());
  EXPECT_EQ(first.Database()->RefCount(), 2);
  EXPECT_EQ(session.DatabaseCount(), 2);

  // With KeepConnections off the temporary database goes with its last dataset.
  first.CloseDataset();
  EXPECT_EQ(session.DatabaseCount(), 2);
  third.CloseDataset();
  EXPECT_EQ(session.DatabaseCount(), 1);
  second.CloseDataset();
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

}  // namespace
}  // namespace ferrox
