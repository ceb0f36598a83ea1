// Tests of the write log: its three flush limits, the newest version of a record, runs of
// records written where they belong, and BLOB writes cut into their block runs.

#include "engine/tables/buffer_log_array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/system/testing/exception_message.h"
#include "storage/files/memory_plain_file_system.h"

namespace ferrox {
namespace {

class WriteLog : public ::testing::Test {
protected:
  WriteLog()
      : FFiles("memory"),
        FRecords(FFiles.OpenFile("T.dat", true, false, false)),
        FBlobs(FFiles.OpenFile("T.bdf", true, false, false)),
        FLog(FRecords, 10, 4, FBlobs, 8) {
    FLog.SetClock([this] { return FNow; });
  }
  std::vector<uint8_t> Contents(TAbstractFile* file) {
    std::vector<uint8_t> bytes(size_t(file->GetSize()));
    file->SetPosition(0);
    if (!bytes.empty()) file->ReadBuffer(bytes.data(), int32_t(bytes.size()));
    return bytes;
  }

  TMemoryPlainFileSystem FFiles;
  TAbstractFile* FRecords;
  TAbstractFile* FBlobs;
  TkwBufferLogArray FLog;
  uint32_t FNow = 5000;
};

TEST_F(WriteLog, EachOfTheThreeLimitsMakesAFlushDue) {
  const uint8_t record[4] = {1, 2, 3, 4};
  struct TCase {
    const char* Limit;
    TkwLogLimits Limits;
    int Adds;            // records logged at the same tick
    uint32_t Later;      // then the clock moves on by this much
    bool Due;
  };
  const TCase cases[] = {
      {"entries reached", {3, 1 << 20, 1000}, 3, 0, true},
      {"entries below", {3, 1 << 20, 1000}, 2, 0, false},
      {"bytes reached", {100, 8, 1000}, 2, 0, true},
      {"bytes below", {100, 9, 1000}, 2, 0, false},
      {"age passed", {100, 1 << 20, 1000}, 1, 1001, true},
      {"age not passed", {100, 1 << 20, 1000}, 1, 1000, false},
  };
  for (const TCase& c : cases) {
    FLog.SetLimits(c.Limits);
    for (int i = 0; i < c.Adds; ++i) FLog.AddRecord(i, record);
    FNow += c.Later;
    EXPECT_EQ(FLog.FlushIfDue(), c.Due) << c.Limit;
    EXPECT_EQ(FLog.Empty(), c.Due) << c.Limit;
    FLog.FlushBuffers();
  }
  EXPECT_FALSE(FLog.FlushIfDue());  // an empty log is never due
}

TEST_F(WriteLog, NewestVersionIsReadAndWrittenLast) {
  const uint8_t first[4] = {1, 1, 1, 1}, second[4] = {2, 2, 2, 2}, other[4] = {9, 9, 9, 9};
  FLog.AddRecord(1, first);
  FLog.AddRecord(0, other);
  FLog.AddRecord(1, second);
  EXPECT_EQ(std::memcmp(FLog.FindRecord(1), second, 4), 0);
  EXPECT_EQ(FLog.FindRecord(2), nullptr);
  FLog.FlushBuffers();
  std::vector<uint8_t> expected(10 + 8, 0);  // header size 10, records of 4
  std::memcpy(expected.data() + 10, other, 4);
  std::memcpy(expected.data() + 14, second, 4);
  EXPECT_EQ(Contents(FRecords), expected);
  EXPECT_EQ(FLog.FindRecord(1), nullptr);
}

TEST_F(WriteLog, BlobWritesGoToTheirBlockRuns) {
  auto buffer = std::make_unique<uint8_t[]>(24);
  for (int i = 0; i < 24; ++i) buffer[size_t(i)] = uint8_t('a' + i);
  FLog.AddBlob(std::move(buffer), 24, {{2, 1}, {0, 2}});
  FLog.FlushBuffers();
  const std::vector<uint8_t> bdf = Contents(FBlobs);
  ASSERT_EQ(bdf.size(), 24u);
  EXPECT_EQ(std::string(bdf.begin(), bdf.end()), "ijklmnopqrstuvwxabcdefgh");

  auto shortBuffer = std::make_unique<uint8_t[]>(8);
  FLog.AddBlob(std::move(shortBuffer), 8, {{0, 2}});
  EXPECT_EQ(MessageOf([&] { FLog.FlushBuffers(); }),
            "TkwBufferLogArray.FlushBuffers - a BLOB write names more blocks than its buffer "
            "holds.");
  EXPECT_EQ(FLog.EntryCount(), 1);  // the log stays as it was at that entry
}

// An append logs a record and its values in turn; each file still gets its entries in log
// order, neighbours together, so later writes of the same record or block win.
TEST_F(WriteLog, InterleavedRecordAndBlobWritesKeepTheirOrderPerFile) {
  auto blob = [](char letter) {
    auto buffer = std::make_unique<uint8_t[]>(8);
    std::memset(buffer.get(), letter, 8);
    return buffer;
  };
  const uint8_t r0[4] = {1, 1, 1, 1}, r1[4] = {2, 2, 2, 2}, r0again[4] = {3, 3, 3, 3};
  FLog.AddRecord(0, r0);
  FLog.AddBlob(blob('a'), 8, {{0, 1}});
  FLog.AddRecord(1, r1);
  FLog.AddBlob(blob('b'), 8, {{1, 1}});
  FLog.AddBlob(blob('c'), 8, {{3, 1}});  // leaves block 2 unwritten
  FLog.AddRecord(0, r0again);
  FLog.AddBlob(blob('d'), 8, {{0, 1}});
  FLog.FlushBuffers();
  std::vector<uint8_t> records(10 + 8, 0);
  std::memcpy(records.data() + 10, r0again, 4);
  std::memcpy(records.data() + 14, r1, 4);
  EXPECT_EQ(Contents(FRecords), records);
  const std::vector<uint8_t> bdf = Contents(FBlobs);
  EXPECT_EQ(std::string(bdf.begin(), bdf.end()),
            std::string(8, 'd') + std::string(8, 'b') + std::string(8, '\0') + std::string(8, 'c'));
}

// Long runs of an append: consecutive records and neighbouring blocks go out in large
// writes, taken straight from the log's memory or gathered where a run crosses the end of
// one of its copy blocks (256 KiB) or the size of one write (1 MiB). Every byte lands, and
// every record's newest version is found before the flush and none after it.
TEST_F(WriteLog, LongRunsOfCopiedRecordsAndBlocksLandWhole) {
  constexpr int32_t kCount = 150000;  // 600 KB of records, 1.2 MB of blocks
  std::vector<uint8_t> records(10, 0);
  std::vector<uint8_t> blocks;
  for (int32_t i = 0; i < kCount; ++i) {
    uint8_t record[4];
    std::memcpy(record, &i, 4);
    FLog.AddRecord(i, record);
    records.insert(records.end(), record, record + 4);
    uint8_t block[8];
    for (int b = 0; b < 8; ++b) block[b] = uint8_t(i * 7 + b);
    FLog.AddBlob(block, 8, {{i, 1}});
    blocks.insert(blocks.end(), block, block + 8);
  }
  const uint8_t again[4] = {9, 9, 9, 9};
  FLog.AddRecord(77777, again);
  std::memcpy(records.data() + 10 + 77777 * 4, again, 4);
  // Each record's newest logged bytes are found among all of them.
  for (int32_t i : {0, 1, 4095, 77777, 100000, kCount - 1}) {
    const uint8_t* logged = FLog.FindRecord(i);
    ASSERT_NE(logged, nullptr) << i;
    EXPECT_EQ(std::memcmp(logged, records.data() + 10 + i * 4, 4), 0) << i;
  }
  EXPECT_EQ(FLog.FindRecord(kCount), nullptr);
  FLog.FlushBuffers();
  EXPECT_TRUE(FLog.Empty());
  EXPECT_EQ(FLog.FindRecord(0), nullptr);
  EXPECT_EQ(Contents(FRecords), records);
  EXPECT_EQ(Contents(FBlobs), blocks);
}

}  // namespace
}  // namespace ferrox
