/*
 * Exercises the part streams through their shared interface, once in memory and once on disk. Each
 * test opens a part with create set, writes to it, then moves the position back before reading,
 * since reads and writes share one position. Failures are expected in two forms: a false or zero
 * result from the plain calls, and an exception from the buffer calls and from opening a memory
 * part without creating it.
 */
#include "storage/container/cofra_abstract_file.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/os_error.h"
#include "platform/system/exception.h"
#include "platform/system/testing/exception_message.h"
#include "storage/container/cofra_disk_file.h"
#include "storage/container/cofra_memory_file.h"

namespace ferrox {
namespace {

class PartStreamTest : public testing::Test {
protected:
  PartStreamTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-stream-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
  }
  ~PartStreamTest() override { std::filesystem::remove_all(FFolder); }
  std::string Path(const std::string& name) const { return FFolder + "/" + name; }

  std::string FFolder;
};

TEST_F(PartStreamTest, MemoryPartsCanOnlyBeCreated) {
  TCofraMemoryFile part("m", false, false);
  EXPECT_EQ(MessageOf([&] { part.Open(false); }),
            "TCofraMemoryFile.Open - File cannot be open, only creation is available.");
  ASSERT_TRUE(part.Open(true));
  part.SetPosition(10);
  part.WriteBuffer("ab", 2);  // the gap before is filled with zeros
  EXPECT_EQ(part.GetSize(), 12);
  char bytes[12] = {1};
  part.SetPosition(0);
  part.ReadBuffer(bytes, 12);
  EXPECT_EQ(std::string(bytes, 12), std::string(10, '\0') + "ab");
  EXPECT_EQ(MessageOf([&] { part.ReadBuffer(bytes, 1); }),
            "TCofraAbstractFile.ReadBuffer - Stream read error");
  part.SetSize(5);
  EXPECT_EQ(part.GetPosition(), 5);
  part.Close();
  EXPECT_EQ(part.Write("x", 1), 0);  // closed: the content is gone
}

TEST_F(PartStreamTest, DiskPartsOpenCreateAndSetTheirEnd) {
  TCofraDiskFile part(Path("d.kvd"), false, false);
  EXPECT_FALSE(part.Open(false));  // missing: false, not an exception
  ASSERT_TRUE(part.Open(true));
  part.WriteBuffer("0123456789", 10);
  part.SetPosition(4);
  // The null buffer is never read: a zero count truncates at position 4, cutting the ten bytes to
  // four.
  EXPECT_EQ(part.Write(nullptr, 0), 0);  // a write of nothing ends the file here
  EXPECT_EQ(part.GetSize(), 4);
  part.SetSize(100);
  EXPECT_EQ(part.GetSize(), 100);
  EXPECT_EQ(part.GetPosition(), 100);

  // Exclusive keeps other opens out; switching the flag reopens at the same position.
  part.SetPosition(3);
  // The reopen must not create, which would empty the file; opening resets the position to 0, so
  // it is saved before and restored after.
  part.SetExclusive(true);
  EXPECT_EQ(part.GetPosition(), 3);
  TCofraDiskFile other(Path("d.kvd"), false, true);
  EXPECT_FALSE(other.Open(false));
  part.SetExclusive(false);
  EXPECT_TRUE(other.Open(false));
  EXPECT_EQ(other.Write("x", 1), 0);  // read-only
  part.Close();
  EXPECT_FALSE(part.IsOpen());
}

TEST_F(PartStreamTest, CopyFromWithCountZeroCopiesTheWholeSource) {
  TCofraMemoryFile source("src", false, false);
  ASSERT_TRUE(source.Open(true));
  std::vector<uint8_t> bytes(150000);
  // i * 31 alone repeats every 256 bytes, and the copy block of 61440 is 240 * 256, so without the
  // second term a block copied twice would go unnoticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + i / 256);
  source.WriteBuffer(bytes.data(), int32_t(bytes.size()));  // position left at the end

  TCofraDiskFile target(Path("copy"), false, false);
  ASSERT_TRUE(target.Open(true));
  // At 61440 bytes a block this takes at least three rounds, the last one partial: 61440 + 61440 +
  // 27120.
  EXPECT_EQ(target.CopyFrom(source, 0), 150000);
  std::vector<uint8_t> back(bytes.size());
  target.SetPosition(0);
  target.ReadBuffer(back.data(), int32_t(back.size()));
  EXPECT_EQ(back, bytes);

  // A count copies from the source's position.
  source.SetPosition(100);
  TCofraMemoryFile partial("part", false, false);
  ASSERT_TRUE(partial.Open(true));
  EXPECT_EQ(partial.CopyFrom(source, 5), 5);
  uint8_t five[5];
  partial.SetPosition(0);
  partial.ReadBuffer(five, 5);
  EXPECT_TRUE(std::equal(five, five + 5, bytes.begin() + 100));
}

}  // namespace
}  // namespace ferrox
