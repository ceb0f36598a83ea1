// Tests of the BLOB storage over memory files: block runs and the free-run list, the
// graphic prefix, damage found by the checksum, the ".bif" image against bytes laid out
// by hand, compression and encryption, reloading with the surplus repair, and damaged
// indexes refused.

#include "engine/tables/blob_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/tables/block_compression.h"
#include "engine/tables/buffer_encryption.h"
#include "engine/tables/testing/compression_samples.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"
#include "storage/crypto/testing/bitwise_crc32.h"
#include "storage/files/memory_file.h"

namespace ferrox {
namespace {

// A table of three fields: an integer, then two BLOB columns (ordinals 0 and 1).
const std::vector<bool> kColumns = {false, true, true};
// Field numbers are indexes into kColumns, while Index().Header(record, column) counts BLOB
// columns alone, so kFirstBlob goes with column 0 and kSecondBlob with column 1.
constexpr int32_t kFirstBlob = 1, kSecondBlob = 2;

// Fixture that keeps a table's three files in memory while the log and the storage over them can
// be replaced. Written blocks wait in FLog, so a test calls Flush before it looks at raw file
// bytes or reopens. Index() shows the storage's own state, Image() what the ".bif" holds.
class BlobStorageTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto* file : {&FBif, &FBdf, &FDat}) file->Open(true);
    Reopen(TkwBLOBSettings{});
    // The block size here has to be the 512 that Reopen gives the log, since both address the same
    // ".bdf".
    FStorage->CreateIndex(512);
  }

  // A fresh storage over the same files, as a table opened again.
  void Reopen(TkwBLOBSettings settings) {
    // Kept for Image(), which needs the table version, and for tests that reopen with unchanged
    // settings. The new storage has no index yet: the caller goes on with CreateIndex or
    // LoadIndex.
    FSettings = settings;
    FLog = std::make_unique<TkwBufferLogArray>(&FDat, 0, 8, &FBdf, 512);
    FStorage = std::make_unique<TkwBLOBStorage>(kColumns, settings);
    FStorage->SetFiles(&FBif, &FBdf, FLog.get());
  }

  // An empty value gives an empty stream, which the storage takes as a deletion. The stream is
  // passed on as the filling left it, without being rewound.
  void Write(int32_t field, int32_t recNo, const TBytes& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    FStorage->kwWriteBLOBValue(&stream, field, recNo);
  }

  TBytes Read(int32_t field, int32_t recNo) {
    TMemoryStream stream;
    FStorage->kwReadBLOBValue(&stream, field, recNo);
    // The storage must hand the stream back at its start, because the ReadBuffer below copies from
    // the current position.
    EXPECT_EQ(stream.Position(), 0);
    TBytes bytes(size_t(stream.Size()));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
  }

  void Flush() {
    // Blocks go out before the index that points at them.
    FLog->FlushBuffers();
    FStorage->SaveIndex();
  }

  // Reads the file itself and not through the log, so blocks still waiting there do not show.
  TBytes FileBytes(TAbstractFile& file) {
    TBytes bytes(size_t(file.GetSize()));
    file.SetPosition(0);
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    return bytes;
  }

  void SetFileBytes(TAbstractFile& file, const TBytes& bytes) {
    // Emptied first, so that a shorter replacement leaves no tail of the old contents.
    file.SetSize(0);
    file.SetPosition(0);
    file.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  }

  TBytes Image() {
    return TkwBLOBIndex::ImageOfBifFile(FileBytes(FBif), FSettings.TableVersion);
  }

  TMemoryFile FBif{nullptr, "T.bif"}, FBdf{nullptr, "T.bdf"}, FDat{nullptr, "T.dat"};
  TkwBLOBSettings FSettings;
  // Members are destroyed in reverse order, so the storage goes before the log it points to, and
  // the log before the files declared above.
  std::unique_ptr<TkwBufferLogArray> FLog;
  std::unique_ptr<TkwBLOBStorage> FStorage;
};

