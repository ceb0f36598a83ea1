// Tests of the plain-file-system registry: one file system per name and mode, lookup
// without regard to case, unsupported modes, and containers that do not exist.

#include "storage/files/pfs_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/testing/temp_folder.h"
#include "storage/files/disk_plain_file_system.h"

namespace ferrox {
namespace {

class PFSManagerTest : public ::testing::Test {
protected:
  TAbstractPlainFileSystem* Get(const std::string& name, TFileStoreMode mode) {
    bool readOnly = false;
    return FManager.GetPFSHandle(name, "", dfmNormal, false, readOnly, mode);
  }

  TPFSManager FManager;
  TTempFolder FFolder;
};

TEST_F(PFSManagerTest, EachNameAndModeGetsOneFileSystem) {
  TAbstractPlainFileSystem* disk = Get(FFolder.Path(), fsmDisk);
  ASSERT_NE(disk, nullptr);
  EXPECT_NE(dynamic_cast<TDiskPlainFileSystem*>(disk), nullptr);
  TAbstractPlainFileSystem* memory = Get(FFolder.Path(), fsmMemory);
  TAbstractPlainFileSystem* temporary = Get(FFolder.Path(), fsmTemporary);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(memory->StoreMode(), fsmMemory);
  EXPECT_EQ(temporary->StoreMode(), fsmTemporary);
  EXPECT_NE(memory, disk);
  EXPECT_EQ(FManager.Count(), 3);

  EXPECT_EQ(Get(FFolder.Path(), fsmDisk), disk);  // found again, not made again
  EXPECT_EQ(FManager.FindPFS(FFolder.Path(), fsmMemory), memory);
  EXPECT_EQ(FManager.FindPFS(FFolder.Path(), fsmContainer), nullptr);
  EXPECT_EQ(FManager.Count(), 3);
  EXPECT_EQ(FManager.LockDepth(), 0);
}

// The names are paths of a system whose file names tell letter case apart.
TEST_F(PFSManagerTest, NamesArePathsComparedExactly) {
  TAbstractPlainFileSystem* memory = Get("Store", fsmMemory);
  EXPECT_EQ(FManager.FindPFS("Store", fsmMemory), memory);
  EXPECT_EQ(FManager.FindPFS("STORE", fsmMemory), nullptr);
  TAbstractPlainFileSystem* other = Get("store", fsmMemory);
  EXPECT_NE(other, memory);
  EXPECT_EQ(FManager.Count(), 2);
}

TEST_F(PFSManagerTest, UnsupportedModesGiveNothing) {
  EXPECT_EQ(Get(FFolder.Path(), fsmDefault), nullptr);
  EXPECT_EQ(Get(FFolder.Path(), TFileStoreMode(9)), nullptr);
  EXPECT_EQ(FManager.Count(), 0);
  EXPECT_EQ(FManager.LockDepth(), 0);  // the lock is left on every path
}

TEST_F(PFSManagerTest, AMissingContainerGivesNothingAndCreatesNothing) {
  const std::string file = FFolder.File("missing.kvd");
  EXPECT_EQ(Get(file, fsmContainer), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FManager.Count(), 0);
  FManager.ClosePFS(file);  // nothing registered: nothing to do
}

TEST_F(PFSManagerTest, TheLockIsReentrant) {
  FManager.Lock();
  FManager.Lock();
  EXPECT_EQ(FManager.LockDepth(), 2);
  EXPECT_NE(Get("x", fsmMemory), nullptr);  // takes the lock again inside
  FManager.Unlock();
  FManager.Unlock();
  EXPECT_EQ(FManager.LockDepth(), 0);
}

}  // namespace
}  // namespace ferrox
