// Tests of a stored table opened in memory: its changes stay in memory until InMemory is
// switched off on the open table, which writes the table (records, indexes and BLOB values)
// back to its database file and goes on from there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

class KorvDatasetInMemoryTest : public ::testing::Test {
protected:
  std::unique_ptr<TKorvTable> Table() {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("store.kvd"));
    table->SetTableName("Notes");
    return table;
  }

  // "Notes": Title (string 20, indexed), Body (memo), with one stored record.
  void CreateNotes() {
    auto table = Table();
    table->FieldDefs().Add("Title", ftString, 20);
    table->FieldDefs().Add("Body", ftMemo);
    table->IndexDefs().Add("ByTitle", "Title", 0);
    table->CreateTable();
    table->Open();
    AddNote(*table, "stored", "on disk before");
    table->Close();
  }

  static void AddNote(TKorvTable& table, const std::string& title, const std::string& body) {
    table.Append();
    table.FieldByName("Title").SetAsString(title);
    table.FieldByName("Body").SetAsString(body);
    table.Post();
  }

  // "title: body" of every record in title order.
  static std::vector<std::string> Notes(TKorvTable& table) {
    table.SetIndexName("ByTitle");
    std::vector<std::string> notes;
    for (table.First(); !table.Eof(); table.Next())
      notes.push_back(table.FieldByName("Title").AsString() + ": " + table.FieldByName("Body").AsString());
    return notes;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(KorvDatasetInMemoryTest, SwitchingInMemoryOffWritesTheTableBackToItsDatabase) {
  CreateNotes();
  auto table = Table();
  table->SetInMemory(true);
  table->Open();
  EXPECT_EQ(Notes(*table), std::vector<std::string>{"stored: on disk before"});
  AddNote(*table, "beta", "second body");
  AddNote(*table, "alpha", std::string(5000, 'x'));
  table->First();
  table->Edit();
  table->FieldByName("Body").SetAsString("edited in memory");
  table->Post();

  table->SetInMemory(false);
  EXPECT_FALSE(table->InMemory());
  EXPECT_TRUE(table->Active());
  const std::vector<std::string> expected = {"alpha: edited in memory", "beta: second body",
                                             "stored: on disk before"};
  EXPECT_EQ(Notes(*table), expected);
  table.reset();

  auto reopened = Table();
  reopened->Open();
  EXPECT_EQ(reopened->RecordCount(), 3);
  EXPECT_EQ(Notes(*reopened), expected);
}

TEST_F(KorvDatasetInMemoryTest, ClosingAnInMemoryTableLeavesItsDatabaseAsItWas) {
  CreateNotes();
  auto table = Table();
  table->SetInMemory(true);
  table->Open();
  AddNote(*table, "gone", "only in memory");
  table->Close();
  table.reset();

  auto reopened = Table();
  reopened->Open();
  EXPECT_EQ(Notes(*reopened), std::vector<std::string>{"stored: on disk before"});
}

}  // namespace
}  // namespace ferrox