TBytes Pattern(size_t size, uint8_t seed) {
  TBytes bytes(size);
  // The i / 251 term keeps the bytes from repeating every 256. Without it the 512-byte blocks of a
  // value would be equal and a swap of two would go unseen; with it byte 512 is seed + 2 where
  // byte 0 is seed.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + i / 251);
  return bytes;
}

TEST_F(BlobStorageTest, ValueTakesNewBlocksThenFreedOnes) {
  FStorage->kwAddBLOBRecord();
  const TBytes value = Pattern(1000, 1);
  Write(kFirstBlob, 0, value);
  const TkwBLOBHeader& header = FStorage->Index().Header(0, 0);
  ASSERT_EQ(header.Runs.size(), 1u);
  EXPECT_EQ(header.Runs[0].FirstBlock, 0);
  // 1000 bytes need two blocks of 512, numbers 0 and 1.
  EXPECT_EQ(header.Runs[0].BlockCount, 2);
  EXPECT_EQ(FBdf.GetSize(), 0);  // the blocks wait in the log
  Flush();
  EXPECT_EQ(FBdf.GetSize(), 1024);
  EXPECT_EQ(Read(kFirstBlob, 0), value);

  // The deletion frees run (0, 2). The 300 bytes written next need one block, which is cut from
  // the front of that run, so (1, 1) stays free.
  FStorage->DeleteBLOBValue(kFirstBlob, 0);
  EXPECT_TRUE(Read(kFirstBlob, 0).empty());
  Write(kFirstBlob, 0, Pattern(300, 2));
  ASSERT_EQ(FStorage->Index().Header(0, 0).Runs.size(), 1u);
  EXPECT_EQ(FStorage->Index().Header(0, 0).Runs[0].FirstBlock, 0);
  ASSERT_EQ(FStorage->Index().FreeRuns().size(), 1u);
  EXPECT_EQ(FStorage->Index().FreeRuns()[0].FirstBlock, 1);
  EXPECT_EQ(FStorage->Index().FreeRuns()[0].BlockCount, 1);
  EXPECT_EQ(Read(kFirstBlob, 0), Pattern(300, 2));
}

TEST_F(BlobStorageTest, IndexImageIsLaidOutAsSpecified) {
  FStorage->kwAddBLOBRecord();
  const TBytes value = Pattern(1000, 3);
  Write(kSecondBlob, 0, value);
  Flush();
  // Header, two BLOB headers (the first empty), one run of the second, no free runs.
  TBytes expected(24 + 2 * 32 + 8, 0);
  // Offsets 0 to 23 are the file header: block size, free-run count (left 0 here), BLOB columns,
  // records, and the table version as a double.
  PutI32LE(&expected[0], 512);
  PutI32LE(&expected[8], 2);
  PutI32LE(&expected[12], 1);
  PutDoubleLE(&expected[16], 4.5);
  PutI32LE(&expected[24 + 4], 88);  // the empty header's list would start where the runs do
  // The second BLOB header starts at 24 + 32 = 56 and the runs at 24 + 2 * 32 = 88. Its fields are
  // the run count, the offset of its run list, and two sizes that are equal because nothing is
  // compressed.
  PutI32LE(&expected[56 + 0], 1);
  PutI32LE(&expected[56 + 4], 88);
  PutI32LE(&expected[56 + 8], 1000);
  PutI32LE(&expected[56 + 12], 1000);
  const std::string checksum = BufferChecksumText(value.data(), 1000);
  // A length byte precedes the text; the four checksum bytes make eight Base64 characters, fill
  // included.
  expected[56 + 16] = 8;
  std::copy(checksum.begin(), checksum.end(), expected.begin() + 56 + 17);
  // The run as first block and block count: blocks 0 and 1.
  PutI32LE(&expected[88], 0);
  PutI32LE(&expected[92], 2);
  const TBytes image = Image();
  EXPECT_EQ(image, expected);
  // The ".bif" is the image length, then the image compressed by zlib.
  const TBytes bif = FileBytes(FBif);
  EXPECT_EQ(GetI32LE(bif.data()), int32_t(expected.size()));
  TBytes compressed;
  ASSERT_TRUE(kwCompressBuffer(image.data(), int32_t(image.size()), 1, compressed));
  EXPECT_EQ(TBytes(bif.begin() + 4, bif.end()), compressed);
}

