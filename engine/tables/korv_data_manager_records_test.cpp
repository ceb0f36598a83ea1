// Tests of the record operations: dense record numbers after deletes with the writes the
// log receives, the page cache's pages and pins, logged versions seen by page loads, the
// flushes, the burst of appends, and the error box of a close that cannot flush.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/tables/testing/read_counting_file_system.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/ui/scripted_user_interface.h"
#include "storage/files/disk_plain_file_system.h"
#include "platform/os/testing/file_size_limit.h"

namespace ferrox {
namespace {

class TableRecords : public ::testing::Test {
protected:
  // A table "T" of one integer column "V", opened through a dataset.
  void OpenTable(int32_t recordsPerPage = -1, bool cacheEnabled = true) {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    {
      TKorvDataManager creator("T", FStore.Store(), nullptr);
      creator.CreateTable(fields, TIndexDefs(), recordsPerPage, false);
    }
    Reopen(recordsPerPage, cacheEnabled);
  }
  void Reopen(int32_t recordsPerPage = -1, bool cacheEnabled = true) {
    FManager.reset();
    FDataset.FRecordsPerPage = recordsPerPage;
    FDataset.FCacheEnabled = cacheEnabled;
    FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    ASSERT_EQ(FManager->ConnectDataset(&FDataset), orOpened) << FManager->LastOpenError();
  }
  std::vector<uint8_t> Record(int32_t value) {
    std::vector<uint8_t> record(size_t(FManager->Layout().RecordSize));
    FManager->Layout().InitRecord(record.data(), ++FNextId);
    PutI32LE(record.data(), value);
    FManager->Layout().SetNull(record.data(), 0, false);
    return record;
  }
  void Append(int32_t value) { FManager->AppendRecord(Record(value).data(), -1); }
  int32_t Value(int32_t recNo) { return GetI32LE(FManager->GetRecordPtr(recNo)); }
  std::vector<int32_t> Values() {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < FManager->RecordCount(); ++i) values.push_back(Value(i));
    return values;
  }

  TMemoryTableStore FStore;
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FManager;
  int32_t FNextId = 0;
};

TEST_F(TableRecords, DeleteMovesTheLastRecordIntoTheHole) {
  OpenTable();
  for (int32_t v : {10, 11, 12}) Append(v);
  FManager->FlushBuffers();
  ASSERT_TRUE(FManager->Log()->Empty());

  FManager->kwDeleteRecord(-1, 0);
  EXPECT_EQ(Values(), (std::vector<int32_t>{12, 11}));
  // Record 2's bytes were logged as record 0.
  ASSERT_EQ(FManager->Log()->EntryCount(), 1);
  EXPECT_EQ(GetI32LE(FManager->Log()->FindRecord(0)), 12);

  FManager->kwDeleteRecord(-1, 1);  // the last record: nothing is logged
  EXPECT_EQ(FManager->Log()->EntryCount(), 1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{12}));
  EXPECT_EQ(MessageOf([&] { FManager->kwDeleteRecord(-1, 1); }),
            "TKorvDataManager.kwDeleteRecord - record number 1 out of range, RecordCount = 1");

  Reopen();
  EXPECT_EQ(Values(), (std::vector<int32_t>{12}));
  EXPECT_EQ(FStore.Bytes("T.dat").size(), size_t(FManager->HeaderSize() + 36));
  EXPECT_EQ(FManager->TableHeader().LastAutoInc, 3);
}

TEST_F(TableRecords, LargeModePagesAndTheAppendPage) {
  OpenTable();  // 1000 records per page: pages of 334 records
  ASSERT_TRUE(FManager->Cache()->LargeMode());
  EXPECT_EQ(FManager->Cache()->PageCapacity(), 334);
  for (int32_t v = 0; v < 335; ++v) Append(v);
  // The 335th record started a second page; deleting it makes the first the append page.
  FManager->kwDeleteRecord(-1, 334);
  Append(1000);
  Append(1001);
  EXPECT_EQ(Value(334), 1000);
  EXPECT_EQ(Value(335), 1001);
  FManager->kwDeleteRecord(-1, 3);
  EXPECT_EQ(Value(3), 1001);
  EXPECT_EQ(FManager->RecordCount(), 335);
  Reopen();
  EXPECT_EQ(Value(3), 1001);
  EXPECT_EQ(Value(334), 1000);
}

