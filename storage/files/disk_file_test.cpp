// Tests of the disk file: the messages of failed opens, the silent fallback to reading,
// reopening on a flag change, the end of file set by an empty write, delete-on-close.

#include "storage/files/disk_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>


#include "platform/os/os_file.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int64_t GiB(int64_t count) { return count << 30; }

class DiskFileTest : public ::testing::Test {
protected:
  TTempFolder FFolder;
  std::string Directory() const { return FFolder.Path() + "/"; }
};

TEST_F(DiskFileTest, FailedOpensNameTheFullPathInDoubleQuotes) {
  TDiskFile missing(nullptr, "missing.dat", Directory());
  EXPECT_EQ(MessageOf([&] { missing.Open(false); }),
            "Cannot open file \"" + Directory() + "missing.dat\"");
  EXPECT_FALSE(missing.ReadOnly());  // the fallback gives the flag back when both tries fail

  TDiskFile uncreatable(nullptr, "x.dat", Directory() + "no-such-folder/");
  EXPECT_EQ(MessageOf([&] { uncreatable.Open(true); }),
            "Cannot create file \"" + Directory() + "no-such-folder/x.dat\"");
}

TEST_F(DiskFileTest, AFileOthersDenyWritingOpensReadOnlyWithoutError) {
  WriteTextFile(FFolder.File("locked.dat"), "content");
  TOSFile holder = TOSFile::Open(FFolder.File("locked.dat"), TFileAccess::Read,
                                 TFileShare::DenyWrite, TFileCreation::OpenExisting);
  TDiskFile file(nullptr, "locked.dat", Directory());
  file.Open(false);
  EXPECT_TRUE(file.ReadOnly());
  char buffer[7];
  file.ReadBuffer(buffer, 7);
  EXPECT_EQ(std::string(buffer, 7), "content");
  EXPECT_THROW(file.WriteBuffer("x", 1), Exception);
}

// The read-only attribute stops the superuser too, so this runs as root as well.
TEST_F(DiskFileTest, AFileWithoutWritePermissionOpensReadOnly) {
  WriteTextFile(FFolder.File("ro.dat"), "content");
  std::filesystem::permissions(FFolder.File("ro.dat"), std::filesystem::perms::owner_read);
  TDiskFile file(nullptr, "ro.dat", Directory());
  file.Open(false);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(file.GetSize(), 7);
}

TEST_F(DiskFileTest, ChangingReadOnlyReopensAtTheSamePosition) {
  TDiskFile file(nullptr, "flags.dat", Directory());
  file.Open(true);
  file.WriteBuffer("0123456789", 10);
  file.SetPosition(4);
  file.SetReadOnly(true);
  EXPECT_EQ(file.GetPosition(), 4);
  EXPECT_THROW(file.WriteBuffer("x", 1), Exception);
  file.SetReadOnly(false);
  file.WriteBuffer("ab", 2);
  file.SetPosition(0);
  char buffer[10];
  file.ReadBuffer(buffer, 10);
  EXPECT_EQ(std::string(buffer, 10), "0123ab6789");
}

TEST_F(DiskFileTest, AnEmptyWriteSetsTheEndOfFileAndSetSizeCuts) {
  TDiskFile file(nullptr, "end.dat", Directory());
  file.Open(true);
  file.WriteBuffer("0123456789", 10);
  file.SetPosition(6);
  EXPECT_EQ(file.Write("", 0), 0);
  EXPECT_EQ(file.GetSize(), 6);
  file.SetSize(3);
  EXPECT_EQ(file.GetSize(), 3);
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(FFolder.File("end.dat")), 3u);
}

TEST_F(DiskFileTest, ATemporaryFileIsGoneWhenItCloses) {
  TDiskFile file(nullptr, "temp.dat", Directory());
  file.SetTemporary(true);
  file.Open(true);
  file.WriteBuffer("abc", 3);
  EXPECT_TRUE(std::filesystem::exists(FFolder.File("temp.dat")));
  file.Close();
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("temp.dat")));
}

// Sizes and positions past 2 GiB and past 4 GiB come back whole. The file is sparse: only
// the few bytes written take room on the disk.
TEST_F(DiskFileTest, SizesAndPositionsBeyondFourGiBAreKeptWhole) {
  TDiskFile file(nullptr, "large.dat", Directory());
  file.Open(true);
  file.SetSize(GiB(5) + 100);
  EXPECT_EQ(file.GetSize(), GiB(5) + 100);
  EXPECT_EQ(file.Seek(GiB(4) + 7, TSeekOrigin::soBeginning), GiB(4) + 7);
  file.WriteBuffer("tail", 4);
  EXPECT_EQ(file.GetPosition(), GiB(4) + 11);
  EXPECT_EQ(file.Seek(-100, TSeekOrigin::soEnd), GiB(5));
  EXPECT_EQ(file.Seek(-(GiB(1) - 100), TSeekOrigin::soCurrent), GiB(4) + 100);
  file.SetPosition(GiB(4) + 7);
  char buffer[4];
  file.ReadBuffer(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(FFolder.File("large.dat")), uint64_t(GiB(5) + 100));
}

}  // namespace
}  // namespace ferrox