TEST_F(BlobStorageTest, EmptyStreamDeletesAndGraphicPrefixIsDropped) {
  FStorage->kwAddBLOBRecord();
  Write(kFirstBlob, 0, Pattern(40, 4));
  Write(kFirstBlob, 0, {});
  EXPECT_TRUE(FStorage->Index().Header(0, 0).Empty());
  EXPECT_TRUE(Read(kFirstBlob, 0).empty());

  TBytes graphic = {0x01, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 'B', 'M'};
  const TBytes bitmap = Pattern(600, 5);
  // The first two bytes of the pattern are skipped because 'B', 'M' stand in their place. The
  // value is 10 + 598 = 608 bytes, of which 600 are stored once the 8-byte prefix is dropped.
  graphic.insert(graphic.end(), bitmap.begin() + 2, bitmap.end());
  TBytes withoutPrefix(graphic.begin() + 8, graphic.end());
  Write(kSecondBlob, 0, graphic);
  EXPECT_EQ(FStorage->Index().Header(0, 1).ValueSize, int32_t(graphic.size() - 8));
  EXPECT_EQ(Read(kSecondBlob, 0), withoutPrefix);
}

TEST_F(BlobStorageTest, FlippedByteOnDiskFailsTheChecksum) {
  FStorage->kwAddBLOBRecord();
  Write(kFirstBlob, 0, Pattern(700, 6));
  Flush();
  TBytes data = FileBytes(FBdf);
  // Byte 100 lies in the value's first block, and a CRC-32 detects any single changed bit. The
  // flush above matters: the read has to take the block from the file for the change to be seen.
  data[100] ^= 0x04;
  SetFileBytes(FBdf, data);
  EXPECT_EQ(MessageOf([&] { Read(kFirstBlob, 0); }),
            "Error in TKorvDataManager.kwReadBLOBValue - crc error");
}

TEST_F(BlobStorageTest, DeletingEveryRecordLeavesTheBareHeader) {
  for (int i = 0; i < 3; ++i) {
    FStorage->kwAddBLOBRecord();
    Write(kFirstBlob, i, Pattern(900, uint8_t(i)));
  }
  Flush();
  FStorage->DeleteBLOBRecord(1);  // the last record moves into number 1
  // Record 2 was written with seed 2, and it is now found under number 1.
  EXPECT_EQ(Read(kFirstBlob, 1), Pattern(900, 2));
  FStorage->DeleteBLOBRecord(1);
  FStorage->DeleteBLOBRecord(0);
  Flush();
  EXPECT_EQ(Image().size(), 24u);
  // Each value took two blocks, so the file held 3072 bytes. Space freed at the end is cut off the
  // file and not kept as free runs.
  EXPECT_EQ(FBdf.GetSize(), 0);
  EXPECT_EQ(GetI32LE(Image().data() + 4), 0);  // no free runs left
}

TEST_F(BlobStorageTest, RewritingOneValueKeepsTheDataFileBounded) {
  FStorage->kwAddBLOBRecord();
  // The sizes run from 700 to 999 bytes, two blocks each. Without reuse of freed blocks, 1000
  // writes would need 2000 blocks; the bound below allows four.
  for (int i = 0; i < 1000; ++i) Write(kFirstBlob, 0, Pattern(size_t(700 + i % 300), uint8_t(i)));
  Flush();
  EXPECT_LE(FBdf.GetSize(), 4 * 512);
  // The last round has i = 999: 700 + 99 = 799 bytes, with seed 999 mod 256 = 231.
  EXPECT_EQ(Read(kFirstBlob, 0), Pattern(700 + 999 % 300, uint8_t(999)));
}

