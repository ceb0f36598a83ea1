// What a volume tells about itself, given any path on it (the file need not exist yet):
// its file-system type under the Windows name the container's part-size table uses, the
// free bytes the caller may use, and the largest file it can hold.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// "NTFS" for the Linux file systems without a practical file-size limit (ext2/3/4, xfs,
// btrfs, zfs, tmpfs, overlay, nfs, ...), "FAT32" for vfat, "FAT16" for msdos, "CDFS" for
// iso9660, "FS_UDF" for udf; empty for any other or when the volume does not answer.
std::string VolumeFileSystemName(const std::string& path);

// Free bytes available to the caller (not to root's reserve); -1 when unknown.
int64_t VolumeFreeBytes(const std::string& path);

// The largest file the volume holds, by its file-system name: NTFS 9223372036854775806,
// FAT32 and FAT16 2147483647, FS_UDF the free bytes, CDFS and unknown volumes 0.
int64_t VolumeLargestFileSize(const std::string& path);

}  // namespace ferrox
