// Tests of the table files: the bytes CreateTable writes, record files laid out by hand
// in both header layouts (the old one converted with its records), the version probes,
// damaged headers, and the open result codes.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// A byte image written at given offsets, growing as needed.
struct TImage {
  std::vector<uint8_t> Bytes;
  uint8_t* At(size_t offset, size_t size) {
    if (Bytes.size() < offset + size) Bytes.resize(offset + size, 0);
    return Bytes.data() + offset;
  }
  void I32(size_t offset, int32_t v) { PutI32LE(At(offset, 4), v); }
  void F64(size_t offset, double v) { PutDoubleLE(At(offset, 8), v); }
  void U8(size_t offset, uint8_t v) { *At(offset, 1) = v; }
  void Str(size_t offset, const std::string& s) {
    U8(offset, uint8_t(s.size()));
    std::memcpy(At(offset + 1, s.size()), s.data(), s.size());
  }
};

class TableFiles : public ::testing::Test {
protected:
  TKorvDataManager& Manager() {
    if (FManager == nullptr) FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    return *FManager;
  }
  void Reset() { FManager.reset(); }

  TMemoryTableStore FStore;
  std::unique_ptr<TKorvDataManager> FManager;
};

TEST_F(TableFiles, CreateTableWritesTheCurrentHeaderLayout) {
  TFieldDefs fields;
  fields.Add("Key", ftAutoInc);
  fields.Add("Name", ftString, 20, true);
  Manager().CreateTable(fields, TIndexDefs(), 1000, false);

  TImage expected;
  expected.I32(0, 0);                  // LastAutoInc
  expected.Str(4, "Key");              // record id name, zero-filled to 256 bytes
  expected.I32(260, 1);                // field count
  expected.I32(264, 0);                // record count
  expected.F64(268, 4.5);              // version
  expected.U8(276, 0xF0);              // record id visible
  expected.I32(280, 0);                // change counter
  expected.Str(284, "Name");           // field header: name (256)
  expected.U8(284 + 256, ftString);    // type
  expected.I32(284 + 259, 21);         // storage size
  expected.U8(284 + 263, 1);           // required
  expected.At(284 + 266, 1);           // reserved bytes to 267
  ASSERT_EQ(expected.Bytes.size(), 284u + 267u);
  EXPECT_EQ(FStore.Bytes("T.dat"), expected.Bytes);
  EXPECT_TRUE(FStore.Exists("T.idx"));
  EXPECT_FALSE(FStore.Exists("T.bif"));
  EXPECT_FALSE(FStore.Exists("T.bdf"));
  EXPECT_FALSE(Manager().IsOpen());
}

TEST_F(TableFiles, CreateTableRefusesBeforeWritingAnything) {
  struct TCase {
    TFieldType Type;
    const char* Message;
  };
  const TCase cases[] = {
      {ftVarBytes, "Error in TKorvDataManager.CreateTable - Unsupported DB type!"},
  };
  for (const TCase& c : cases) {
    TFieldDefs fields;
    fields.Add("A", ftInteger);
    fields.Add("B", c.Type, 10);
    EXPECT_EQ(MessageOf([&] { Manager().CreateTable(fields, TIndexDefs(), 1000, false); }),
              c.Message);
    EXPECT_FALSE(FStore.Exists("T.dat"));
  }
}

// A new-layout file of two columns (Age integer, Code string 3) and two records.
TImage NewLayoutTable() {
  TImage image;
  image.I32(0, 7);
  image.Str(4, "id123");
  image.I32(260, 2);
  image.I32(264, 2);
  image.F64(268, 4.5);
  image.U8(276, 0xFC);
  image.I32(280, 9);
  image.Str(284, "Age");
  image.U8(284 + 256, ftInteger);
  image.I32(284 + 259, 4);
  image.Str(551, "Code");
  image.U8(551 + 256, ftString);
  image.I32(551 + 259, 4);
  const size_t h = 284 + 2 * 267;  // 818; R = 8 + 32 = 40
  image.I32(h, 41);                // record 0: Age 41
  std::memcpy(image.At(h + 4, 3), "abc", 3);
  image.I32(h + 8, 6);             // id
  image.U8(h + 12, 0x00);          // both columns hold values
  image.I32(h + 40, -5);           // record 1: Age -5, Code NULL
  image.I32(h + 48, 7);
  image.U8(h + 52, 0x02);
  image.At(h + 79, 1);
  return image;
}

