// Tests of the read-ahead window over a ".bdf": which reads go to the file (counted on a memory file),
// and a randomized run of BLOB writes, rewrites, frees, deletions, flushes, reopens and
// reads through the data manager on plain, compressed and encrypted tables, every read
// checked against a model of the values.

#include "engine/tables/file_read_ahead.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <random>

#include "engine/tables/korv_data_manager.h"
#include "engine/tables/testing/table_fixture.h"
#include "storage/files/memory_file.h"

namespace ferrox {
namespace {

// A memory file that counts the reads that reach it.
class TCountingFile : public TMemoryFile {
public:
  using TMemoryFile::TMemoryFile;
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TMemoryFile::Read(buffer, count);
  }
  int32_t Reads = 0;
};

constexpr int64_t kBlock = 512;

class ReadAheadTest : public ::testing::Test {
protected:
  // blocks blocks, each filled with its own number.
  void Fill(int64_t blocks) {
    FFile.Open(true);
    TBytes bytes(size_t(blocks * kBlock));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / kBlock);
    FFile.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  }
  // Reads count blocks from first and checks each block's number.
  void ExpectBlocks(int64_t first, int64_t count) {
    TBytes bytes(size_t(count * kBlock), 0xEE);
    FReadAhead.Read(FFile, first * kBlock, count * kBlock, bytes.data());
    for (int64_t b = 0; b < count; ++b)
      for (int64_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(bytes[size_t(b * kBlock + i)], uint8_t(first + b)) << "block " << first + b;
  }

  TCountingFile FFile{nullptr, "T.bdf"};
  TkwFileReadAhead FReadAhead;
};

TEST_F(ReadAheadTest, ConsecutiveReadsShareOneFileRead) {
  constexpr int64_t kWindowBlocks = TkwFileReadAhead::kWindowBytes / kBlock;
  Fill(3 * kWindowBlocks);
  ExpectBlocks(0, 1);  // the first read cannot know a scan follows: its block alone
  EXPECT_EQ(FFile.Reads, 1);
  ExpectBlocks(1, 2);  // follows: the window from block 1
  EXPECT_EQ(FFile.Reads, 2);
  for (int64_t b = 3; b <= kWindowBlocks; ++b) ExpectBlocks(b, 1);
  EXPECT_EQ(FFile.Reads, 2);
  ExpectBlocks(kWindowBlocks + 1, 1);  // just past the window: the next window
  EXPECT_EQ(FFile.Reads, 3);
  ExpectBlocks(5, 3);  // elsewhere, not following: its blocks only
  EXPECT_EQ(FFile.Reads, 4);
  ExpectBlocks(kWindowBlocks + 2, 1);  // still in the window kept
  EXPECT_EQ(FFile.Reads, 4);
  FReadAhead.Drop();
  ExpectBlocks(kWindowBlocks + 3, 1);  // dropped: to the file, and no longer following
  ExpectBlocks(kWindowBlocks + 4, 1);
  EXPECT_EQ(FFile.Reads, 6);
}

TEST_F(ReadAheadTest, WindowStopsAtTheEndOfTheFileAndLargeRunsGoStraight) {
  constexpr int64_t kWindowBlocks = TkwFileReadAhead::kWindowBytes / kBlock;
  Fill(kWindowBlocks + 10);
  ExpectBlocks(0, 1);
  ExpectBlocks(1, kWindowBlocks);  // a run as large as the window: read alone
  EXPECT_EQ(FFile.Reads, 2);
  ExpectBlocks(kWindowBlocks + 1, 2);  // a window of the 9 blocks left
  ExpectBlocks(kWindowBlocks + 3, 7);
  EXPECT_EQ(FFile.Reads, 3);
  // A run past the end is the file's short read, as before.
  TBytes bytes(size_t(2 * kBlock));
  EXPECT_THROW(FReadAhead.Read(FFile, (kWindowBlocks + 10) * kBlock, 2 * kBlock, bytes.data()), Exception);
  EXPECT_THROW(FReadAhead.Read(FFile, (kWindowBlocks + 9) * kBlock, 2 * kBlock, bytes.data()), Exception);
}

// ---- the randomized model run ---------------------------------------------------------------

constexpr int32_t kBlobField = 1, kMemoField = 2;

struct TTableKind {
  const char* Name;
  uint8_t Compression;
  bool Encrypted;
};
void PrintTo(const TTableKind& kind, std::ostream* out) { *out << kind.Name; }

class ReadAheadModelTest : public ::testing::TestWithParam<TTableKind> {
protected:
  void SetUp() override {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    fields.Add("B", ftBlob);
    fields.Add("M", ftMemo);
    TKorvDataManager creator("T", FStore.Store(), nullptr);
    creator.SetCompressionLevel(GetParam().Compression);
    creator.SetEncrypted(GetParam().Encrypted);
    creator.CreateTable(fields, TIndexDefs(), -1, false);
    Connect();
  }
  void Connect() {
    FManager.reset();
    FDataset.FPassword = GetParam().Encrypted ? "pw" : "";
    FDataset.FEncrypted = GetParam().Encrypted;
    FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    ASSERT_EQ(FManager->ConnectDataset(&FDataset), orOpened) << FManager->LastOpenError();
    // Automatic flushes at random points between the explicit ones.
    FManager->Log()->SetLimits({int32_t(1 + FRandom() % 8), int64_t(1) << 40, 1u << 30});
  }

