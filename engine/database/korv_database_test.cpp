// Tests of the database component and the database manager on directories and in memory:
// connecting, the rules for names and settings, shared handles, datasets attached to a
// manager, and the file access of the table engine.

#include "engine/database/korv_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_session.h"
#include "engine/database/testing/test_dataset.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"
#include "platform/os/testing/file_size_limit.h"

namespace ferrox {
namespace {

std::string ReadAll(TAbstractFile& file) {
  std::string text(size_t(file.GetSize()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(text.data(), int32_t(text.size()));
  return text;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DatabaseTest : public ::testing::Test {
protected:
  // A directory database named by its path, owned by the test.
  std::unique_ptr<TKorvDatabase> DirectoryDatabase(const std::string& name = "Db") {
    auto database = std::make_unique<TKorvDatabase>(nullptr);
    database->SetName(name);
    database->SetDatabaseName(FFolder.Path());
    return database;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(DatabaseTest, ADirectoryDatabaseListsItsTables) {
  std::ofstream(FFolder.File("orders.dat")) << "x";
  std::ofstream(FFolder.File("orders.idx")) << "x";
  std::ofstream(FFolder.File("items.dat")) << "x";
  auto database = DirectoryDatabase();
  EXPECT_EQ(database->Directory(), FFolder.Path());
  EXPECT_TRUE(database->DatabaseExists());
  database->SetConnected(true);
  ASSERT_TRUE(database->Connected());
  TKorvDatabaseManager* manager = database->Manager();
  EXPECT_EQ(manager->Path(), FFolder.Path());
  EXPECT_FALSE(manager->IsContainer());
  EXPECT_EQ(manager->StoreMode(), fsmDisk);
  EXPECT_EQ(kwDatabaseManagers().size(), 1u);
  TStringList tables;
  manager->GetTableNames(tables);
  tables.Sort();
  EXPECT_EQ(tables.Text(), "items\r\norders\r\n");
  EXPECT_FALSE(database->Encrypted());
  // A table name that would lead out of the directory is refused before it is a path.
  EXPECT_THROW(manager->OpenFile("../escape.dat", fsmDefault, false, false, true), Exception);
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("../escape.dat")));
  database->Close();
  EXPECT_FALSE(database->Connected());
  EXPECT_TRUE(kwDatabaseManagers().empty());  // the last database took the manager along
}

TEST_F(DatabaseTest, WhatMakesADatabaseNameADirectory) {
  EXPECT_TRUE(kwIsDirectoryName("C:\\Data"));
  EXPECT_TRUE(kwIsDirectoryName("/srv/data"));
  EXPECT_TRUE(kwIsDirectoryName("data/sub"));
  EXPECT_FALSE(kwIsDirectoryName("Orders"));
  TKorvDatabase database(nullptr);
  database.SetDatabaseName("Orders");
  EXPECT_EQ(database.Directory(), "");
  database.SetDatabaseName(FFolder.File("missing"));
  EXPECT_FALSE(database.DatabaseExists());
  EXPECT_EQ(MessageOf([&] { database.Open(); }),
            "TKorvDatabase.Open - Directory \"" + FFolder.File("missing") + "\" doesn't exist.");
  EXPECT_FALSE(database.Connected());
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

TEST_F(DatabaseTest, NamesAndSettingsRaiseTheirCodes) {
  TKorvDatabase database(nullptr);
  database.SetName("Kdb");
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Kdb: Database name missing - Native error: 01081");
  database.SetSessionName("Elsewhere");  // no such session yet: checked when opening
  database.SetDatabaseName(FFolder.Path());
  EXPECT_EQ(MessageOf([&] { database.Open(); }),
            "Invalid session name 'Elsewhere' - Native error: 01072");
  database.SetSessionName("");
  database.Open();
  const std::string open = "Kdb: Cannot perform this operation on an open database - Native error: 01080";
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("Other"); }), open);
  EXPECT_EQ(MessageOf([&] { database.SetInMemory(true); }), open);
  EXPECT_EQ(MessageOf([&] { database.SetSessionName("Default2"); }), open);
  database.SetDatabaseName(FFolder.Path());  // the same value changes nothing
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(MessageOf([&] { database.CreateDatabase(); }), "DatabaseFileName property is blank.");
}

TEST_F(DatabaseTest, DuplicateDatabaseNamesInASession) {
  auto first = DirectoryDatabase("First");
  TKorvDatabase second(nullptr);
  second.SetName("Second");
  EXPECT_EQ(MessageOf([&] { second.SetDatabaseName(FFolder.Path()); }),
            "Second: Duplicate database name '" + FFolder.Path() + "' - Native error: 01082");
  first->SetHandleShared(true);
  second.SetHandleShared(true);
  second.SetDatabaseName(FFolder.Path());  // both share handles: allowed

  // A temporary database that no dataset holds gives way to a new component of its name.
  TKorvSession& session = kwDefaultSession();
  TKorvDatabase* temporary = session.OpenDatabase("Scratch", "", nullptr);
  EXPECT_TRUE(temporary->Temporary());
  TKorvDatabase third(nullptr);
  EXPECT_THROW(third.SetDatabaseName("Scratch"), KTblException);  // still held
  session.CloseDatabase(temporary);
  third.SetDatabaseName("scratch");
  EXPECT_EQ(session.FindDatabase("Scratch", nullptr), &third);
}

TEST_F(DatabaseTest, AHandleSharedDatabaseBorrowsTheManagerAndKeepsItAlive) {
  auto lender = DirectoryDatabase("Lender");
  lender->SetHandleShared(true);
  lender->Open();
  TKorvDatabase borrower(nullptr);
  borrower.SetHandleShared(true);
  borrower.SetDatabaseName(FFolder.Path());
  borrower.Open();
  EXPECT_TRUE(borrower.SharedHandle());
  EXPECT_EQ(borrower.Manager(), lender->Manager());
  EXPECT_EQ(lender->Manager()->DatabaseCount(), 1);  // the borrower is not registered
  lender->Close();
  ASSERT_EQ(kwDatabaseManagers().size(), 1u);  // still used by the borrower
  EXPECT_EQ(kwDatabaseManagers()[0], borrower.Manager());
  EXPECT_TRUE(borrower.DatabaseExists());
  borrower.Close();
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

TEST_F(DatabaseTest, DatasetsAndTheReadOnlyRules) {
  auto database = DirectoryDatabase();
  database->SetReadOnly(true);
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();
  EXPECT_TRUE(manager->ReadOnly());
  testing::TTestDataset dataset(nullptr);
  dataset.DatabaseName = FFolder.Path();
  dataset.Open();
  EXPECT_TRUE(dataset.ReadOnly());  // a read-only manager makes the dataset read-only
  EXPECT_EQ(manager->DatasetCount(), 1);
  EXPECT_EQ(database->DatasetCount(), 1);
  database->Close();  // closes its datasets first
  EXPECT_FALSE(dataset.IsActive());
  EXPECT_EQ(database->DatasetCount(), 0);
  EXPECT_TRUE(kwDatabaseManagers().empty());

  // The first dataset of a writable manager passes on ReadOnly and, for a directory,
  // whether the tables live in memory.
  TKorvDatabase* writable = database.get();
  writable->SetReadOnly(false);
  writable->Open();
  EXPECT_FALSE(writable->Manager()->ReadOnly());
  testing::TTestDataset inMemory(nullptr);
  inMemory.DatabaseName = FFolder.Path();
  inMemory.ReadOnlyValue = true;
  inMemory.InMemoryValue = true;
  inMemory.Open();
  EXPECT_TRUE(writable->Manager()->ReadOnly());
  EXPECT_EQ(writable->Manager()->StoreMode(), fsmMemory);
}

TEST_F(DatabaseTest, KeepConnectionOffClosesADatabaseNobodyHolds) {
  auto database = DirectoryDatabase();
  database->Open();
  testing::TTestDataset dataset(nullptr);
  dataset.DatabaseName = FFolder.Path();
  dataset.Open();
  EXPECT_EQ(database->RefCount(), 1);
  database->SetKeepConnection(false);
  EXPECT_TRUE(database->Connected());  // still held by the dataset
  dataset.CloseDataset();
  EXPECT_FALSE(database->Connected());
  database->Open();
  database->SetKeepConnection(true);
  database->SetKeepConnection(false);  // nobody holds it: closed at once
  EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseTest, AManagerOutlivesItsDatabaseWhileADatasetUsesIt) {
  auto database = DirectoryDatabase();
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();
  testing::TTestDataset dataset(nullptr);
  manager->ConnectDataset(&dataset);  // registered with the manager, not the database
  database->Close();
  ASSERT_EQ(kwDatabaseManagers().size(), 1u);
  manager->DisconnectDataset(&dataset);
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

// The manager closing an open dataset can release the last database (KeepConnection off),
// which leaves the manager unused while its own call still runs: it must outlive that call.
TEST_F(DatabaseTest, DisconnectingADatasetWhoseCloseReleasesTheLastDatabase) {
  auto database = DirectoryDatabase();
  database->SetKeepConnection(false);
  testing::TTestDataset dataset(nullptr);
  dataset.DatabaseName = FFolder.Path();
  dataset.Open();
  TKorvDatabaseManager* manager = dataset.Manager();
  ASSERT_EQ(dataset.Database(), database.get());
  manager->DisconnectDataset(&dataset);
  EXPECT_FALSE(dataset.IsActive());
  EXPECT_FALSE(database->Connected());
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

// Whether another thread could take the registry lock now, that is whether this thread
// does not hold it.
bool ManagerLockIsFree() {
  bool free = false;
  std::thread probe([&] {
    free = kwManagerLock().TryEnter();
    if (free) kwManagerLock().Leave();
  });
  probe.join();
  return free;
}

// The rule is "the session lock first": a dataset closes under the session lock and never
// under the registry lock, whether its database tells it or the manager closes it.
TEST_F(DatabaseTest, DatasetsCloseUnderTheSessionLockAndOutsideTheRegistryLock) {
  auto database = DirectoryDatabase();
  database->Open();
  testing::TTestDataset listed(nullptr);
  testing::TTestDataset unlisted(nullptr);  // closed by the manager, not the database
  std::vector<std::string> seen;
  for (testing::TTestDataset* dataset : {&listed, &unlisted}) {
    dataset->DatabaseName = FFolder.Path();
    dataset->Open();
    dataset->OnClosing = [&seen, dataset, &listed] {
      seen.push_back(std::string(dataset == &listed ? "listed" : "unlisted") +
                     (kwDefaultSession().LockCount() > 0 ? " session" : " no-session") +
                     (ManagerLockIsFree() ? " registry-free" : " registry-held"));
    };
  }
  database->RemoveDataset(&unlisted);
  database->Close();
  EXPECT_EQ(seen, (std::vector<std::string>{"listed session registry-free",
                                            "unlisted session registry-free"}));
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

// A dataset that raises while closing must not leave its database registered with the
// manager once the database counts as closed (it may be destroyed next): closing goes on
// past it and passes its error on at the end.
TEST_F(DatabaseTest, ClosingGoesOnPastADatasetThatCannotClose) {
  auto database = DirectoryDatabase();
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();
  testing::TTestDataset other(nullptr);
  other.DatabaseName = FFolder.Path();
  other.Open();
  testing::TTestDataset failing(nullptr);  // opened last, so told first
  failing.DatabaseName = FFolder.Path();
  failing.Open();
  failing.FailClosing = true;
  EXPECT_EQ(MessageOf([&] { database->Close(); }), "test dataset cannot close");
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(other.IsActive());
  EXPECT_EQ(manager->DatabaseCount(), 0);
  ASSERT_EQ(kwDatabaseManagers().size(), 1u);  // the failed dataset still holds it
  failing.FailClosing = false;
  failing.CloseDataset();
  EXPECT_TRUE(kwDatabaseManagers().empty());

  // The manager closes a dataset of the database that the database does not list itself.
  database->Open();
  manager = database->Manager();
  failing.Open();
  database->RemoveDataset(&failing);
  failing.FailClosing = true;
  EXPECT_EQ(MessageOf([&] { database->Close(); }), "test dataset cannot close");
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(manager->DatabaseCount(), 0);
  failing.FailClosing = false;
  failing.CloseDataset();
  EXPECT_TRUE(kwDatabaseManagers().empty());

  // The last dataset leaving takes the manager along even when it cannot close.
  database->Open();
  manager = database->Manager();
  testing::TTestDataset registered(nullptr);
  manager->ConnectDataset(&registered);
  database->Close();
  registered.FailClosing = true;
  EXPECT_EQ(MessageOf([&] { manager->DisconnectDataset(&registered); }),
            "test dataset cannot close");
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

TEST_F(DatabaseTest, CreateDatabaseNeedsTheFilesDirectory) {
  TKorvDatabase database(nullptr);
  const std::string file = FFolder.File("no-such-folder/db.kvd");
  database.SetDatabaseFileName(file);
  EXPECT_EQ(MessageOf([&] { database.CreateDatabase(); }),
            "TKorvDatabaseManager.CreateDatabase - Cannot create database file \"" + file +
                "\" as the directory \"" + FFolder.File("no-such-folder") + "/\" does not exist");
  EXPECT_FALSE(database.Connected());
  EXPECT_TRUE(kwDatabaseManagers().empty());
}

// Tables kept in memory are loaded from the database's own store when first opened and
// saved back there.
TEST_F(DatabaseTest, MemoryFilesAreCopiedInFromAndSavedToTheOwnStore) {
  std::ofstream(FFolder.File("orders.dat"), std::ios::binary) << "stored records";
  auto database = DirectoryDatabase();
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();

  TAbstractFile* file = manager->OpenFile("orders.dat", fsmMemory, false, false, false);
  EXPECT_EQ(file->GetPosition(), 0);
  EXPECT_EQ(ReadAll(*file), "stored records");
  EXPECT_TRUE(manager->FileExists("orders.dat", fsmMemory));
  EXPECT_EQ(manager->OpenFile("orders.dat", fsmMemory, false, false, false), file);  // no copy

  file->SetPosition(0);
  file->WriteBuffer("STORED", 6);
  manager->SaveFileToStore("orders.dat");
  EXPECT_EQ(FileText(FFolder.File("orders.dat")), "STORED records");
  manager->SaveFileToStore("absent.dat");  // nothing in memory: nothing to save

  // A file missing from the own store leaves no empty memory file behind.
  EXPECT_THROW(manager->OpenFile("absent.dat", fsmMemory, false, false, false), Exception);
  EXPECT_FALSE(manager->FileExists("absent.dat", fsmMemory));

  EXPECT_TRUE(manager->DeleteFile("orders.dat", fsmMemory));
  EXPECT_TRUE(manager->FileExists("orders.dat", fsmDefault));
  TAbstractFile* disk = manager->OpenFile("new.dat", fsmDefault, false, false, true);
  disk->WriteBuffer("n", 1);
  manager->CloseFile(disk);
  EXPECT_EQ(FileText(FFolder.File("new.dat")), "n");
  EXPECT_TRUE(manager->DeleteFile("new.dat", fsmDefault));
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("new.dat")));
}

// Saving a table from memory replaces the stored file only once the copy is whole: a copy
// that fails half-way (here: the disk is full) leaves the stored file as it was.
TEST_F(DatabaseTest, AFailedSaveLeavesTheStoredFileAsItWas) {
  std::ofstream(FFolder.File("orders.dat"), std::ios::binary) << "stored records";
  auto database = DirectoryDatabase();
  database->Open();
  TKorvDatabaseManager* manager = database->Manager();
  TAbstractFile* file = manager->OpenFile("orders.dat", fsmMemory, false, false, false);
  const std::string records(200000, 'r');
  file->SetPosition(0);
  file->WriteBuffer(records.data(), int32_t(records.size()));
  file->SetPosition(17);
  {
    testing::TFileSizeLimit limit(100000);
    EXPECT_THROW(manager->SaveFileToStore("orders.dat"), Exception);
  }
  EXPECT_EQ(FileText(FFolder.File("orders.dat")), "stored records");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()),
                          std::filesystem::directory_iterator()),
            1);  // nothing else is left beside it
  EXPECT_EQ(file->GetPosition(), 17);
  manager->SaveFileToStore("orders.dat");
  EXPECT_TRUE(FileText(FFolder.File("orders.dat")) == records);
  EXPECT_EQ(file->GetPosition(), 17);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(DatabaseTest, TableNamesOfAnInMemoryDirectoryDatabase) {
  auto database = DirectoryDatabase();
  database->Open();
  testing::TTestDataset dataset(nullptr);
  dataset.DatabaseName = FFolder.Path();
  dataset.InMemoryValue = true;
  dataset.Open();
  TKorvDatabaseManager* manager = database->Manager();
  manager->OpenFile("orders.dat", fsmMemory, false, false, true);
  manager->OpenFile("orders.idx", fsmMemory, false, false, true);
  TStringList tables;
  manager->GetTableNames(tables);
  EXPECT_EQ(tables.Text(), "orders\r\n");  // the memory store's names lose their extension
}

}  // namespace
}  // namespace ferrox
