// Tests of the table dataset through its public interface only: table creation and
// deletion, opening and closing with the defaults of its properties, every storable type
// through a reopen, NULL against empty strings, the record id field, navigation and
// bookmarks, the unique-key check, two datasets on one table, and a model test.
#include "engine/dataset/korv_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// A letter and a number: "P100". (Built by appending: g++ 12 warns wrongly on
// "literal" + std::string.)
std::string Numbered(char letter, int number) {
  std::string text(1, letter);
  text += std::to_string(number);
  return text;
}

class KorvDatasetTest : public ::testing::Test {
protected:
  // A table dataset on the KVD database file of the test (made on the first connection).
  std::unique_ptr<TKorvTable> Table(const std::string& name) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName(name);
    return table;
  }

  // "People": Name (string 20), Age (integer), Id (auto increment), a unique index on Name.
  std::unique_ptr<TKorvTable> CreatePeople(bool uniqueName = true) {
    auto table = Table("People");
    table->FieldDefs().Add("Name", ftString, 20);
    table->FieldDefs().Add("Age", ftInteger);
    table->FieldDefs().Add("Id", ftAutoInc);
    if (uniqueName) table->IndexDefs().Add("ByName", "Name", ixUnique);
    table->IndexDefs().Add("ByAge", "Age", 0);
    table->CreateTable();
    return table;
  }

  static void AddPerson(TKorvTable& table, const std::string& name, int age) {
    table.Append();
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Age").SetAsInteger(age);
    table.Post();
  }

  // The names in the dataset's order.
  static std::vector<std::string> Names(TKorvTable& table) {
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("Name").AsString());
    return names;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(KorvDatasetTest, PropertiesStartAtTheirDefaults) {
  TKorvTable table(nullptr);
  EXPECT_FALSE(table.Active());
  EXPECT_FALSE(table.Filtered());
  EXPECT_FALSE(table.ReadOnly());
  EXPECT_FALSE(table.Exclusive());
  EXPECT_FALSE(table.InMemory());
  EXPECT_FALSE(table.StoreDefs());
  EXPECT_FALSE(table.Encrypted());
  EXPECT_FALSE(table.AutoIndexes());
  EXPECT_TRUE(table.CacheEnabled());
  EXPECT_FALSE(table.BDELikeFilter());
  EXPECT_TRUE(table.AutoCalcFields());
  EXPECT_TRUE(table.CanModify());
  EXPECT_EQ(table.BLOBCompression(), clNone);
  EXPECT_EQ(table.BLOBBlockSize(), 512);
  EXPECT_EQ(table.CurrentVersion(), "5.30 ");
  // The two ways to name a database exclude each other.
  table.SetDatabaseName("Main");
  table.SetDatabaseFileName("/tmp/x.kvd");
  EXPECT_EQ(table.DatabaseName(), "");
  table.SetDatabaseName("Main");
  EXPECT_EQ(table.DatabaseFileName(), "");
}

TEST_F(KorvDatasetTest, AMissingTableIsRefusedWithItsNameAndCanBeOpenedOnceMade) {
  auto table = Table("Nothing");
  EXPECT_FALSE(table->Exists());
  EXPECT_EQ(MessageOf([&] { table->Open(); }),
            "TKorvDataset.OpenTable - table \"Nothing\" does not exist.");
  EXPECT_FALSE(table->Active());
  table->FieldDefs().Add("X", ftInteger);
  table->CreateTable();
  EXPECT_TRUE(table->Exists());
  table->Open();
  EXPECT_TRUE(table->Active());
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->RecNo(), 0);
}

TEST_F(KorvDatasetTest, FieldAndIndexDefinitionsComeFromTheStoredTable) {
  CreatePeople();
  auto table = Table("People");
  table->Open();
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  EXPECT_EQ(table->FieldDefs()[0].Name, "Name");
  EXPECT_EQ(table->FieldDefs()[0].Size, 20);
  // The auto-increment column is the record id, shown last.
  EXPECT_EQ(table->FieldDefs()[2].Name, "Id");
  EXPECT_EQ(table->FieldDefs()[2].DataType, ftAutoInc);
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  EXPECT_EQ(table->IndexDefs()[0].Name, "@Id");
  EXPECT_EQ(table->IndexDefs()[1].Name, "ByName");
  EXPECT_TRUE(table->IndexDefs()[1].Options & ixUnique);
  EXPECT_FALSE(table->AutoIndexes());

  // Without an auto-increment column no field shows the record id.
  auto plain = Table("Plain");
  plain->FieldDefs().Add("A", ftString, 5);
  plain->CreateTable();
  plain->Open();
  EXPECT_EQ(plain->FieldCount(), 1);
}

