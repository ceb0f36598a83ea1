// Volume answers from statfs (the file-system magic number) and statvfs (free space).
// vfat and msdos share one magic number; the mount table tells them apart.

#include "platform/os/volume_info.h"

#include <mntent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace ferrox {

namespace {

// statfs f_type values (linux/magic.h and the file systems' own sources).
constexpr int64_t kExtMagic = 0xEF53;  // ext2, ext3, ext4
constexpr int64_t kXfsMagic = 0x58465342;
constexpr int64_t kBtrfsMagic = 0x9123683E;
constexpr int64_t kZfsMagic = 0x2FC12FC1;
constexpr int64_t kTmpfsMagic = 0x01021994;
constexpr int64_t kRamfsMagic = 0x858458F6;
constexpr int64_t kOverlayMagic = 0x794C7630;
constexpr int64_t kNfsMagic = 0x6969;
constexpr int64_t kCifsMagic = 0xFF534D42;
constexpr int64_t kSmb2Magic = 0xFE534D42;
constexpr int64_t kF2fsMagic = 0xF2F52010;
constexpr int64_t kJfsMagic = 0x3153464A;
constexpr int64_t kReiserfsMagic = 0x52654973;
constexpr int64_t kFuseMagic = 0x65735546;
constexpr int64_t kBcachefsMagic = 0xCA451A4E;
constexpr int64_t kMsdosMagic = 0x4D44;  // vfat and msdos
constexpr int64_t kIso9660Magic = 0x9660;
constexpr int64_t kUdfMagic = 0x15013346;

constexpr int64_t kUnlimitedFileSize = INT64_C(9223372036854775806);
constexpr int64_t kFatFileSize = 2147483647;

// statfs needs an existing path: a file that is yet to be created is asked by its folder.
std::string ExistingAncestor(const std::string& path) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::absolute(path, error);
  if (error) return ".";
  while (!std::filesystem::exists(current, error) && current.has_parent_path() &&
         current != current.parent_path())
    current = current.parent_path();
  return current.string();
}

// The mount table's type of the volume holding path ("vfat", "msdos"), or empty.
std::string MountedType(const std::string& path) {
  struct stat target = {};
  if (stat(path.c_str(), &target) != 0) return "";
  FILE* table = setmntent("/proc/self/mounts", "r");
  if (table == nullptr) return "";
  std::string type;
  while (mntent* entry = getmntent(table)) {
    struct stat mountPoint = {};
    if (stat(entry->mnt_dir, &mountPoint) == 0 && mountPoint.st_dev == target.st_dev)
      type = entry->mnt_type;  // the last mount over a device is the visible one
  }
  endmntent(table);
  return type;
}

std::string NameOfMagic(int64_t magic, const std::string& path) {
  switch (magic) {
    case kExtMagic:
    case kXfsMagic:
    case kBtrfsMagic:
    case kZfsMagic:
    case kTmpfsMagic:
    case kRamfsMagic:
    case kOverlayMagic:
    case kNfsMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kF2fsMagic:
    case kJfsMagic:
    case kReiserfsMagic:
    case kFuseMagic:
    case kBcachefsMagic: return "NTFS";
    case kMsdosMagic: return MountedType(path) == "msdos" ? "FAT16" : "FAT32";
    case kIso9660Magic: return "CDFS";
    case kUdfMagic: return "FS_UDF";
    default: return "";
  }
}

}  // namespace

std::string VolumeFileSystemName(const std::string& path) {
  std::string existing = ExistingAncestor(path);
  struct statfs info = {};
  if (statfs(existing.c_str(), &info) != 0) return "";
  return NameOfMagic(int64_t(uint32_t(info.f_type)), existing);
}

int64_t VolumeFreeBytes(const std::string& path) {
  struct statvfs info = {};
  if (statvfs(ExistingAncestor(path).c_str(), &info) != 0) return -1;
  return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

int64_t VolumeLargestFileSize(const std::string& path) {
  std::string name = VolumeFileSystemName(path);
  if (name == "NTFS") return kUnlimitedFileSize;
  if (name == "FAT32" || name == "FAT16") return kFatFileSize;
  if (name == "FS_UDF") return VolumeFreeBytes(path);
  return 0;
}

}  // namespace ferrox
