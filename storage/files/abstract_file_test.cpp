// Tests of the shared file operations: exact-count reads and writes, the size through
// Seek, and the block copy between two files.

#include "storage/files/abstract_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "platform/system/testing/exception_message.h"
#include "storage/files/memory_file.h"

namespace ferrox {
namespace {

// A memory file that records the count of every Read and Write it is asked for.
class TRecordingFile : public TMemoryFile {
public:
  // Opened at once, since a closed memory file moves nothing; the null owner means no list to
  // leave on destruction.
  TRecordingFile() : TMemoryFile(nullptr, "recorded") { Open(true); }
  int32_t Read(void* buffer, int32_t count) override {
    // Noted before the call, so the list holds the count asked for even when fewer bytes are
    // moved.
    Reads.push_back(count);
    return TMemoryFile::Read(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    Writes.push_back(count);
    return TMemoryFile::Write(buffer, count);
  }
  std::vector<int32_t> Reads;
  std::vector<int32_t> Writes;
};

// The i / 251 term keeps blocks distinct. i * 7 alone repeats every 256 bytes, and 61440 is a
// multiple of 256, so copied blocks could be swapped unnoticed; with the term, byte 0 is 0 and
// byte 61440 is 244.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

// Moves the file's position to its end, so a test that checks the position of the same file must
// do so first. The int32_t count limits it to files below 2 GiB.
std::vector<uint8_t> Content(TAbstractFile& file) {
  std::vector<uint8_t> bytes(size_t(file.GetSize()));
  file.SetPosition(0);
  file.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

TEST(AbstractFileCopyFrom, CountZeroCopiesTheWholeSourceFromItsStartIn61440ByteBlocks) {
  TRecordingFile source;
  const std::vector<uint8_t> bytes = Pattern(150000);
  source.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  source.SetPosition(1234);  // count 0 rewinds the source first
  source.Reads.clear();
  TRecordingFile destination;

  EXPECT_EQ(destination.CopyFrom(source, 0), 150000);
  // 61440 + 61440 + 27120 = 150000: the last block asks only for what remains, as ReadBuffer would
  // throw on a short read.
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{61440, 61440, 27120}));
  EXPECT_EQ(destination.Writes, (std::vector<int32_t>{61440, 61440, 27120}));
  EXPECT_EQ(Content(destination), bytes);
}

TEST(AbstractFileCopyFrom, CountCopiesFromTheSourcePosition) {
  TRecordingFile source;
  const std::vector<uint8_t> bytes = Pattern(1000);
  source.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  source.SetPosition(100);
  TRecordingFile destination;

  EXPECT_EQ(destination.CopyFrom(source, 300), 300);
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{300}));
  EXPECT_EQ(Content(destination), std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 400));
  // The source is left just after the copied bytes, 100 + 300, so a further copy would carry on
  // from there.
  EXPECT_EQ(source.GetPosition(), 400);
}

TEST(AbstractFileCopyFrom, MoreThanTheSourceHoldsIsAReadError) {
  TRecordingFile source;
  const std::vector<uint8_t> bytes = Pattern(10);
  source.WriteBuffer(bytes.data(), 10);
  source.SetPosition(0);
  TRecordingFile destination;
  // All 11 bytes fit in one block, so the read fails before anything is written to the
  // destination.
  EXPECT_EQ(MessageOf([&] { destination.CopyFrom(source, 11); }),
            "TAbstractFile.ReadBuffer - Stream read error");
}

TEST(AbstractFileBuffers, ShortMovesRaiseTheirMessagesAndZeroCountsMoveNothing) {
  TMemoryFile closed(nullptr, "closed");  // a closed memory file moves nothing
  uint8_t byte = 0;
  // A count of 0 returns before Read or Write is called, so even a closed file raises nothing.
  closed.ReadBuffer(&byte, 0);
  closed.WriteBuffer(&byte, 0);
  EXPECT_EQ(MessageOf([&] { closed.ReadBuffer(&byte, 1); }),
            "TAbstractFile.ReadBuffer - Stream read error");
  EXPECT_EQ(MessageOf([&] { closed.WriteBuffer(&byte, 1); }),
            "TAbstractFile.WriteBuffer - Stream write error");
}

