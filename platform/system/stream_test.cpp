// Streams: memory and file streams moved past their end, resized, copied in blocks,
// and the errors of short moves and failed opens.
#include "platform/system/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the test's files, removed with everything in it.
class TempFolder {
public:
  // The process id separates test runs going on at once, and the counter separates folders within
  // one process.
  TempFolder() {
    FPath = fs::temp_directory_path() / ("ferrox_stream_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(FCounter++));
    fs::create_directories(FPath);
  }
  ~TempFolder() { fs::remove_all(FPath); }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
  static inline int FCounter = 0;
  fs::path FPath;
};

// The product i * 7 alone repeats every 256 bytes, so i / 251 is added to shift later stretches.
// Byte 0 is 0, byte 256 is 1 and byte 61440 is 244, which makes a block copied to the wrong place
// show up.
TBytes Pattern(size_t size) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Reads through the standard library instead of TFileStream, so that what was written is checked
// independently of the class under test.
TBytes FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// A memory stream that counts the reads it is asked for and their largest size.
class TCountingStream : public TMemoryStream {
public:
  int64_t Read(void* buffer, int64_t count) override {
    // CopyFrom reaches this override through ReadBuffer, which calls the virtual Read once for
    // each block.
    LargestRead = std::max(LargestRead, count);
    ++Reads;
    return TMemoryStream::Read(buffer, count);
  }
  int64_t LargestRead = 0;
  int Reads = 0;
};

// The same checks run on both kinds of stream.
class StreamKindTest : public ::testing::TestWithParam<bool> {
protected:
  // The parameter false gives a memory stream and true a file stream. The tests hold the result in
  // a local, so a file is closed before the fixture removes its folder.
  std::unique_ptr<TStream> MakeStream() {
    if (!GetParam()) return std::make_unique<TMemoryStream>();
    return std::make_unique<TFileStream>(FFolder.File("s.bin"), TFileStreamMode::fmCreate);
  }
  TempFolder FFolder;
};

TEST_P(StreamKindTest, SeekBeyondEndReadsNothingAndWriteFillsGapWithZeros) {
  auto stream = MakeStream();
  stream->WriteBuffer("abc", 3);
  EXPECT_EQ(stream->Seek(10, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(stream->Size(), 3);
  // The nines show whether a read past the end touched the buffer.
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_EQ(buffer[0], 9);
  stream->WriteBuffer("Z", 1);
  EXPECT_EQ(stream->Size(), 11);
  EXPECT_EQ(stream->Position(), 11);
  TBytes all(11);
  stream->SetPosition(0);
  stream->ReadBuffer(all.data(), 11);
  EXPECT_EQ(all, (TBytes{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 'Z'}));

  // The size is 11 here, so -2 from the end is 9 and one further is 10. Below, -12 from the end
  // would be -1 and must be refused.
  EXPECT_EQ(stream->Seek(-2, TSeekOrigin::soEnd), 9);
  EXPECT_EQ(stream->Seek(1, TSeekOrigin::soCurrent), 10);
  EXPECT_THROW(stream->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  EXPECT_THROW(stream->Seek(-12, TSeekOrigin::soEnd), EStreamError);
}

TEST_P(StreamKindTest, SetSizeShrinksAndGrowsWithZeros) {
  auto stream = MakeStream();
  TBytes data = Pattern(100);
  stream->WriteBuffer(data.data(), 100);
  stream->SetSize(40);
  EXPECT_EQ(stream->Size(), 40);
  // Growing again after the cut must give zeros in bytes 40 to 59, not the pattern that stood
  // there before.
  stream->SetSize(60);
  EXPECT_EQ(stream->Size(), 60);
  TBytes back(60);
  // The two kinds differ at this point: the memory stream's position was pulled back to 40, while
  // the file's is still 100. The rewind makes the rest the same for both.
  stream->SetPosition(0);
  stream->ReadBuffer(back.data(), 60);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 40, data.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 40, back.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_THROW(stream->SetSize(-1), EStreamError);
}

TEST_P(StreamKindTest, ShortReadRaisesReadError) {
  auto stream = MakeStream();
  stream->WriteBuffer("12345", 5);
  stream->SetPosition(2);
  char buffer[8];
  EXPECT_EQ(stream->Read(buffer, 8), 3);
  // The read above consumed the last 3 bytes, so the position is set back to leave 3 available for
  // a request of 4.
  stream->SetPosition(2);
  try {
    stream->ReadBuffer(buffer, 4);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  stream->ReadBuffer(buffer, 0);  // nothing asked, nothing raised
}

TEST_P(StreamKindTest, CopyFromWholeSourceInBlocks) {
  const size_t size = 200000;
  TBytes data = Pattern(size);
  TCountingStream source;
  source.WriteBuffer(data.data(), int64_t(size));  // position at the end: count 0 rewinds
  auto destination = MakeStream();
  // The four bytes in front show that the copy lands at the destination's current position and
  // does not rewind it.
  destination->WriteBuffer("head", 4);
  EXPECT_EQ(destination->CopyFrom(source, 0), int64_t(size));
  EXPECT_EQ(source.LargestRead, kCopyFromBlockSize);
  EXPECT_EQ(source.Reads, 4);  // 3 full blocks of 61440 and one of 15680
  EXPECT_EQ(destination->Size(), int64_t(size) + 4);
  TBytes back(size);
  destination->SetPosition(4);
  destination->ReadBuffer(back.data(), int64_t(size));
  EXPECT_EQ(back, data);
}

TEST_P(StreamKindTest, CopyFromPartOfSourceAndFromShortSource) {
  TMemoryStream source;
  TBytes data = Pattern(1000);
  source.WriteBuffer(data.data(), 1000);
  // A count other than 0 copies from where the source stands: bytes 100 to 149, leaving the
  // position at 150.
  source.SetPosition(100);
  auto destination = MakeStream();
  EXPECT_EQ(destination->CopyFrom(source, 50), 50);
  TBytes back(50);
  destination->SetPosition(0);
  destination->ReadBuffer(back.data(), 50);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 100));
  EXPECT_EQ(source.Position(), 150);
  // Only 10 bytes remain for a request of 20, so the short read raises.
  source.SetPosition(990);
  EXPECT_THROW(destination->CopyFrom(source, 20), EReadError);
  EXPECT_THROW(destination->CopyFrom(source, -1), EStreamError);
}

// Each test runs twice, and the name generator ends its name with Memory or File.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamKindTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(MemoryStreamTest, SetSizeBelowPositionMovesPositionToEnd) {
  TMemoryStream stream;
  TBytes data = Pattern(10);
  stream.WriteBuffer(data.data(), 10);
  stream.SetSize(4);
  EXPECT_EQ(stream.Position(), 4);
  // The last byte kept must survive the cut unchanged.
  EXPECT_EQ(stream.Memory()[3], data[3]);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

// A position sought near the end of the 64-bit range must not wrap around and write
// outside the buffer.
TEST(MemoryStreamTest, WriteAtAPositionWhoseEndOverflowsIsRefused) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  // The seek itself succeeds, as a position may lie far past the end. Adding 10 to the maximum
  // less 2 overflows, so Write answers 0, WriteBuffer raises and the size stays 3.
  stream.Seek(std::numeric_limits<int64_t>::max() - 2, TSeekOrigin::soBeginning);
  EXPECT_THROW(stream.WriteBuffer("0123456789", 10), EWriteError);
  EXPECT_EQ(stream.Size(), 3);
}

TEST(MemoryStreamTest, FileRoundTripAndStreamLoadMatchBytes) {
  TempFolder folder;
  TBytes data = Pattern(5000);
  TMemoryStream stream;
  stream.WriteBuffer(data.data(), int64_t(data.size()));
  stream.SaveToFile(folder.File("saved.bin"));
  EXPECT_EQ(FileBytes(folder.File("saved.bin")), data);

  TMemoryStream loaded;
  // Leaves old contents and a position of 11, both of which the load has to replace.
  loaded.WriteBuffer("old content", 11);
  loaded.LoadFromFile(folder.File("saved.bin"));
  EXPECT_EQ(loaded.Bytes(), data);
  EXPECT_EQ(loaded.Position(), 0);

  TMemoryStream copy;
  // LoadFromStream rewinds its source, so this position must not shorten the copy.
  loaded.SetPosition(1234);
  copy.LoadFromStream(loaded);
  EXPECT_EQ(copy.Bytes(), data);
  TMemoryStream target;
  target.WriteBuffer("xy", 2);
  copy.SaveToStream(target);
  // The 5000 bytes follow the 2 already there, since saving writes at the target's position.
  EXPECT_EQ(target.Size(), 5002);
}

TEST(FileStreamTest, OpenModes) {
  TempFolder folder;
  std::string name = folder.File("modes.bin");
  {
    // Each stream has its own scope, so its descriptor is closed before the next one opens the
    // same file.
    TFileStream created(name, TFileStreamMode::fmCreate);
    created.WriteBuffer("0123456789", 10);
  }
  {
    TFileStream again(name, TFileStreamMode::fmCreate);  // truncates
    EXPECT_EQ(again.Size(), 0);
    again.WriteBuffer("abcdef", 6);
  }
  {
    TFileStream readWrite(name, TFileStreamMode::fmOpenReadWrite);
    EXPECT_EQ(readWrite.Size(), 6);
    // Opening for read and write keeps the contents, so only bytes 2 and 3 change and the size
    // stays 6.
    readWrite.SetPosition(2);
    readWrite.WriteBuffer("XY", 2);
  }
  EXPECT_EQ(FileBytes(name), (TBytes{'a', 'b', 'X', 'Y', 'e', 'f'}));
  TFileStream readOnly(name, TFileStreamMode::fmOpenRead);
  char buffer[6];
  readOnly.ReadBuffer(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), "abXYef");
  // The system refuses to write to a descriptor opened read only, and that failure arrives as
  // EWriteError.
  EXPECT_THROW(readOnly.WriteBuffer("q", 1), EWriteError);
  EXPECT_EQ(readOnly.FileName(), name);
}

TEST(FileStreamTest, FailedOpenAndCreateNameTheFile) {
  TempFolder folder;
  std::string missing = folder.File("missing.bin");
  try {
    TFileStream stream(missing, TFileStreamMode::fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // Creating a file does not create its parent folder, so the open fails even in fmCreate mode.
  std::string inMissingFolder = folder.File("nowhere/new.bin");
  try {
    TFileStream stream(inMissingFolder, TFileStreamMode::fmCreate);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + inMissingFolder + "\". No such file or directory");
  }
  TMemoryStream stream;
  // The exception from the file stream's constructor passes through LoadFromFile unchanged.
  EXPECT_THROW(stream.LoadFromFile(missing), EFOpenError);
}

}  // namespace
}  // namespace ferrox