// Every storable type keeps its value through a close and reopen; empty strings and the
// zero date are stored as NULL.
TEST_F(KorvDatasetTest, EveryStorableTypeRoundTripsThroughAReopen) {
  auto table = Table("Types");
  table->FieldDefs().Add("S", ftString, 10);
  table->FieldDefs().Add("SI", ftSmallint);
  table->FieldDefs().Add("I", ftInteger);
  table->FieldDefs().Add("W", ftWord);
  table->FieldDefs().Add("B", ftBoolean);
  table->FieldDefs().Add("F", ftFloat);
  table->FieldDefs().Add("C", ftCurrency);
  table->FieldDefs().Add("D", ftDate);
  table->FieldDefs().Add("T", ftTime);
  table->FieldDefs().Add("DT", ftDateTime);
  table->FieldDefs().Add("BY", ftBytes, 4);
  table->FieldDefs().Add("WS", ftWideString, 20);
  table->FieldDefs().Add("L", ftLargeint);
  table->CreateTable();
  table->Open();
  const TDateTime date = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(13, 45, 30, 250);
  table->Append();
  table->FieldByName("S").SetAsString("Grüße");
  table->FieldByName("SI").SetAsInteger(-1234);
  table->FieldByName("I").SetAsInteger(2000000000);
  table->FieldByName("W").SetAsInteger(65535);
  table->FieldByName("B").SetAsBoolean(true);
  table->FieldByName("F").SetAsFloat(3.25);
  table->FieldByName("C").SetAsCurrency(-12.5);
  table->FieldByName("D").SetAsDateTime(date);
  table->FieldByName("T").SetAsDateTime(time);
  table->FieldByName("DT").SetAsDateTime(date + time);
  table->FieldByName("BY").SetAsString(std::string("\x01\x00\xFF\x7F", 4));
  table->FieldByName("WS").SetAsString("\u0416\u4E2D");
  table->FieldByName("L").SetAsLargeInt(int64_t(1) << 40);
  table->Post();
  table->Append();
  table->FieldByName("S").SetAsString("");
  table->FieldByName("I").SetAsInteger(0);
  table->Post();
  table->Close();

  table->Open();
  ASSERT_EQ(table->RecordCount(), 2);
  table->First();
  EXPECT_EQ(table->FieldByName("S").AsString(), "Grüße");
  EXPECT_EQ(table->FieldByName("SI").AsInteger(), -1234);
  EXPECT_EQ(table->FieldByName("I").AsInteger(), 2000000000);
  EXPECT_EQ(table->FieldByName("W").AsInteger(), 65535);
  EXPECT_TRUE(table->FieldByName("B").AsBoolean());
  EXPECT_EQ(table->FieldByName("F").AsFloat(), 3.25);
  EXPECT_EQ(table->FieldByName("C").AsCurrency(), -12.5);
  EXPECT_EQ(table->FieldByName("D").AsDateTime(), date);
  EXPECT_NEAR(table->FieldByName("T").AsDateTime(), time, 1e-9);
  EXPECT_NEAR(table->FieldByName("DT").AsDateTime(), date + time, 1e-9);
  EXPECT_EQ(table->FieldByName("BY").AsString(), std::string("\x01\x00\xFF\x7F", 4));
  EXPECT_EQ(table->FieldByName("WS").AsString(), "\u0416\u4E2D");
  EXPECT_EQ(table->FieldByName("L").AsLargeInt(), int64_t(1) << 40);
  table->Next();
  EXPECT_TRUE(table->FieldByName("S").IsNull());  // the empty string was stored as NULL
  EXPECT_FALSE(table->FieldByName("I").IsNull());  // zero is a value
  EXPECT_TRUE(table->FieldByName("D").IsNull());   // never set
}

TEST_F(KorvDatasetTest, RecordsFollowTheSelectedIndexAndBookmarksFollowTheirRecords) {
  auto table = CreatePeople();
  table->Open();
  AddPerson(*table, "Carol", 30);
  AddPerson(*table, "Alice", 50);
  AddPerson(*table, "Bob", 40);
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Carol", "Alice", "Bob"}));  // by id
  table->SetIndexName("ByName");
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Alice", "Bob", "Carol"}));
  table->SetIndexFieldNames("Age");
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Carol", "Bob", "Alice"}));
  EXPECT_EQ(MessageOf([&] { table->SetIndexName("Nope"); }),
            "Error in TKorvDataSet.OpenIndex - index \"Nope\" not found!");
  // A missing index leaves the default (record id) order.
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Carol", "Alice", "Bob"}));
  table->SetIndexFieldNames("Age");

  // A bookmark names its record through an index change and the delete of another record.
  table->First();
  table->Next();  // Bob
  const TBookmark bob = table->GetBookmark();
  table->SetIndexName("ByName");
  table->First();  // Alice
  table->Delete();
  table->Last();
  table->GotoBookmark(bob);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Bob");
  EXPECT_EQ(table->RecNo(), 1);
  EXPECT_EQ(table->RecordCount(), 2);
  table->Close();

  // The stored index name is taken at open, in any letter case.
  table->SetIndexName("byname");
  table->Open();
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Bob", "Carol"}));
}

