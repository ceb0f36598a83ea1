// Tests of the datasets of a table engine object: the store-mode rules and their
// messages, read-only files passed on to datasets, and the last dataset freeing it.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include "engine/tables/korv_data_manager_list.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Each test connects stub datasets to one manager and checks the result, the exact message or the
// manager's state afterwards. The fixture first creates table "T", with a single integer column,
// through a temporary manager that gets no registry, then makes the manager under test on the same
// store with one. That manager lives on the heap and goes with its last dataset, so a test must
// not touch FManager after that. FStore and FLock are declared before FRegistry and so outlive it.
class TableDatasets : public ::testing::Test {
protected:
  TableDatasets() : FRegistry(FLock) {
    TFieldDefs fields;
    fields.Add("A", ftInteger);
    TKorvDataManager("T", FStore.Store(), nullptr).CreateTable(fields, TIndexDefs(), -1, false);
    FManager = new TKorvDataManager("T", FStore.Store(), &FRegistry);
  }

  TMemoryTableStore FStore;
  TCriticalSection FLock;
  TKorvDataManagerList FRegistry;
  TKorvDataManager* FManager;  // freed by its last dataset or the registry
};

TEST_F(TableDatasets, ModesOfFurtherDatasetsMustMatch) {
  TTestTableDataset first, inMemory, temporary, encrypted, plain;
  inMemory.FInMemory = true;
  temporary.FTemporary = true;
  // This dataset gets the password message below, not one about modes.
  encrypted.FEncrypted = true;
  encrypted.FPassword = "other";
  ASSERT_EQ(FManager->ConnectDataset(&first), orOpened);
  EXPECT_EQ(MessageOf([&] { FManager->ConnectDataset(&inMemory); }),
            "TKorvDataManager.ConnectDataset - Cannot open dataset in both InMemory and other "
            "modes.");
  EXPECT_EQ(MessageOf([&] { FManager->ConnectDataset(&temporary); }),
            "TKorvDataManager.ConnectDataset - Cannot open dataset in both Temporary and other "
            "modes.");
  EXPECT_EQ(MessageOf([&] { FManager->ConnectDataset(&encrypted); }),
            "TKorvDataManager.ConnectDataset - Inavlid password for table \"T\"");
  // The three refused datasets left no trace, so plain can still join and the mode stays the
  // default.
  EXPECT_EQ(FManager->DatasetCount(), 1);
  EXPECT_EQ(FManager->ConnectDataset(&plain), orOpened);
  EXPECT_EQ(FManager->DetectFileStoreMode(), fsmDefault);

  FManager->DisconnectDataset(&plain);
  EXPECT_EQ(FRegistry.Count(), 1);
  FManager->DisconnectDataset(&first);  // the last one frees the manager
  // FManager points to a freed object here, so the check asks the registry instead.
  EXPECT_EQ(FRegistry.Count(), 0);
}

TEST_F(TableDatasets, FirstDatasetChoosesTheStoreMode) {
  TTestTableDataset inMemory;
  inMemory.FInMemory = true;
  ASSERT_EQ(FManager->ConnectDataset(&inMemory), orOpened);
  EXPECT_EQ(FManager->StoreMode(), fsmMemory);
  TTestTableDataset another;
  another.FInMemory = true;
  EXPECT_EQ(FManager->ConnectDataset(&another), orOpened);
  EXPECT_EQ(FManager->DatasetCount(), 2);
}

TEST_F(TableDatasets, ReadOnlyTableBecomesWritableForAWritingDataset) {
  TTestTableDataset reader, writer;
  reader.FReadOnly = true;
  ASSERT_EQ(FManager->ConnectDataset(&reader), orOpened);
  EXPECT_TRUE(FManager->ReadOnly());
  // The reader stays connected while the writer joins, and the manager they share turns writable
  // for both.
  ASSERT_EQ(FManager->ConnectDataset(&writer), orOpened);
  EXPECT_FALSE(FManager->ReadOnly());
}

}  // namespace
}  // namespace ferrox