TEST_F(BlobStorageTest, CompressedAndEncryptedValuesComeBack) {
  const TBytes text = testing::SampleText(50000);
  for (int32_t level : {0, 1, 2, 3}) {
    for (bool encrypted : {false, true}) {
      SetFileBytes(FBdf, {});
      Reopen(TkwBLOBSettings{level, encrypted, TSecureString(encrypted ? "pass word" : ""), 4.5});
      FStorage->CreateIndex(512);
      FStorage->kwAddBLOBRecord();
      Write(kFirstBlob, 0, text);
      Flush();
      const TkwBLOBHeader& header = FStorage->Index().Header(0, 0);
      if (level != 0) {
        EXPECT_LT(header.StoredSize * 2, header.ValueSize);
      }
      const TBytes disk = FileBytes(FBdf);
      // The first 64 bytes of the text fit in one block, so they would be found in one piece if
      // the value were stored as it is.
      const bool plainOnDisk =
          std::search(disk.begin(), disk.end(), text.begin(), text.begin() + 64) != disk.end();
      EXPECT_EQ(plainOnDisk, level == 0 && !encrypted) << level << encrypted;
      // A new storage has to get the header, sizes and checksum from the ".bif", so the read below
      // does not lean on state left by the write.
      Reopen(FSettings);
      FStorage->LoadIndex(1);
      EXPECT_EQ(Read(kFirstBlob, 0), text) << "level " << level << " encrypted " << encrypted;
    }
  }
  // The files still hold the loop's last case, level 3 with encryption, and the reads below are
  // tried on it.
  Reopen(TkwBLOBSettings{3, true, TSecureString(""), 4.5});
  FStorage->LoadIndex(1);
  EXPECT_EQ(MessageOf([&] { Read(kFirstBlob, 0); }),
            "Error in TKorvDataManager.kwReadBLOBValue - no password specified.");
  // With another password the deciphered bytes are no valid stream, so the read fails in
  // decompression before a checksum could be compared.
  Reopen(TkwBLOBSettings{3, true, TSecureString("another"), 4.5});
  FStorage->LoadIndex(1);
  EXPECT_EQ(MessageOf([&] { Read(kFirstBlob, 0); }),
            "Error in TKorvDataManager.kwReadBLOBValue - decompressing error, mode=3.");
}

// After a long value, a short one's last block holds its stored bytes and then zeros, plain
// or compressed, enciphered or not: nothing of an earlier value is left in it.
TEST_F(BlobStorageTest, TheRestOfAValuesLastBlockIsZeros) {
  for (int32_t level : {0, 1}) {
    for (bool encrypted : {false, true}) {
      SetFileBytes(FBdf, {});
      Reopen(TkwBLOBSettings{level, encrypted, TSecureString(encrypted ? "pass word" : ""), 4.5});
      FStorage->CreateIndex(512);
      FStorage->kwAddBLOBRecord();
      FStorage->kwAddBLOBRecord();
      // Ten blocks of a byte that is not zero when stored plain, so that remains of this value in
      // a reused buffer would show behind the short one.
      Write(kFirstBlob, 0, TBytes(5000, 0xAB));
      Write(kFirstBlob, 1, Pattern(10, 3));
      Flush();
      const TkwBLOBHeader& header = FStorage->Index().Header(1, 0);
      ASSERT_EQ(header.Runs.size(), 1u);
      ASSERT_EQ(header.Runs[0].BlockCount, 1);
      const TBytes disk = FileBytes(FBdf);
      const size_t start = size_t(header.Runs[0].FirstBlock) * 512;
      ASSERT_GE(disk.size(), start + 512);
      // Makes sure something was stored, so that the check below is not met by a block that was
      // never filled.
      ASSERT_GT(header.StoredSize, 0);
      EXPECT_TRUE(std::all_of(disk.begin() + ptrdiff_t(start) + header.StoredSize,
                              disk.begin() + ptrdiff_t(start) + 512, [](uint8_t b) { return b == 0; }))
          << "level " << level << " encrypted " << encrypted;
      EXPECT_EQ(Read(kFirstBlob, 1), Pattern(10, 3));
    }
  }
}