TEST_F(TableRecords, GrowingBeyondFiftyPagesDropsToSmallMode) {
  OpenTable();
  for (int32_t v = 0; v < 50 * 334; ++v) Append(v);
  EXPECT_TRUE(FManager->Cache()->LargeMode());
  Append(50 * 334);      // a 51st page reuses one that held data
  Append(50 * 334 + 1);  // and the next append finds the cache in small mode
  EXPECT_FALSE(FManager->Cache()->LargeMode());
  EXPECT_EQ(FManager->Cache()->PageCapacity(), 1);
  for (int32_t i = 0; i < FManager->RecordCount(); i += 97) ASSERT_EQ(Value(i), i);
  EXPECT_EQ(Value(50 * 334 + 1), 50 * 334 + 1);
  Reopen();
  EXPECT_FALSE(FManager->Cache()->LargeMode());  // too many records for large mode
  EXPECT_EQ(Value(50 * 334 + 1), 50 * 334 + 1);
}

TEST_F(TableRecords, SmallModeServesEveryRecordAndRunsOutOfPinnedPages) {
  OpenTable(-1, false);
  ASSERT_FALSE(FManager->Cache()->LargeMode());
  EXPECT_EQ(FManager->Cache()->SlotCount(), 25);
  for (int32_t v = 0; v < 40; ++v) Append(v * 3);
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(Value(i), i * 3);
  for (int32_t i = 0; i < 24; ++i) {  // 24 pages besides the append page
    FManager->GetRecordPtr(i);
    FManager->LockRecordPage(i);
  }
  EXPECT_EQ(MessageOf([&] { FManager->GetRecordPtr(30); }),
            "TkwRecordsArray.GetPageToUse - There are no free pages.");
  EXPECT_EQ(MessageOf([&] { FManager->LockRecordPage(31); }),
            "TkwRecordsArray.LockRecordPage - Page is already unloaded.");
  for (int32_t i = 0; i < 24; ++i) FManager->UnlockRecordPage(i);
  EXPECT_EQ(Value(30), 90);
}

TEST_F(TableRecords, PageLoadsShowTheNewestLoggedVersion) {
  OpenTable(-1, false);
  for (int32_t v = 0; v < 30; ++v) Append(v);
  FManager->FlushBuffers();
  std::vector<uint8_t> changed(FManager->GetRecordPtr(0), FManager->GetRecordPtr(0) + 36);
  PutI32LE(changed.data(), 500);
  FManager->ChangeRecord(changed.data(), -1, 0);
  PutI32LE(changed.data(), 501);
  FManager->ChangeRecord(changed.data(), -1, 0);
  for (int32_t i = 1; i < 30; ++i) Value(i);  // record 0's page is reused meanwhile
  EXPECT_EQ(Value(0), 501);
  EXPECT_EQ(FManager->Log()->EntryCount(), 2);
  FManager->FlushBuffers();
  const std::vector<uint8_t> file = FStore.Bytes("T.dat");
  EXPECT_EQ(GetI32LE(file.data() + FManager->HeaderSize()), 501);
}

TEST_F(TableRecords, FlushWithAnUnchangedCounterWritesNothing) {
  OpenTable();
  Append(1);
  FManager->FlushBuffers();
  FStore.SetBytes("T.dat", std::vector<uint8_t>(FStore.Bytes("T.dat").size(), 0));
  // The stored counter now reads 0 while the table's is 1: a flush writes the header.
  FManager->FlushBuffers();
  EXPECT_EQ(GetI32LE(FStore.Bytes("T.dat").data() + 280), 1);
  std::vector<uint8_t> bytes = FStore.Bytes("T.dat");
  bytes[0] = 0x77;  // LastAutoInc scribbled; the counter still matches
  FStore.SetBytes("T.dat", bytes);
  FManager->FlushBuffers();
  EXPECT_EQ(FStore.Bytes("T.dat")[0], 0x77);
}

TEST_F(TableRecords, AutoFlushWritesHeadersAndCanBeSwitchedOff) {
  OpenTable();
  TkwLogLimits limits = FManager->Log()->Limits();
  limits.Entries = 3;
  FManager->Log()->SetLimits(limits);
  FManager->AutoFlushOff();
  for (int32_t v = 0; v < 5; ++v) Append(v);
  EXPECT_EQ(FManager->Log()->EntryCount(), 5);
  FManager->AutoFlushOn(true);
  EXPECT_TRUE(FManager->Log()->Empty());
  const std::vector<uint8_t> file = FStore.Bytes("T.dat");
  EXPECT_EQ(GetI32LE(file.data() + 264), 5);  // the header was written with the records
  EXPECT_EQ(file.size(), size_t(FManager->HeaderSize() + 5 * 36));
}

TEST_F(TableRecords, ReadOnlyTablesRefuseChanges) {
  OpenTable();
  Append(1);
  FManager.reset();
  FDataset.FReadOnly = true;
  Reopen();
  EXPECT_EQ(MessageOf([&] { Append(2); }),
            "TKorvDataManager.AppendRecord - table \"T\" is in ReadOnly mode!");
  EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
}

