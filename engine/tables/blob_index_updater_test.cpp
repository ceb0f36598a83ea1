// Tests of the incremental ".bif" saves: the file of a small index against bytes laid out
// by hand (and decoded by zlib itself), random changes saved at random points reading back
// as the index in memory, and a save after an append writing only the blocks it changed.

#include "engine/tables/blob_index_updater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/system/little_endian.h"
#include "storage/files/memory_file.h"

namespace ferrox {
namespace {

// A memory file that counts the bytes written to it.
class TCountingFile : public TMemoryFile {
public:
  using TMemoryFile::TMemoryFile;
  int32_t Write(const void* buffer, int32_t count) override {
    Written += count;
    return TMemoryFile::Write(buffer, count);
  }
  int64_t Written = 0;
};

TBytes Contents(TAbstractFile& file) {
  TBytes bytes(size_t(file.GetSize()));
  file.SetPosition(0);
  if (!bytes.empty()) file.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// Gives record recNo's value in ordinal a new value of blocks blocks, as a BLOB write does.
void WriteValue(TkwBLOBIndex& index, int32_t recNo, int32_t ordinal, int32_t blocks, uint8_t mark) {
  TkwBLOBHeader& header = index.Header(recNo, ordinal);
  if (!header.Empty()) index.FreeValue(header);
  header.StoredSize = blocks * index.BlockSize() - mark;
  header.ValueSize = header.StoredSize + mark;
  header.Checksum.fill(mark);
  header.Checksum[0] = 8;
  header.Runs = index.AllocateBlocks(blocks);
}

// The canonical image of the index that file holds, read as any reader of the format does.
TBytes ReadBack(TAbstractFile& file, const TkwBLOBIndex& original) {
  const TBytes image = TkwBLOBIndex::ImageOfBifFile(Contents(file), 4.5);
  TkwBLOBIndex loaded;
  loaded.LoadImage(image.data(), image.size(), original.ColumnCount(),
                   int64_t(original.NextBlock()) * original.BlockSize());
  return loaded.BuildImage();
}

TEST(BLOBIndexUpdater, FileIsTheImageWithRoomInZlibStoredBlocks) {
  TkwBLOBIndex index;
  index.Reset(1, 512);
  index.AddRecord();
  WriteValue(index, 0, 0, 2, 24);  // stored 1000 bytes of a 1024-byte value, run (0, 2)
  TMemoryFile file(nullptr, "T.bif");
  file.Open(true);
  TkwBLOBIndexUpdater updater;
  ASSERT_TRUE(updater.Save(index, file));

  // Header, then slots for 1 + 256 records, the one run list, no free runs.
  const size_t runsAt = 24 + 257 * 32;
  TBytes image(runsAt + 8, 0);
  PutI32LE(&image[0], 512);
  PutI32LE(&image[8], 1);
  PutI32LE(&image[12], 1);
  PutDoubleLE(&image[16], 4.5);
  PutI32LE(&image[24], 1);
  PutI32LE(&image[28], int32_t(runsAt));
  PutI32LE(&image[32], 1000);
  PutI32LE(&image[36], 1024);
  image[40] = 8;
  std::fill(image.begin() + 41, image.begin() + 56, 24);
  PutI32LE(&image[runsAt], 0);
  PutI32LE(&image[runsAt + 4], 2);

  TBytes expected(4);
  PutI32LE(expected.data(), int32_t(image.size()));
  expected.insert(expected.end(), {0x78, 0x01, 0x01});  // zlib header, one final stored block
  expected.push_back(uint8_t(image.size()));
  expected.push_back(uint8_t(image.size() >> 8));
  expected.push_back(uint8_t(~image.size()));
  expected.push_back(uint8_t(~image.size() >> 8));
  expected.insert(expected.end(), image.begin(), image.end());
  const uLong adler = adler32(adler32(0, nullptr, 0), image.data(), uInt(image.size()));
  for (int shift : {24, 16, 8, 0}) expected.push_back(uint8_t(adler >> shift));
  const TBytes bif = Contents(file);
  EXPECT_EQ(bif, expected);

  TBytes inflated(image.size());
  uLongf inflatedSize = uLongf(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, bif.data() + 4, uLong(bif.size() - 4)), Z_OK);
  EXPECT_EQ(inflated, image);
  EXPECT_EQ(ReadBack(file, index), index.BuildImage());
}

// Appends, rewrites, deletions of values and of records, saved at random points; the slots
// run out and unused run lists pile up along the way, so the layout is rebuilt too.
TEST(BLOBIndexUpdater, EverySaveReadsBackAsTheIndexInMemory) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    TkwBLOBIndex index;
    index.Reset(2, 64);
    TMemoryFile file(nullptr, "T.bif");
    file.Open(true);
    TkwBLOBIndexUpdater updater;
    int saves = 0;
    for (int step = 0; step < 4000; ++step) {
      const uint32_t choice = random() % 100;
      const int32_t records = index.RecordCount();
      if (choice < 40 || records == 0) {
        index.AddRecord();
        if (random() % 4 != 0)
          WriteValue(index, records, int32_t(random() % 2), 1 + int32_t(random() % 4), uint8_t(step));
      } else if (choice < 75) {
        WriteValue(index, int32_t(random() % uint32_t(records)), int32_t(random() % 2),
                   1 + int32_t(random() % 4), uint8_t(step));
      } else if (choice < 88) {
        index.FreeValue(index.Header(int32_t(random() % uint32_t(records)), int32_t(random() % 2)));
      } else {
        index.DeleteRecord(int32_t(random() % uint32_t(records)));
      }
      if (random() % 25 != 0 || index.RecordCount() == 0) continue;
      ASSERT_TRUE(updater.Save(index, file));
      ++saves;
      ASSERT_EQ(ReadBack(file, index), index.BuildImage()) << "seed " << seed << " step " << step;
    }
    EXPECT_GT(saves, 100);
  }
}