// A stream that is not a memory stream, over bytes of its own: values come through the
// general path of the write, memory streams through the direct one.
class TPlainBytesStream : public TStream {
public:
  explicit TPlainBytesStream(TBytes bytes) : FBytes(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // The position may lie past the end after a Seek; the difference is then negative and the
    // outer max turns it into a read of 0 bytes.
    const int64_t moved = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(FBytes.size()) - FAt));
    if (moved > 0) std::memcpy(buffer, FBytes.data() + FAt, size_t(moved));
    FAt += moved;
    return moved;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // The position is not limited to the size: one past the end is kept, and Read then returns 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FAt = origin == TSeekOrigin::soBeginning ? offset
          : origin == TSeekOrigin::soCurrent ? FAt + offset
                                             : int64_t(FBytes.size()) + offset;
    return FAt;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return int64_t(FBytes.size()); }

private:
  TBytes FBytes;
  int64_t FAt = 0;
};

// The checksum text worked out apart from the engine: the CRC-32 bit by bit, its four bytes
// least significant first, as Base64 with its fill.
std::string HandChecksumText(const uint8_t* bytes, size_t size) {
  const uint32_t crc = testing::BitwiseCRC32(0, bytes, size);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint8_t d[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  // The first three bytes form a 24-bit group that gives four characters of 6 bits each.
  const uint32_t first = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
  std::string text;
  for (int shift : {18, 12, 6, 0}) text += alphabet[(first >> shift) & 0x3F];
  // The fourth byte stands alone: its upper six bits give one character, its lower two, moved up
  // by four, the next. For 0xFF these are indexes 63 and 48, so the text ends in "/w==".
  text += alphabet[d[3] >> 2];
  text += alphabet[(d[3] & 0x03) << 4];
  return text + "==";
}

// Values of 0, 1, 511, 512, 513 and 3000 bytes and a graphic one, each in a record of its
// own, through a memory stream and through another kind: the ".bdf" holds each stored
// value from its first block with the rest of its last block zeros, and the ".bif" image
// holds the headers, checksum texts and runs, all laid out by hand here.
TEST_F(BlobStorageTest, StoredBytesOfValuesAroundTheBlockSizeAreLaidOutByHand) {
  // 520 bytes less the 8-byte prefix are exactly one block; if the prefix were stored, the value
  // would take two.
  TBytes graphic = Pattern(520, 9);
  const uint8_t prefix[10] = {0x01, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 'B', 'M'};
  std::copy(prefix, prefix + 10, graphic.begin());
  const std::vector<TBytes> values = {TBytes{}, Pattern(1, 5), Pattern(511, 6), Pattern(512, 7),
                                      Pattern(513, 8), Pattern(3000, 4), graphic};
  for (bool memoryStream : {true, false}) {
    SCOPED_TRACE(memoryStream ? "memory stream" : "other stream");
    // Both files are emptied, so that the second pass cannot succeed on bytes left by the first.
    SetFileBytes(FBdf, {});
    SetFileBytes(FBif, {});
    Reopen(TkwBLOBSettings{});
    FStorage->CreateIndex(512);
    for (size_t i = 0; i < values.size(); ++i) {
      FStorage->kwAddBLOBRecord();
      if (memoryStream) {
        Write(kFirstBlob, int32_t(i), values[i]);
      } else {
        TPlainBytesStream stream(values[i]);
        FStorage->kwWriteBLOBValue(&stream, kFirstBlob, int32_t(i));
      }
    }
    Flush();

    TBytes bdf;
    const size_t records = values.size();
    TBytes image(24 + records * 2 * 32, 0);
    PutI32LE(&image[0], 512);
    PutI32LE(&image[8], 2);
    PutI32LE(&image[12], int32_t(records));
    PutDoubleLE(&image[16], 4.5);
    for (size_t i = 0; i < records; ++i) {
      TBytes stored = values[i];
      if (i == 6) stored.erase(stored.begin(), stored.begin() + 8);  // the graphic prefix
      uint8_t* header = &image[24 + i * 64];
      // Run lists follow the headers in record order, so the next one starts at the present end of
      // the image, first at 24 + 7 * 64 = 472. An empty value records this offset too, though it
      // adds no run.
      const int32_t runsAt = int32_t(image.size());
      PutI32LE(header + 4, runsAt);
      PutI32LE(header + 32 + 4, runsAt + (stored.empty() ? 0 : 8));  // the empty second column
      if (stored.empty()) continue;
      // Rounded up: 512 bytes give 1 block, 513 give 2 and 3000 give 6.
      const int32_t blocks = int32_t((stored.size() + 511) / 512);
      PutI32LE(header + 0, 1);
      PutI32LE(header + 8, int32_t(stored.size()));
      PutI32LE(header + 12, int32_t(stored.size()));
      const std::string text = HandChecksumText(stored.data(), stored.size());
      header[16] = uint8_t(text.size());
      std::copy(text.begin(), text.end(), header + 17);
      // The resize may move the image's memory and leave header dangling, so the header's fields
      // are filled in before it and the run is written through a fresh index.
      image.resize(image.size() + 8);
      // Taken before the value is appended, when the expected file's length is still the value's
      // first block. The six stored values start at blocks 0, 1, 2, 3, 5 and 11.
      PutI32LE(&image[size_t(runsAt)], int32_t(bdf.size() / 512));
      PutI32LE(&image[size_t(runsAt) + 4], blocks);
      stored.resize(size_t(blocks) * 512, 0);
      bdf.insert(bdf.end(), stored.begin(), stored.end());
    }
    EXPECT_EQ(FileBytes(FBdf), bdf);
    EXPECT_EQ(Image(), image);
    for (size_t i = 1; i < records; ++i) {
      const TBytes expected = i == 6 ? TBytes(graphic.begin() + 8, graphic.end()) : values[i];
      EXPECT_EQ(Read(kFirstBlob, int32_t(i)), expected) << "record " << i;
    }
  }
}

TEST_F(BlobStorageTest, ReloadDropsSurplusRecordsAndRefusesMissingOnes) {
  for (int i = 0; i < 4; ++i) {
    FStorage->kwAddBLOBRecord();
    Write(kSecondBlob, i, Pattern(520, uint8_t(10 + i)));
  }
  Flush();
  Reopen(FSettings);
  // False means that nothing had to be repaired; the call below with fewer table records returns
  // true.
  EXPECT_FALSE(FStorage->LoadIndex(4));
  EXPECT_EQ(Read(kSecondBlob, 3), Pattern(520, 13));
  Reopen(FSettings);
  EXPECT_TRUE(FStorage->LoadIndex(2));
  EXPECT_EQ(FStorage->Index().RecordCount(), 2);
  // Each value has two blocks, so records 2 and 3 leave (4, 2) and (6, 2). They adjoin but stay
  // two runs in the list.
  EXPECT_EQ(FStorage->Index().FreeRuns().size(), 2u);  // the dropped values' runs
  EXPECT_EQ(Read(kSecondBlob, 1), Pattern(520, 11));
  Reopen(FSettings);
  // The index file still counts 4 records, because the repair above changed the loaded index and
  // was not saved.
  EXPECT_EQ(MessageOf([&] { FStorage->LoadIndex(5); }),
            "Error in TKorvDataManager.LoadBLOBIndex - damaged BLOB index: 4 BLOB records for "
            "5 table records.");
}

TEST_F(BlobStorageTest, RefusedCalls) {
  FStorage->kwAddBLOBRecord();
  EXPECT_EQ(MessageOf([&] { FStorage->kwWriteBLOBValue(nullptr, kFirstBlob, 0); }),
            "Error in TKorvDataManager.kwWriteBLOBValue - stream is not opened.");
  // Field 7 does not exist, while field 0 below exists but is the integer; the two cases have
  // different messages.
  EXPECT_EQ(MessageOf([&] { Read(7, 0); }),
            "Error in TKorvDataManager.ReadBLOBValue - 0 pointer to pFieldHeader, fieldNum = .7");
  EXPECT_EQ(MessageOf([&] { Write(0, 0, {1}); }),
            "Error in TKorvDataManager.WriteBLOBValue - not a BLOB field, fieldNum = 0");
  EXPECT_EQ(MessageOf([&] { Read(kFirstBlob, 1); }),
            "Error in TKorvDataManager.kwReadBLOBValue - record number 1 out of range.");
  // Saves the index with its one record, which the reopened storages below need for LoadIndex(1).
  Flush();
  Reopen(TkwBLOBSettings{0, true, TSecureString(""), 4.5});
  FStorage->LoadIndex(1);
  EXPECT_EQ(MessageOf([&] { Write(kFirstBlob, 0, {1, 2}); }),
            "Error in TKorvDataManager.kwWriteBLOBValue - no password specified.");
  Reopen(TkwBLOBSettings{0, false, TSecureString(""), 2.0});
  // Compares just the first sentence, which is 25 characters long.
  EXPECT_EQ(MessageOf([&] { FStorage->LoadIndex(1); }).substr(0, 25), "Unsupported table format.");
}

// Indexes whose bytes disagree with the files or with themselves.
TEST_F(BlobStorageTest, DamagedIndexesAreRefused) {
  FStorage->kwAddBLOBRecord();
  Write(kFirstBlob, 0, Pattern(1000, 7));
  Write(kSecondBlob, 0, Pattern(100, 8));
  Flush();
  const TBytes good = Image();  // runs (0, 2) and (2, 1); .bdf of 3 blocks
  struct TCase {
    const char* Why;
    // Changes a copy of the good image in place; Columns is the BLOB column count that the loader
    // is told to expect.
    std::function<void(TBytes&)> Damage;
    int32_t Columns;
  };
  // The runs follow the file header and the two BLOB headers, at offset 88. Setting the first
  // block there to 2 turns (0, 2) into (2, 2), which needs block 3 of a file that ends with block
  // 2. Setting the second run's first block to 1 makes it share block 1 with the first run.
  const int32_t firstRun = 24 + 64;
  const TCase cases[] = {
      {"run beyond the data file", [&](TBytes& i) { PutI32LE(&i[firstRun], 2); }, 2},
      {"overlapping runs", [&](TBytes& i) { PutI32LE(&i[firstRun + 8], 1); }, 2},
      {"negative block count", [&](TBytes& i) { PutI32LE(&i[firstRun + 4], -1); }, 2},
      {"columns differ", [](TBytes&) {}, 3},
      {"too many records", [](TBytes& i) { PutI32LE(&i[12], 100000000); }, 2},
      {"too many free runs", [](TBytes& i) { PutI32LE(&i[4], 3); }, 2},
      {"run list outside", [](TBytes& i) { PutI32LE(&i[24 + 4], 5000); PutI32LE(&i[24], 1); }, 2},
      {"stored size beyond blocks", [](TBytes& i) { PutI32LE(&i[24 + 8], 5000); }, 2},
      {"block size 0", [](TBytes& i) { PutI32LE(&i[0], 0); }, 2},
      {"truncated", [](TBytes& i) { i.resize(20); }, 2},
  };
  for (const TCase& test : cases) {
    TBytes image = good;
    test.Damage(image);
    TkwBLOBIndex index;
    const std::string message =
        MessageOf([&] { index.LoadImage(image.data(), image.size(), test.Columns, FBdf.GetSize()); });
    // rfind with position 0 tests for a prefix; the detail after it differs from case to case.
    EXPECT_EQ(message.rfind("Error in TKorvDataManager.LoadBLOBIndex - damaged BLOB index: ", 0), 0u)
        << test.Why << ": " << message;
  }
  TkwBLOBIndex index;
  // The unchanged image loads with the same arguments, which shows that the refusals above come
  // from the damage. Blocks 0 to 2 are in use, so the next new one is 3.
  index.LoadImage(good.data(), good.size(), 2, FBdf.GetSize());
  EXPECT_EQ(index.NextBlock(), 3);
}

}  // namespace
}  // namespace ferrox
