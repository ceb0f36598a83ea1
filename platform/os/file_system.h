// Files and folders by name: existence, deletion, renaming, the read-only attribute and
// the listing of a folder by a wildcard mask, as the Windows calls behaved. Names compare
// case-sensitively, as Linux file systems do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrox {

// A regular file (not a folder) exists at path.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// False when the file could not be removed (missing, or not allowed).
bool DeleteFile(const std::string& path);
// Moves oldPath to newPath; false when that fails or newPath already exists.
bool RenameFile(const std::string& oldPath, const std::string& newPath);

// Windows attribute bits that the engine reads or writes.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faNormal = 0x80;

// faReadOnly when the owner may not write the file; faDirectory for a folder; faNormal
// when neither. Raises EOSError when the path cannot be examined.
uint32_t FileGetAttributes(const std::string& path);
// Sets or clears the read-only attribute (the write permissions); raises EOSError when
// the caller may not change them (not the owner).
void FileSetAttributes(const std::string& path, uint32_t attributes);

struct TFileEntry {
  std::string Name;      // bare name inside the folder
  bool IsDirectory;      // a folder rather than a file
  int64_t Size;          // bytes (0 for a folder)
};

// The entries of folder whose names match mask, as FindFirst/FindNext listed them: "*"
// matches any run of characters, "?" one character, and a mask ending in ".*" also
// matches a name without any extension ("name.*" finds "name"). "." and ".." are never
// listed. Entries come sorted by name (byte order). A missing folder gives an empty list.
std::vector<TFileEntry> FindFiles(const std::string& folder, const std::string& mask);

// The wildcard rule of FindFiles for one name.
bool MatchesFileMask(const std::string& name, const std::string& mask);

}  // namespace ferrox