TEST_F(KorvDatasetTest, AKeyViolationLeavesTheTableAsItWas) {
  auto table = CreatePeople();
  table->Open();
  AddPerson(*table, "Alice", 50);
  AddPerson(*table, "Bob", 40);
  table->Append();
  table->FieldByName("Name").SetAsString("Bob");
  const std::string violation =
      "TKorvDataSet.InternalPost - key violation.\r\nTable name = \"People\".\r\n"
      "Unique index name = \"ByName\".";
  EXPECT_EQ(MessageOf([&] { table->Post(); }), violation);
  EXPECT_EQ(table->State(), dsInsert);  // the user's values stay for a correction
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 2);

  // An edit that keeps its key posts; one that takes another record's key does not.
  table->First();
  table->Edit();
  table->FieldByName("Age").SetAsInteger(51);
  table->Post();
  table->Edit();
  table->FieldByName("Name").SetAsString("Bob");
  EXPECT_EQ(MessageOf([&] { table->Post(); }), violation);
  table->Cancel();
  table->Close();
  table->Open();
  table->SetIndexName("ByName");
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Alice", "Bob"}));
  table->First();
  EXPECT_EQ(table->FieldByName("Age").AsInteger(), 51);

  // NULL is a key too: one record may leave the unique column empty, a second may not.
  AddPerson(*table, "", 1);
  table->Append();
  table->FieldByName("Age").SetAsInteger(2);
  EXPECT_EQ(MessageOf([&] { table->Post(); }), violation);
  table->Cancel();
}

TEST_F(KorvDatasetTest, TwoDatasetsShareATableAndSeeEachOthersChanges) {
  CreatePeople();
  auto first = Table("People");
  auto second = Table("People");
  first->Open();
  second->Open();
  AddPerson(*first, "Alice", 50);
  EXPECT_EQ(second->RecordCount(), 1);
  second->First();
  EXPECT_EQ(second->FieldByName("Name").AsString(), "Alice");
  second->Edit();
  second->FieldByName("Age").SetAsInteger(7);
  second->Post();
  first->First();
  EXPECT_EQ(first->FieldByName("Age").AsInteger(), 7);
  // Both propose the same id; the second post takes the next one instead.
  first->Append();
  second->Append();
  EXPECT_EQ(first->FieldByName("Id").AsInteger(), second->FieldByName("Id").AsInteger());
  first->FieldByName("Name").SetAsString("Bob");
  first->Post();
  second->FieldByName("Name").SetAsString("Carol");
  second->Post();
  EXPECT_NE(first->FieldByName("Id").AsInteger(), second->FieldByName("Id").AsInteger());
  first->Close();
  EXPECT_EQ(second->RecordCount(), 3);  // closing one leaves the other working
  EXPECT_EQ(MessageOf([&] { second->DeleteTable(); }),
            "Error in TKorvDataset.InternalDeleteTable - table is opened.");
  auto third = Table("People");
  EXPECT_EQ(MessageOf([&] { third->DeleteTable(); }),
            "TKorvDataSet.InternalDeleteTable - Table is busy, table People");
}

TEST_F(KorvDatasetTest, CreationReplacesDeletesAndRefusesAsItShould) {
  CreatePeople();
  {
    auto table = Table("People");
    table->Open();
    AddPerson(*table, "Alice", 50);
  }
  auto again = CreatePeople(false);  // the old table and its records go
  again->Open();
  EXPECT_EQ(again->RecordCount(), 0);
  EXPECT_EQ(again->IndexDefs().Count(), 2);
  again->Close();
  again->DeleteTable();
  EXPECT_FALSE(again->Exists());
  again->DeleteTable();  // a table that is not there is no error

  auto zero = Table("Zero");
  zero->FieldDefs().Add("B", ftBlob);
  zero->SetBLOBBlockSize(0);
  EXPECT_EQ(MessageOf([&] { zero->CreateTable(); }),
            "TKorvDataSet.InternalCreateTable - BlobBlockSize must be > 0");
  EXPECT_FALSE(zero->Exists());
}

TEST_F(KorvDatasetTest, DeletingTheCurrentRecordInAFullWindowMovesToTheNext) {
  auto table = CreatePeople();
  // A control showing ten rows keeps a window of ten record buffers.
  TDataSource source(nullptr);
  source.SetDataSet(table.get());
  TDataLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  table->Open();
  for (int i = 0; i < 30; ++i) AddPerson(*table, Numbered('P', 100 + i), i);
  table->SetIndexName("ByName");
  table->First();
  table->MoveBy(10);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P110");
  table->Delete();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P111");
  EXPECT_EQ(table->RecordCount(), 29);
  EXPECT_EQ(table->BufferCount(), 10);
  table->Last();
  table->Delete();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P128");
  EXPECT_EQ(table->RecNo(), 28);
  EXPECT_EQ(Names(*table).size(), 28u);
  grid.SetDataSource(nullptr);
}