TEST_F(TableFiles, OpensANewLayoutFileLaidOutByHand) {
  FStore.SetBytes("T.dat", NewLayoutTable().Bytes);
  TTestTableDataset dataset;
  ASSERT_EQ(Manager().ConnectDataset(&dataset), orOpened) << Manager().LastOpenError();
  TKorvDataManager& table = Manager();
  EXPECT_EQ(table.TableHeader().Version, 4.5);
  EXPECT_EQ(table.TableHeader().RecordIdName, "id123");
  EXPECT_EQ(table.TableHeader().LastAutoInc, 7);
  EXPECT_EQ(table.TableHeader().ChangeCounter, 9);
  EXPECT_EQ(table.HeaderSize(), 818);
  EXPECT_EQ(table.Layout().RecordSize, 40);
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.InternalGetFieldNo("CODE", false), 1);
  EXPECT_EQ(table.InternalGetFieldNo("ID123", false), -1);
  EXPECT_EQ(table.InternalGetFieldNo("none", false), -2);
  EXPECT_EQ(MessageOf([&] { table.InternalGetFieldNo("none", true); }),
            "Error in TKorvDataManager.InternalGetFieldNo - field \"none\" not found!");
  EXPECT_EQ(GetI32LE(table.GetRecordPtr(0)), 41);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.GetRecordPtr(0)) + 4), "abc");
  EXPECT_EQ(table.Layout().RecordId(table.GetRecordPtr(1)), 7);
  EXPECT_TRUE(table.Layout().IsNull(table.GetRecordPtr(1), 1));
  EXPECT_TRUE(FStore.Exists("T.idx"));  // a missing index file of a writable table is made
}

TEST_F(TableFiles, RecordFileLongerThanItsRecordsIsCut) {
  TImage image = NewLayoutTable();
  image.At(818 + 80 + 15, 1);
  FStore.SetBytes("T.dat", image.Bytes);
  TTestTableDataset dataset;
  ASSERT_EQ(Manager().ConnectDataset(&dataset), orOpened);
  Reset();
  EXPECT_EQ(FStore.Bytes("T.dat").size(), 818u + 80u);
}

// An old-layout file (56-byte header, 32-byte field headers) of version v with the two
// columns and records of NewLayoutTable.
TImage OldLayoutTable(double version, int32_t bitmapSize) {
  TImage image;
  image.I32(0, 7);
  image.Str(4, "id123");
  image.I32(28, 2);
  image.I32(32, 2);
  image.F64(40, version);
  image.U8(48, 0xFC);
  image.U8(51, 9);
  image.I32(52, 9);
  image.Str(56, "Age");
  image.U8(56 + 21, ftInteger);
  image.I32(56 + 24, 4);
  image.Str(88, "Code");
  image.U8(88 + 21, ftString);
  image.I32(88 + 24, 4);
  const size_t h = 120;
  const size_t r = 8 + 32;  // the trailer is 32 bytes for both bitmap sizes here
  image.I32(h, 41);
  std::memcpy(image.At(h + 4, 3), "abc", 3);
  image.I32(h + 8, 6);
  image.I32(h + r, -5);
  image.I32(h + r + 8, 7);
  image.U8(h + r + 12, 0x02);
  image.Str(h + r + 12 + size_t(bitmapSize), "checksum");  // the slot travels with the record
  image.At(h + 2 * r - 1, 1);
  return image;
}

TEST_F(TableFiles, OldHeaderIsConvertedWithItsRecordsIntact) {
  for (const auto& [version, bitmap] : {std::pair{2.0, 1}, std::pair{1.2, 8}}) {
    FStore.SetBytes("T.dat", OldLayoutTable(version, bitmap).Bytes);
    {
      TTestTableDataset dataset;
      TKorvDataManager& table = Manager();
      ASSERT_EQ(table.ConnectDataset(&dataset), orOpened) << table.LastOpenError();
      EXPECT_EQ(table.TableHeader().Version, 4.5);
      EXPECT_EQ(table.HeaderSize(), 818);
      // Tables below 2.099 get the case-insensitive automatic index of each string column.
      EXPECT_GE(table.Indexes()->IndexOf("@@Code"), 0);
      EXPECT_LT(table.Indexes()->IndexOf("@@Age"), 0);
      Reset();
    }
    // The file is now the new layout laid out by hand, with the counter one higher.
    TImage expected = NewLayoutTable();
    expected.I32(280, 10);
    expected.U8(279, 10);
    expected.Str(818 + 40 + 13, "checksum");
    EXPECT_EQ(FStore.Bytes("T.dat"), expected.Bytes) << version;
  }
}

TEST_F(TableFiles, VersionProbes) {
  // 2.2 at offset 40: the old layout, opened without conversion.
  FStore.SetBytes("T.dat", OldLayoutTable(2.2, 1).Bytes);
  TTestTableDataset dataset;
  ASSERT_EQ(Manager().ConnectDataset(&dataset), orOpened) << Manager().LastOpenError();
  EXPECT_EQ(Manager().TableHeader().Version, 2.2);
  EXPECT_EQ(Manager().HeaderSize(), 120);
  Reset();
  EXPECT_EQ(FStore.Bytes("T.dat").size(), 120u + 80u);

  // Nothing in range at 40, and the file is too short for a probe at 268: version 2.1.
  TImage small = OldLayoutTable(0.0, 1);
  small.I32(32, 0);
  small.Bytes.resize(120);
  FStore.SetBytes("T.dat", small.Bytes);
  ASSERT_EQ(Manager().ConnectDataset(&dataset), orOpened) << Manager().LastOpenError();
  EXPECT_EQ(Manager().TableHeader().Version, 4.5);  // 2.1 is converted on open
  Reset();

  // 4.5005 at 268 passes the probe but not the version check.
  TImage later = NewLayoutTable();
  later.F64(268, 4.5005);
  FStore.SetBytes("T.dat", later.Bytes);
  EXPECT_EQ(Manager().ConnectDataset(&dataset), orFilesFailed);
  EXPECT_EQ(Manager().LastOpenError(),
            "Error in TKorvDataManager.OpenTable - Invalid db engine version in file T.dat "
            "(version = 4.50, internalCurrentVersion = 4.50) !");
  EXPECT_EQ(Manager().DatasetCount(), 0);
}

