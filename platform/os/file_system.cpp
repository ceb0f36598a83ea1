// Files and folders by name, and the wildcard listing of a folder.

#include "platform/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/os_error.h"
#include "platform/system/wildcard_mask.h"

namespace ferrox {

namespace {

// Answers questions about paths and changes files through POSIX calls, presenting the results in
// Windows terms. Queries go through stat, which follows symbolic links, so a link is judged by its
// target and a dangling one counts as missing. Existence checks, deletion and renaming report
// failure as false, the attribute functions raise EOSError with errno, and a listing leaves out
// what it cannot examine.
constexpr mode_t kAllWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const std::string& path, struct stat& status) {
  return stat(path.c_str(), &status) == 0;
}


}  // namespace

// Whatever is not a folder counts, so a pipe or a device is reported as a file too.
bool FileExists(const std::string& path) {
  struct stat status = {};
  return StatPath(path, status) && !S_ISDIR(status.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat status = {};
  return StatPath(path, status) && S_ISDIR(status.st_mode);
}

bool DeleteFile(const std::string& path) {
  // A link to a folder is refused here as well, since the check looks at the link's target.
  if (DirectoryExists(path)) return false;
  return unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
  // The kernel tests for newPath and renames in one step, so a file created meanwhile is not
  // overwritten; an existing newPath fails with EEXIST and returns false below.
  if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // File systems without the no-replace flag: test first, then rename.
  if (errno != EINVAL) return false;
  // lstat looks at the link itself, so even a dangling link at newPath counts as existing.
  struct stat status = {};
  if (lstat(newPath.c_str(), &status) == 0) return false;
  return rename(oldPath.c_str(), newPath.c_str()) == 0;
}

uint32_t FileGetAttributes(const std::string& path) {
  struct stat status = {};
  if (!StatPath(path, status)) throw EOSError::FromErrno("examine", path, errno);
  uint32_t attributes = 0;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  if (S_ISDIR(status.st_mode)) attributes |= faDirectory;
  // faNormal stands only alone: a writable file gives 0x80, a folder its owner may not write gives
  // 0x11.
  return attributes == 0 ? faNormal : attributes;
}

void FileSetAttributes(const std::string& path, uint32_t attributes) {
  struct stat status = {};
  if (!StatPath(path, status)) throw EOSError::FromErrno("examine", path, errno);
  // Keeps the permission, set-id and sticky bits and drops the file type, which chmod does not
  // take.
  mode_t mode = status.st_mode & 07777;
  // Setting removes write permission for everybody, but clearing gives it back to the owner only:
  // 0664 becomes 0444, then 0644. A file the owner can already write keeps its mode.
  if ((attributes & faReadOnly) != 0) {
    mode &= ~kAllWriteBits;
  } else if ((mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  if (chmod(path.c_str(), mode) != 0) throw EOSError::FromErrno("set the attributes of", path, errno);
}

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  if (MatchesWildcardMask(name, mask)) return true;
  // For "orders.*" the second try uses "orders", so a name without a dot matches; likewise "*.*"
  // is tried as "*" and finds every name.
  bool endsInAnyExtension = mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0;
  return endsInAnyExtension && MatchesWildcardMask(name, mask.substr(0, mask.size() - 2));
}

std::vector<TFileEntry> FindFiles(const std::string& folder, const std::string& mask) {
  std::vector<TFileEntry> entries;
  // An empty folder name means the current directory. A folder that cannot be opened, for whatever
  // reason, gives an empty list.
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return entries;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !MatchesFileMask(name, mask)) continue;
    struct stat status = {};
    // An entry removed while we list it is simply left out.
    if (fstatat(dirfd(directory), entry->d_name, &status, 0) != 0) continue;
    bool isDirectory = S_ISDIR(status.st_mode);
    entries.push_back({name, isDirectory, isDirectory ? 0 : int64_t(status.st_size)});
  }
  closedir(directory);
  // readdir's order is arbitrary; NTFS listed names in order, and callers may show them.
  std::sort(entries.begin(), entries.end(),
            [](const TFileEntry& a, const TFileEntry& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace ferrox