// In small mode the full append page holds the record appended before, which a dataset
// reads right after the append (the rows before the new one in its buffer window); taking
// that page for the new record made each such read load it back from the file.
TEST(TableAppends, SmallModeKeepsThePreviousRecordCachedAcrossAppends) {
  TReadCountingFileSystem files;
  TPlainTableFileStore store(files);
  TFieldDefs fields;
  fields.Add("V", ftInteger);
  TKorvDataManager("T", &store, nullptr).CreateTable(fields, TIndexDefs(), -1, false);
  TTestTableDataset dataset;
  dataset.FCacheEnabled = false;
  TKorvDataManager table("T", &store, nullptr);
  ASSERT_EQ(table.ConnectDataset(&dataset), orOpened);
  ASSERT_FALSE(table.Cache()->LargeMode());
  // Every append goes to the file at once, so a page load of a record reads the file.
  TkwLogLimits limits = table.Log()->Limits();
  limits.Entries = 1;
  table.Log()->SetLimits(limits);
  std::vector<uint8_t> record(size_t(table.Layout().RecordSize));
  auto append = [&](int32_t id) {
    table.Layout().InitRecord(record.data(), id);
    PutI32LE(record.data(), id * 10);
    table.Layout().SetNull(record.data(), 0, false);
    table.AppendRecord(record.data(), 0);
  };
  for (int32_t id = 1; id <= 40; ++id) append(id);  // every slot has held a page
  const int64_t before = files.Reads("T.dat");
  for (int32_t id = 41; id <= 240; ++id) {
    append(id);
    ASSERT_EQ(GetI32LE(table.GetRecordPtr(id - 2)), (id - 1) * 10);
  }
  EXPECT_EQ(files.Reads("T.dat") - before, 0);
  for (int32_t recNo = 0; recNo < 240; recNo += 7)
    ASSERT_EQ(GetI32LE(table.GetRecordPtr(recNo)), (recNo + 1) * 10);
  EXPECT_GT(files.Reads("T.dat") - before, 0);  // the counting sees page loads
}

// A table of 100 records of one integer column V = 10 x id, served through single-record
// pages, whose file reads are counted.
class CountedSmallTable : public ::testing::Test {
protected:
  void SetUp() override {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    TKorvDataManager("T", &FStore, nullptr).CreateTable(fields, TIndexDefs(), -1, false);
    FDataset.FCacheEnabled = false;
    FTable = std::make_unique<TKorvDataManager>("T", &FStore, nullptr);
    ASSERT_EQ(FTable->ConnectDataset(&FDataset), orOpened);
    ASSERT_FALSE(FTable->Cache()->LargeMode());
    std::vector<uint8_t> record(size_t(FTable->Layout().RecordSize));
    for (int32_t id = 1; id <= 100; ++id) {
      FTable->Layout().InitRecord(record.data(), id);
      PutI32LE(record.data(), id * 10);
      FTable->Layout().SetNull(record.data(), 0, false);
      FTable->AppendRecord(record.data(), -1);
    }
    FTable->FlushBuffers();
  }
  int32_t Value(int32_t recNo) { return GetI32LE(FTable->GetRecordPtr(recNo)); }
  // Loads and pins the pages of records first to last - 1, each in a slot of its own.
  void Pin(int32_t first, int32_t last) {
    for (int32_t recNo = first; recNo < last; ++recNo) {
      FTable->GetRecordPtr(recNo);
      FTable->LockRecordPage(recNo);
    }
  }
  void Unpin(int32_t first, int32_t last) {
    for (int32_t recNo = first; recNo < last; ++recNo) FTable->UnlockRecordPage(recNo);
  }
  int64_t Reads() { return FFiles.Reads("T.dat"); }

  TReadCountingFileSystem FFiles;
  TPlainTableFileStore FStore{FFiles};
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FTable;
};

// A record a search probed is read back from its kept copy: after its page was reused,
// the fetch a dataset makes of the found record loads nothing.
TEST_F(CountedSmallTable, AFetchOfAProbedRecordLoadsNoPage) {
  ASSERT_EQ(GetI32LE(FTable->GetSearchRecordPtr(7, 0)), 80);
  Pin(50, 74);  // the 24 slots beside the append page now hold pages 50 to 73
  Unpin(50, 74);
  const int64_t before = Reads();
  EXPECT_EQ(Value(7), 80);
  EXPECT_EQ(Reads() - before, 0);
  EXPECT_EQ(Value(8), 90);  // not probed: its page is loaded
  EXPECT_GT(Reads() - before, 0);
}