// A random sequence of appends, edits, deletes and moves on two datasets of one table,
// checked against a map from name to age after every step.
TEST_F(KorvDatasetTest, RandomOperationsOnTwoDatasetsMatchAModel) {
  CreatePeople();
  auto a = Table("People");
  auto b = Table("People");
  a->Open();
  b->Open();
  a->SetIndexName("ByName");
  b->SetIndexName("ByAge");
  std::map<std::string, int> model;
  std::mt19937 random(7);
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    TKorvTable& table = random() % 2 ? *a : *b;
    const int action = int(random() % 10);
    const std::string name = Numbered('N', int(random() % 80));
    if (action < 4) {
      table.Append();
      table.FieldByName("Name").SetAsString(name);
      table.FieldByName("Age").SetAsInteger(int(random() % 100));
      const int age = table.FieldByName("Age").AsInteger();
      if (model.count(name) != 0) {
        EXPECT_THROW(table.Post(), EDatabaseError);
        table.Cancel();
      } else {
        table.Post();
        model[name] = age;
      }
    } else if (action < 6 && !model.empty()) {
      table.First();
      table.MoveBy(int(random() % model.size()));
      const std::string current = table.FieldByName("Name").AsString();
      table.Edit();
      const int age = int(random() % 100);
      table.FieldByName("Age").SetAsInteger(age);
      table.Post();
      model[current] = age;
    } else if (action < 8 && !model.empty()) {
      table.First();
      table.MoveBy(int(random() % model.size()));
      model.erase(table.FieldByName("Name").AsString());
      table.Delete();
    } else {
      table.Last();
      table.Prior();
    }
    ASSERT_EQ(a->RecordCount(), int(model.size()));
    ASSERT_EQ(b->RecordCount(), int(model.size()));
    if (step % 25 == 0) {
      std::vector<std::string> expected;
      for (const auto& [key, value] : model) expected.push_back(key);
      ASSERT_EQ(Names(*a), expected);
      int lastAge = -1;
      for (b->First(); !b->Eof(); b->Next()) {
        const int age = b->FieldByName("Age").AsInteger();
        ASSERT_LE(lastAge, age);
        ASSERT_EQ(model.at(b->FieldByName("Name").AsString()), age);
        lastAge = age;
      }
    }
  }
}

// An encrypted table opens only with its password; a wrong one leaves the dataset closed
// and the table as it was.
TEST_F(KorvDatasetTest, AnEncryptedTableOpensWithItsPasswordOnly) {
  auto table = Table("Secret");
  table->FieldDefs().Add("Name", ftString, 20);
  table->SetEncrypted(true);
  table->CreateTable();
  EXPECT_TRUE(table->IsTableEncrypted());
  table->SetPassword("right one");
  table->Open();
  EXPECT_TRUE(table->Encrypted());
  for (const char* name : {"alpha", "beta"}) {
    table->Append();
    table->FieldByName("Name").SetAsString(name);
    table->Post();
  }
  table->Close();

  auto wrong = Table("Secret");
  wrong->SetPassword("wrong one");
  EXPECT_EQ(MessageOf([&] { wrong->Open(); }), "TKorvDataset.OpenTable - invalid password.");
  EXPECT_FALSE(wrong->Active());

  table->Open();
  table->Last();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "beta");
  EXPECT_EQ(table->RecordCount(), 2);
  // A second dataset must bring the same password to share the open table.
  EXPECT_THROW(wrong->Open(), Exception);
  TStringList names;
  table->GetTableNames(names);
  EXPECT_EQ(names.Text(), "Secret\r\n");
}

TEST_F(KorvDatasetTest, AnInMemoryTableWorksWithoutADatabaseFile) {
  auto table = std::make_unique<TKorvTable>(nullptr);
  table->SetInMemory(true);
  table->SetTableName("Scratch");
  table->FieldDefs().Add("V", ftInteger);
  table->CreateTable();
  EXPECT_EQ(table->DatabaseName(), "MEMORY");
  table->Open();
  for (int i = 0; i < 5; ++i) {
    table->Append();
    table->FieldByName("V").SetAsInteger(i * i);
    table->Post();
  }
  EXPECT_EQ(table->RecordCount(), 5);
  table->Last();
  EXPECT_EQ(table->FieldByName("V").AsInteger(), 16);
}

}  // namespace
}  // namespace ferrox