  // Mostly one or two blocks, as memos are; some larger; a few larger than the window.
  TBytes RandomValue() {
    const uint32_t kind = FRandom() % 50;
    const size_t size = kind == 0   ? 70000 + FRandom() % 70000
                        : kind < 6  ? 600 + FRandom() % 4400
                                    : 1 + FRandom() % 600;
    TBytes value(size);
    // Repeated words with random bytes among them: compressible, and never the same twice.
    const uint8_t word = uint8_t(FRandom());
    for (size_t i = 0; i < size; ++i) value[i] = i % 5 == 0 ? uint8_t(FRandom()) : uint8_t(word + i % 9);
    return value;
  }
  // The same size as the value it replaces often, so the freed blocks are taken again.
  TBytes ReplacementOf(const TBytes& old) {
    if (old.empty() || FRandom() % 2 == 0) return RandomValue();
    TBytes value = old;
    for (size_t i = 0; i < value.size(); i += 1 + FRandom() % 16) value[i] = uint8_t(FRandom());
    value[0] = uint8_t(value[0] + 1);
    return value;
  }

  void Write(int32_t field, int32_t recNo, const TBytes& value) {
    TMemoryStream stream;
    if (!value.empty()) stream.WriteBuffer(value.data(), int64_t(value.size()));
    FManager->kwWriteBLOBValue(&stream, field, recNo);
    FModel[size_t(recNo)][size_t(field - 1)] = value;
  }
  void Append() {
    FManager->kwAddBLOBRecord();
    const TRecordLayout& layout = FManager->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    layout.InitRecord(record.data(), ++FNextId);
    const int32_t recNo = FManager->RecordCount();
    FManager->AppendRecord(record.data(), -1);
    FModel.emplace_back();
    for (int32_t field : {kBlobField, kMemoField})
      if (FRandom() % 4 != 0) Write(field, recNo, RandomValue());
  }
  void ExpectValue(int32_t field, int32_t recNo) {
    TMemoryStream stream;
    FManager->kwReadBLOBValue(&stream, field, recNo);
    TBytes bytes(size_t(stream.Size()));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    ASSERT_EQ(bytes, FModel[size_t(recNo)][size_t(field - 1)])
        << "record " << recNo << ", field " << field << ", step " << FStep;
  }
  // Both columns of up to 60 records from a random one on, as an export reads them.
  void Scan() {
    const int32_t first = int32_t(FRandom() % FModel.size());
    const int32_t end = std::min<int32_t>(int32_t(FModel.size()), first + 1 + int32_t(FRandom() % 60));
    for (int32_t recNo = first; recNo < end; ++recNo)
      for (int32_t field : {kBlobField, kMemoField}) ExpectValue(field, recNo);
  }

  int32_t RandomRecord() { return int32_t(FRandom() % FModel.size()); }
  int32_t RandomField() { return FRandom() % 2 == 0 ? kBlobField : kMemoField; }

  TMemoryTableStore FStore;
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FManager;
  std::vector<std::array<TBytes, 2>> FModel;  // by record number: the values of B and M
  std::mt19937 FRandom;
  int32_t FNextId = 0;
  int32_t FStep = 0;
};

TEST_P(ReadAheadModelTest, ReadsAlwaysGiveTheLastValueWritten) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FRandom.seed(seed);
    for (FStep = 0; FStep < 1500; ++FStep) {
      const uint32_t op = FModel.size() < 5 ? 0 : FRandom() % 100;
      if (op < 15) {
        Append();
      } else if (op < 35) {
        const int32_t recNo = RandomRecord(), field = RandomField();
        Write(field, recNo, ReplacementOf(FModel[size_t(recNo)][size_t(field - 1)]));
        if (FRandom() % 2 == 0) ExpectValue(field, recNo);  // maybe inside a window just read
      } else if (op < 42) {
        Write(RandomField(), RandomRecord(), TBytes());  // frees the value's blocks
      } else if (op < 45) {
        const int32_t recNo = RandomRecord();
        FManager->DeleteBLOBRecord(recNo);
        FManager->kwDeleteRecord(-1, recNo);
        FModel[size_t(recNo)] = FModel.back();
        FModel.pop_back();
      } else if (op < 50) {
        FManager->FlushBuffers();
      } else if (op < 51) {
        if (FRandom() % 4 == 0) Connect();  // rare: an encrypted open waits 256 ms
      } else if (op < 85) {
        Scan();
      } else {
        ExpectValue(RandomField(), RandomRecord());
      }
      if (HasFatalFailure() || HasFailure()) return;
    }
    // What the files hold after closing, read back by a table opened again.
    Connect();
    for (int32_t recNo = 0; recNo < int32_t(FModel.size()); ++recNo)
      for (int32_t field : {kBlobField, kMemoField}) ExpectValue(field, recNo);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ReadAheadModelTest,
                         ::testing::Values(TTableKind{"Plain", 0, false},
                                           TTableKind{"Zlib", 1, false},
                                           TTableKind{"Encrypted", 0, true},
                                           TTableKind{"ZlibEncrypted", 1, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace ferrox
