// Tests of the table engine object registry: one object per table name and database,
// names compared ignoring case, objects leaving the registry when freed or at the end.

#include "engine/database/kw_get_data_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_data_manager_list.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Checks how table managers are shared, freed and found again, and what reaches the disk. Tests
// connect databases to temporary folders and pass each database's Manager() to kwGetDataManager,
// where it forms the key together with the table name. The databases are locals, so they are gone
// before the fixture's engine ends.
class DataManagerRegistry : public ::testing::Test {
protected:
  // The database has no owner component; the returned pointer owns it, and it must outlive the use
  // of its Manager().
  std::unique_ptr<TKorvDatabase> Connected(const std::string& folder) {
    auto database = std::make_unique<TKorvDatabase>(nullptr);
    database->SetDatabaseName(folder);
    database->Open();
    return database;
  }

  TKorvEngine FEngine;
  TTempFolder FFirst, FSecond;
};

TEST_F(DataManagerRegistry, OneManagerPerTableAndDatabase) {
  auto first = Connected(FFirst.Path());
  auto second = Connected(FSecond.Path());
  EXPECT_EQ(MessageOf([] { kwGetDataManager("orders", nullptr); }),
            "kwGetDataManager - nil pointer to DatabaseManager.");

  TKorvDataManager* orders = kwGetDataManager("Orders", first->Manager());
  EXPECT_EQ(orders->TableName(), "Orders");
  EXPECT_EQ(kwGetDataManager("ORDERS", first->Manager()), orders);
  TKorvDataManager* otherDatabase = kwGetDataManager("orders", second->Manager());
  EXPECT_NE(otherDatabase, orders);
  EXPECT_NE(kwGetDataManager("items", first->Manager()), orders);
  // Orders and items in the first database and orders in the second; the ORDERS lookup added
  // nothing.
  EXPECT_EQ(kwDataManagers().Count(), 3);

  // Deleting the object takes it off the registry, so the later lookup makes a new one and does
  // not return the old pointer.
  delete orders;
  EXPECT_EQ(kwDataManagers().Count(), 2);
  EXPECT_NE(kwGetDataManager("orders", first->Manager()), nullptr);
  // The rest are freed when the engine ends, before the database managers.
}

TEST_F(DataManagerRegistry, ATableInADirectoryDatabaseKeepsItsRecords) {
  auto database = Connected(FFirst.Path());
  TFieldDefs fields;
  fields.Add("V", ftInteger);
  kwGetDataManager("Orders", database->Manager())->CreateTable(fields, TIndexDefs(), -1, true);
  EXPECT_TRUE(std::filesystem::exists(FFirst.File("Orders.dat")));
  EXPECT_TRUE(std::filesystem::exists(FFirst.File("Orders.idx")));

  TTestTableDataset dataset;
  TKorvDataManager* table = kwGetDataManager("orders", database->Manager());
  ASSERT_EQ(table->ConnectDataset(&dataset), orOpened) << table->LastOpenError();
  std::vector<uint8_t> record(size_t(table->Layout().RecordSize));
  for (int32_t id = 1; id <= 3; ++id) {
    table->Layout().InitRecord(record.data(), id);
    // V is the first field, at offset 0 of the record, and gets 10, 20 and 30.
    PutI32LE(record.data(), id * 10);
    table->AppendRecord(record.data(), 0);
  }
  table->DisconnectDataset(&dataset);  // the last dataset frees it, flushing the files
  EXPECT_EQ(kwDataManagers().Count(), 0);

  // The earlier pointer is dead after the disconnect, so the table is fetched anew and its records
  // have to come from the files.
  table = kwGetDataManager("Orders", database->Manager());
  ASSERT_EQ(table->ConnectDataset(&dataset), orOpened);
  EXPECT_EQ(table->RecordCount(), 3);
  // Record positions start at 0, so position 2 is the third record: 3 * 10 = 30.
  EXPECT_EQ(GetI32LE(table->GetRecordPtr(2)), 30);
  EXPECT_EQ(table->Indexes()->Entries(0), (std::vector<int32_t>{0, 1, 2}));
  table->DisconnectDataset(&dataset);
}

TEST_F(DataManagerRegistry, ATableNameCannotLeadOutOfTheDatabaseFolder) {
  auto database = Connected(FFirst.Path());
  TFieldDefs fields;
  fields.Add("V", ftInteger);
  // Getting the manager succeeds even for this name; the refusal comes when CreateTable opens the
  // files.
  TKorvDataManager* table = kwGetDataManager("../escaped", database->Manager());
  EXPECT_EQ(MessageOf([&] { table->CreateTable(fields, TIndexDefs(), -1, false); }),
            "TKorvDataManager.OpenFiles - can not open file \"../escaped.dat\", bCreated = 1, "
            "ReadOnly = 0");
  EXPECT_FALSE(std::filesystem::exists(FFirst.Path() + "/../escaped.dat"));
}

}  // namespace
}  // namespace ferrox