TEST_F(TableFiles, DamagedHeadersAreRefusedWithAMessage) {
  struct TCase {
    const char* What;
    size_t Offset;
    int32_t Value;
    size_t Width;
    const char* Message;
  };
  const TCase cases[] = {
      {"field count", 260, 1000000, 4,
       "Error in TKorvDataManager.OpenTable - file T.dat cannot hold 1000000 field headers."},
      {"negative field count", 260, -1, 4,
       "Error in TKorvDataManager.OpenTable - file T.dat cannot hold -1 field headers."},
      {"record count", 264, 3, 4,
       "Error in TKorvDataManager.OpenTable - file T.dat is damaged: it is too short for its 3 "
       "records."},
      {"negative record count", 264, -2, 4,
       "Error in TKorvDataManager.OpenTable - file T.dat is damaged: it is too short for its -2 "
       "records."},
      {"unknown type", 284 + 256, 13, 1,
       "Error in TKorvDataManager.OpenTable - field header 0 of file T.dat has type 13 and size "
       "4, which no table stores."},
      {"wrong fixed size", 284 + 259, 2, 4,
       "Error in TKorvDataManager.OpenTable - field header 0 of file T.dat has type 3 and size "
       "2, which no table stores."},
      {"string too large", 551 + 259, 70000, 4,
       "Error in TKorvDataManager.OpenTable - the records of file T.dat would reach 65536 "
       "bytes."},
  };
  for (const TCase& c : cases) {
    TImage image = NewLayoutTable();
    if (c.Width == 4) {
      image.I32(c.Offset, c.Value);
    } else {
      image.U8(c.Offset, uint8_t(c.Value));
    }
    FStore.SetBytes("T.dat", image.Bytes);
    TTestTableDataset dataset;
    EXPECT_EQ(Manager().ConnectDataset(&dataset), orFilesFailed) << c.What;
    EXPECT_EQ(Manager().LastOpenError(), c.Message) << c.What;
    EXPECT_FALSE(Manager().IsOpen());
    EXPECT_EQ(MessageOf([&] { Manager().IsEncrypted(); }), c.Message) << c.What;
  }
}

TEST_F(TableFiles, OpenResultCodesAndMissingIndexFile) {
  TTestTableDataset dataset;
  EXPECT_EQ(Manager().ConnectDataset(&dataset), orNoRecordFile);
  EXPECT_EQ(Manager().DatasetCount(), 0);

  // A read-only table cannot make the missing index file.
  FStore.SetBytes("T.dat", NewLayoutTable().Bytes);
  dataset.FReadOnly = true;
  EXPECT_EQ(Manager().ConnectDataset(&dataset), orFilesFailed);
  EXPECT_EQ(Manager().LastOpenError(),
            "TKorvDataManager.OpenFiles - can not open file \"T.idx\", bCreated = 0, "
            "ReadOnly = 1");
  dataset.FReadOnly = false;
  EXPECT_EQ(Manager().ConnectDataset(&dataset), orOpened);
  EXPECT_TRUE(FStore.Exists("T.idx"));
}

// A BLOB table whose ".bif" is empty has lost its index: it is refused as damaged.
TEST_F(TableFiles, BlobTableWithAnEmptyIndexIsRefusedOnOpen) {
  TTestTableDataset dataset;
  TImage blob = NewLayoutTable();
  blob.U8(551 + 256, ftMemo);
  blob.I32(551 + 259, 0);
  blob.I32(264, 0);
  blob.Bytes.resize(818);
  FStore.SetBytes("T.dat", blob.Bytes);
  FStore.SetBytes("T.bif", {});
  FStore.SetBytes("T.bdf", {});
  EXPECT_FALSE(Manager().IsEncrypted());
  EXPECT_EQ(MessageOf([&] { Manager().ConnectDataset(&dataset); }),
            "Error in TKorvDataManager.LoadBLOBIndex - damaged BLOB index: no image length.");
  EXPECT_FALSE(Manager().IsOpen());
}

TEST_F(TableFiles, DeleteTableRemovesWhatExists) {
  TFieldDefs fields;
  fields.Add("A", ftInteger);
  Manager().CreateTable(fields, TIndexDefs(), 1000, false);
  ASSERT_FALSE(FStore.Exists("T.bif"));
  Manager().DeleteTable();
  EXPECT_FALSE(FStore.Exists("T.dat"));
  EXPECT_FALSE(FStore.Exists("T.idx"));
}

}  // namespace
}  // namespace ferrox