TEST(AbstractFileSize, GetSizeKeepsThePosition) {
  TMemoryFile file(nullptr, "sized");
  file.Open(true);
  const std::vector<uint8_t> bytes = Pattern(500);
  file.WriteBuffer(bytes.data(), 500);
  file.SetPosition(42);
  EXPECT_EQ(file.GetSize(), 500);
  EXPECT_EQ(file.GetPosition(), 42);
}

TEST(MemoryFile, OpenWithoutCreateIsRefusedAndCloseLosesTheContent) {
  TMemoryFile file(nullptr, "memo.dat");
  EXPECT_EQ(MessageOf([&] { file.Open(false); }),
            "TMemoryFile.Open - File cannot be open, only creation is available.");
  file.Open(true);
  file.WriteBuffer("abc", 3);
  file.Close();
  file.Open(true);
  EXPECT_EQ(file.GetSize(), 0);
}

// A file of any size that takes no room: it reads as whatever the buffer held, except
// that its last four bytes read as "tail", and of what is written to it keeps only the
// size and the last four bytes of the latest write.
class TRoomlessFile : public TAbstractFile {
public:
  TRoomlessFile() : TAbstractFile(nullptr, "roomless") {}
  void SetSize(int64_t size) override { FSize = size; }
  void Close() override {}
  void Flush() override {}
  void Open(bool) override {}
  int32_t Read(void* buffer, int32_t count) override {
    // The clamp runs in 64 bits before the narrowing, so more than 2 GiB left still gives count,
    // and a position past the end gives 0.
    const int32_t moved = int32_t(std::clamp<int64_t>(FSize - FPosition, 0, count));
    FPosition += moved;
    // Marks only a read that ends exactly at the end of the file and has room for the four
    // letters.
    if (moved >= 4 && FPosition == FSize) {
      std::copy_n("tail", 4, static_cast<char*>(buffer) + moved - 4);
    }
    return moved;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPosition = origin == TSeekOrigin::soBeginning ? offset
                : origin == TSeekOrigin::soCurrent ? FPosition + offset
                                                   : FSize + offset;
    return FPosition;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    // std::max keeps the start inside the buffer when fewer than four bytes are written.
    Last.assign(bytes + std::max(0, count - 4), bytes + count);
    FPosition += count;
    // Writing inside the file leaves the size alone; only passing the end makes it grow.
    FSize = std::max(FSize, FPosition);
    return count;
  }
  std::string Last;  // the last bytes of the latest write

private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

TEST(AbstractFileCopyFrom, CountZeroCopiesASourceOfMoreThanTwoGiB) {
  // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The size,
  // 2147483748, is 101 above the largest int32_t, so a size or running count cut to 32 bits would
  // turn negative.
  const int64_t kSize = (int64_t(2) << 30) + 100;
  TRoomlessFile source;
  source.SetSize(kSize);
  source.SetPosition(77);  // rewound first
  TRoomlessFile destination;

  EXPECT_EQ(destination.CopyFrom(source, 0), kSize);
  EXPECT_EQ(destination.GetSize(), kSize);
  // Shows that the final block arrived: after 34952 full blocks, 32868 bytes remain, and their
  // last four are the mark.
  EXPECT_EQ(destination.Last, "tail");
  EXPECT_EQ(source.GetPosition(), kSize);
}

TEST(MemoryFile, PositionsBeyondTwoGiBAreKeptWhole) {
  // 3221225477, which would become -1073741819 if any step kept only 32 signed bits.
  const int64_t kBeyond = (int64_t(3) << 30) + 5;
  TMemoryFile file(nullptr, "far.dat");
  file.Open(true);
  file.WriteBuffer("abc", 3);
  EXPECT_EQ(file.Seek(kBeyond, TSeekOrigin::soBeginning), kBeyond);  // no room is taken
  EXPECT_EQ(file.GetPosition(), kBeyond);
  // Seeking past the end does not lengthen the file; only the three bytes written count.
  EXPECT_EQ(file.GetSize(), 3);
}

}  // namespace
}  // namespace ferrox
