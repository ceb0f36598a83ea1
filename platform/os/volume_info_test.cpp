#include "platform/os/volume_info.h"

#include <mntent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace ferrox {
namespace {

// The mount table's type for the volume of path, read independently of the code under test.
std::string MountType(const std::string& path) {
  struct stat target = {};
  if (stat(path.c_str(), &target) != 0) return "";
  FILE* table = setmntent("/proc/self/mounts", "r");
  std::string type;
  while (mntent* entry = getmntent(table)) {
    struct stat point = {};
    if (stat(entry->mnt_dir, &point) == 0 && point.st_dev == target.st_dev) type = entry->mnt_type;
  }
  endmntent(table);
  return type;
}

TEST(VolumeInfo, TheBuildFolderIsAnUnlimitedVolumeWithFreeSpace) {
  const std::string build = FERROX_BINARY_DIR;
  const std::string type = MountType(build);
  const bool unlimited = type == "ext4" || type == "ext3" || type == "ext2" || type == "xfs" ||
                         type == "btrfs" || type == "zfs" || type == "tmpfs" || type == "overlay";
  if (!unlimited) GTEST_SKIP() << "build folder on " << type;

  EXPECT_EQ(VolumeFileSystemName(build), "NTFS");
  EXPECT_EQ(VolumeLargestFileSize(build), INT64_C(9223372036854775806));
  // A file that does not exist yet is asked by its folder.
  EXPECT_EQ(VolumeFileSystemName(build + "/not/yet/there.kvd"), "NTFS");

  int64_t free = VolumeFreeBytes(build);
  int64_t expected = int64_t(std::filesystem::space(build).available);
  EXPECT_GT(free, 0);
  // Other programs write meanwhile; a gigabyte of slack keeps the comparison fair.
  EXPECT_LT(std::llabs(free - expected), INT64_C(1) << 30);
}

TEST(VolumeInfo, AVolumeOfUnknownTypeGivesNoAnswer) {
  ASSERT_EQ(MountType("/proc"), "proc");
  EXPECT_EQ(VolumeFileSystemName("/proc"), "");
  EXPECT_EQ(VolumeLargestFileSize("/proc"), 0);
}

TEST(VolumeInfo, SharedMemoryIsUnlimited) {
  if (MountType("/dev/shm") != "tmpfs") GTEST_SKIP() << "no tmpfs at /dev/shm";
  EXPECT_EQ(VolumeFileSystemName("/dev/shm"), "NTFS");
}

}  // namespace
}  // namespace ferrox