// Single-record pages are all used within moments of each other; the next load spares the
// page loaded just before, unless no other slot can be taken.
TEST_F(CountedSmallTable, ALoadSparesThePageLoadedJustBefore) {
  Pin(50, 74);
  Unpin(50, 74);
  Value(10);
  Value(11);
  const int64_t before = Reads();
  EXPECT_EQ(Value(10), 110);
  EXPECT_EQ(Reads() - before, 0);

  // 23 pages pinned: the slot of the page loaded last is the only one left, and is taken.
  Pin(20, 43);
  EXPECT_EQ(Value(60), 610);
  EXPECT_EQ(Value(61), 620);
  Pin(61, 62);
  EXPECT_EQ(MessageOf([&] { Value(62); }), "TkwRecordsArray.GetPageToUse - There are no free pages.");
  Unpin(61, 62);
  Unpin(20, 43);
}

// Edits, deletes (the last record moving into the hole) and appends between fetches of
// probed records: every fetch shows the newest bytes, never a kept copy of older ones.
TEST_F(TableRecords, FetchesOfProbedRecordsFollowEditsAndDeletes) {
  OpenTable(-1, false);
  ASSERT_FALSE(FManager->Cache()->LargeMode());
  // Kept key bytes would hold only the record id's index column, not V.
  FManager->Cache()->LimitKeyBytes(0);
  std::vector<int32_t> model;
  for (int32_t v = 0; v < 80; ++v) {
    Append(v);
    model.push_back(v);
  }
  std::mt19937 random(15);
  for (int32_t step = 0; step < 400; ++step) {
    const int32_t count = int32_t(model.size());
    // The search's first levels: these records get kept copies.
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t recNo = int32_t(random() % uint32_t(count));
      ASSERT_EQ(GetI32LE(FManager->GetSearchRecordPtr(recNo, k % 3)), model[size_t(recNo)]);
    }
    const int32_t target = int32_t(random() % uint32_t(count));
    switch (random() % 4) {
      case 0:
      case 1: {
        std::vector<uint8_t> changed(FManager->GetRecordPtr(target),
                                     FManager->GetRecordPtr(target) + FManager->Layout().RecordSize);
        model[size_t(target)] = 1000 + step;
        PutI32LE(changed.data(), model[size_t(target)]);
        FManager->ChangeRecord(changed.data(), -1, target);
        break;
      }
      case 2:
        if (count > 20) {
          FManager->kwDeleteRecord(-1, target);
          model[size_t(target)] = model.back();
          model.pop_back();
          break;
        }
        [[fallthrough]];
      default:
        Append(2000 + step);
        model.push_back(2000 + step);
    }
    ASSERT_EQ(FManager->RecordCount(), int32_t(model.size()));
    for (int32_t recNo = 0; recNo < int32_t(model.size()); ++recNo)
      ASSERT_EQ(Value(recNo), model[size_t(recNo)]) << "record " << recNo << " after step " << step;
  }
  EXPECT_GT(FManager->Cache()->ProbeRecords().Count(), 0);
}

TEST(TableClose, CloseThatCannotFlushShowsTheErrorBoxAndCloses) {
  auto ui = std::make_shared<TScriptedUserInterface>();
  auto previous = SetUserInterface(ui);
  TTempFolder folder;
  TDiskPlainFileSystem disk(folder.Path());
  TPlainTableFileStore store(disk);
  TFieldDefs fields;
  fields.Add("V", ftInteger);
  TKorvDataManager("T", &store, nullptr).CreateTable(fields, TIndexDefs(), -1, false);
  TKorvDataManager table("T", &store, nullptr);
  TTestTableDataset dataset;
  ASSERT_EQ(table.ConnectDataset(&dataset), orOpened);
  std::vector<uint8_t> record(36);
  for (int32_t id = 1; id <= 100; ++id) {
    table.Layout().InitRecord(record.data(), id);
    table.AppendRecord(record.data(), -1);
  }
  {
    // The records no longer fit on the volume: the flush fails half-way.
    testing::TFileSizeLimit limit(1000);
    table.CloseTable();
  }
  SetUserInterface(previous);
  ASSERT_EQ(ui->Calls().size(), 1u);
  EXPECT_EQ(ui->Calls()[0].Kind, TScriptedUserInterface::TCallKind::MessageBox);
  EXPECT_EQ(ui->Calls()[0].Text, "TKorvDataManager.CloseTable - Cannot flush changes. Probably "
                                 "the table is opened by other application.");
  EXPECT_EQ(ui->Calls()[0].Icon, TMessageIcon::Error);
  EXPECT_EQ(ui->Calls()[0].Buttons, mbOK);
  EXPECT_FALSE(table.IsOpen());
}

}  // namespace
}  // namespace ferrox