TEST(BLOBIndexUpdater, SaveAfterAnAppendWritesOnlyTheBlocksItChanged) {
  TkwBLOBIndex index;
  index.Reset(1, 512);
  for (int32_t recNo = 0; recNo < 20000; ++recNo) {
    index.AddRecord();
    WriteValue(index, recNo, 0, 1, 7);
  }
  TCountingFile file(nullptr, "T.bif");
  file.Open(true);
  TkwBLOBIndexUpdater updater;
  ASSERT_TRUE(updater.Save(index, file));
  const int64_t wholeFile = file.GetSize();
  EXPECT_GT(wholeFile, 20000 * 40);

  file.Written = 0;
  index.AddRecord();
  WriteValue(index, 20000, 0, 1, 9);
  ASSERT_TRUE(updater.Save(index, file));
  // The file header's block, the new slot's, the run list's and the last one, at most.
  EXPECT_LE(file.Written, int64_t(4 * (TkwBLOBIndexUpdater::kStoredBlock + 5) + 8));
  EXPECT_EQ(ReadBack(file, index), index.BuildImage());

  // A save after a whole save or a load writes the file whole again.
  updater.Forget();
  file.Written = 0;
  ASSERT_TRUE(updater.Save(index, file));
  EXPECT_GE(file.Written, file.GetSize());
}

// An import says how many records are coming: the first save lays out their slots, the
// saves up to that count write only what they changed, and past it the room grows again.
TEST(BLOBIndexUpdater, RoomReservedForComingRecordsIsLaidOutOnce) {
  constexpr int32_t kComing = 20000;
  TkwBLOBIndex index;
  index.Reset(1, 512);
  TCountingFile file(nullptr, "T.bif");
  file.Open(true);
  TkwBLOBIndexUpdater updater;
  updater.ReserveRecords(kComing);
  for (int32_t recNo = 0; recNo < kComing; ++recNo) {
    index.AddRecord();
    WriteValue(index, recNo, 0, 1, uint8_t(recNo));
    if ((recNo + 1) % 500 != 0) continue;
    file.Written = 0;
    ASSERT_TRUE(updater.Save(index, file));
    if (recNo + 1 == 500) {
      EXPECT_GE(file.GetSize(), int64_t(kComing) * 32);
    } else {
      // The file header's block, two of slots, two of run lists and the last one, at most.
      EXPECT_LE(file.Written, int64_t(6 * (TkwBLOBIndexUpdater::kStoredBlock + 5) + 8))
          << "records " << recNo + 1;
    }
  }
  EXPECT_EQ(ReadBack(file, index), index.BuildImage());

  index.AddRecord();
  WriteValue(index, kComing, 0, 1, 3);
  file.Written = 0;
  ASSERT_TRUE(updater.Save(index, file));
  EXPECT_GE(file.Written, file.GetSize());
  EXPECT_EQ(ReadBack(file, index), index.BuildImage());
}

}  // namespace
}  // namespace ferrox
