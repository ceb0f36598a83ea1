// Tests of BLOB values through the data manager: the index and data files a table keeps,
// values across a close and an open (compressed and enciphered too), the bare index of a
// table whose BLOB records are all gone, the surplus repair on open, and the files a kill
// between automatic flushes leaves.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "engine/tables/testing/compression_samples.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

constexpr int32_t kBlobField = 1, kMemoField = 2;

class BlobTable : public ::testing::Test {
protected:
  // A table "T" of an integer "V", a BLOB "B" and a memo "M".
  void Create(uint8_t compression = 0, bool encrypted = false) {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    fields.Add("B", ftBlob);
    fields.Add("M", ftMemo);
    TKorvDataManager creator("T", FStore.Store(), nullptr);
    creator.SetCompressionLevel(compression);
    creator.SetEncrypted(encrypted);
    creator.CreateTable(fields, TIndexDefs(), -1, false);
  }
  void Connect(const std::string& password = "") {
    FManager.reset();
    FDataset.FPassword = password;
    FDataset.FEncrypted = !password.empty();
    FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    ASSERT_EQ(FManager->ConnectDataset(&FDataset), orOpened) << FManager->LastOpenError();
  }
  // Appends a record (BLOB record first, as the dataset does) with a value in field.
  void Append(int32_t field, const TBytes& value) {
    FManager->kwAddBLOBRecord();
    const TRecordLayout& layout = FManager->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    layout.InitRecord(record.data(), ++FNextId);
    const int32_t recNo = FManager->RecordCount();
    FManager->AppendRecord(record.data(), -1);
    TMemoryStream stream;
    stream.WriteBuffer(value.data(), int64_t(value.size()));
    FManager->kwWriteBLOBValue(&stream, field, recNo);
  }
  TBytes Read(int32_t field, int32_t recNo) {
    TMemoryStream stream;
    FManager->kwReadBLOBValue(&stream, field, recNo);
    TBytes bytes(size_t(stream.Size()));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
  }
  TBytes Image() { return TkwBLOBIndex::ImageOfBifFile(FStore.Bytes("T.bif"), 4.5); }

  TMemoryTableStore FStore;
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FManager;
  int32_t FNextId = 0;
};

TBytes Pattern(size_t size, uint8_t seed) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed * 31 + i * 13 + i / 97);
  return bytes;
}

TEST_F(BlobTable, ValuesLiveInTheBlobFilesAcrossAReopen) {
  Create();
  // A new table keeps an empty index: its header alone.
  TBytes empty(24, 0);
  PutI32LE(&empty[0], 512);
  PutI32LE(&empty[8], 2);
  PutDoubleLE(&empty[16], 4.5);
  EXPECT_EQ(Image(), empty);
  EXPECT_EQ(FStore.Bytes("T.bdf").size(), 0u);

  Connect();
  Append(kBlobField, Pattern(1000, 1));
  Append(kMemoField, Pattern(70, 2));
  const TkwBLOBHeader& header = FManager->Blobs()->Index().Header(0, 0);
  ASSERT_EQ(header.Runs.size(), 1u);
  EXPECT_EQ(header.Runs[0].FirstBlock, 0);
  EXPECT_EQ(header.Runs[0].BlockCount, 2);
  EXPECT_EQ(Read(kMemoField, 1), Pattern(70, 2));  // read through the log's flush
  FManager.reset();
  EXPECT_EQ(FStore.Bytes("T.bdf").size(), 3u * 512);
  EXPECT_EQ(GetI32LE(Image().data() + 12), 2);

  Connect();
  EXPECT_EQ(Read(kBlobField, 0), Pattern(1000, 1));
  EXPECT_EQ(Read(kMemoField, 1), Pattern(70, 2));
  EXPECT_TRUE(Read(kBlobField, 1).empty());
}

TEST_F(BlobTable, CompressedAndEncryptedValues) {
  Create(2, true);
  Connect("pw");
  const TBytes text = testing::SampleText(30000);
  Append(kBlobField, text);
  Append(kMemoField, text);
  FManager.reset();
  const TBytes data = FStore.Bytes("T.bdf");
  EXPECT_LT(data.size(), text.size());
  EXPECT_EQ(std::search(data.begin(), data.end(), text.begin(), text.begin() + 32), data.end());
  Connect("pw");
  EXPECT_EQ(Read(kBlobField, 0), text);
  EXPECT_EQ(Read(kMemoField, 1), text);
}

TEST_F(BlobTable, DeletingEveryRecordLeavesTheBareIndex) {
  Create();
  Connect();
  for (int i = 0; i < 3; ++i) Append(kBlobField, Pattern(800, uint8_t(i)));
  FManager->FlushBuffers();
  while (FManager->RecordCount() > 0) {
    FManager->DeleteBLOBRecord(0);
    FManager->kwDeleteRecord(-1, 0);
  }
  FManager.reset();
  EXPECT_EQ(Image().size(), 24u);
  EXPECT_EQ(FStore.Bytes("T.bdf").size(), 0u);
}

TEST_F(BlobTable, SurplusBlobRecordsAreDroppedOnOpen) {
  Create();
  Connect();
  Append(kBlobField, Pattern(600, 1));
  Append(kBlobField, Pattern(600, 2));
  FManager.reset();
  // A third BLOB record, with a value, as a table closed halfway through an append has.
  TkwBLOBIndex index;
  const TBytes image = Image();
  index.LoadImage(image.data(), image.size(), 2, int64_t(FStore.Bytes("T.bdf").size()));
  index.AddRecord();
  index.Header(2, 0).StoredSize = 600;
  index.Header(2, 0).ValueSize = 600;
  index.Header(2, 0).Runs = index.AllocateBlocks(2);
  TBytes data = FStore.Bytes("T.bdf");
  data.resize(data.size() + 1024);
  FStore.SetBytes("T.bdf", data);
  FStore.SetBytes("T.bif", TkwBLOBIndex::BifFileOfImage(index.BuildImage(), 4.5));

  Connect();
  EXPECT_EQ(FManager->Blobs()->Index().RecordCount(), 2);
  EXPECT_EQ(FManager->Blobs()->Index().FreeRuns().size(), 1u);
  EXPECT_EQ(GetI32LE(Image().data() + 12), 2);  // saved repaired
  EXPECT_EQ(Read(kBlobField, 1), Pattern(600, 2));
}

// The files as a kill leaves them are those of the last automatic flush, whose index save
// wrote only what had changed: they open with every record flushed by then and its values.
// Rewrites and deletions of records between flushes change records saved earlier.
TEST_F(BlobTable, KillBetweenAutomaticFlushesKeepsEveryFlushedValue) {
  Create();
  Connect();
  FManager->Log()->SetLimits({6, int64_t(1) << 40, 1u << 30});  // due every 6 entries
  using TValues = std::vector<std::array<TBytes, 2>>;
  TValues values;
  TValues flushedValues;
  std::map<std::string, TBytes> flushedFiles;
  const char* files[] = {"T.dat", "T.idx", "T.bif", "T.bdf"};
  for (int step = 0; step < 900; ++step) {
    const int32_t field = step % 3 == 0 ? kBlobField : kMemoField;
    const TBytes value = Pattern(size_t(50 + step * 7 % 1400), uint8_t(step));
    if (step % 10 == 9) {
      const int32_t recNo = int32_t(step * 37 % values.size());
      TMemoryStream stream;
      stream.WriteBuffer(value.data(), int64_t(value.size()));
      FManager->kwWriteBLOBValue(&stream, field, recNo);
      values[size_t(recNo)][size_t(field - 1)] = value;
    } else if (step % 10 == 4) {
      const int32_t recNo = int32_t(step * 11 % values.size());
      FManager->DeleteBLOBRecord(recNo);
      FManager->kwDeleteRecord(-1, recNo);
      values[size_t(recNo)] = values.back();
      values.pop_back();
      continue;  // a deletion may log nothing, so an empty log says nothing of a flush
    } else {
      Append(field, value);
      values.emplace_back();
      values.back()[size_t(field - 1)] = value;
    }
    if (!FManager->Log()->Empty()) continue;  // the value just logged was flushed
    flushedValues = values;
    for (const char* name : files) flushedFiles[name] = FStore.Bytes(name);
  }
  ASSERT_GT(flushedValues.size(), 500u);
  // Not the closing form: the image of the last flush has room for more records.
  const TBytes lastIndex = TkwBLOBIndex::ImageOfBifFile(flushedFiles["T.bif"], 4.5);
  EXPECT_GT(lastIndex.size(), 24 + flushedValues.size() * 64 + 8 * flushedValues.size());

  FManager.reset();
  for (const char* name : files) FStore.SetBytes(name, flushedFiles[name]);
  Connect();
  ASSERT_EQ(FManager->RecordCount(), int32_t(flushedValues.size()));
  for (size_t recNo = 0; recNo < flushedValues.size(); ++recNo)
    for (int32_t field : {kBlobField, kMemoField})
      ASSERT_EQ(Read(field, int32_t(recNo)), flushedValues[recNo][size_t(field - 1)])
          << "record " << recNo << " field " << field;
}

}  // namespace
}  // namespace ferrox
