// TDiskPlainFileSystem and TTemporaryPlainFileSystem: the logical files of one directory
// on disk, as plain files or as delete-on-close temporary files.
#pragma once

#include <string>

#include "storage/files/abstract_plain_file_system.h"
#include "storage/files/disk_file.h"

namespace ferrox {

// Every name is checked with CheckPlainFileName before it becomes a path. A name can be
// open once at a time.
class TDiskPlainFileSystem : public TAbstractPlainFileSystem {
public:
  explicit TDiskPlainFileSystem(const std::string& directory,
                                TFileStoreMode storeMode = fsmDisk);

  // The directory path, ending in '/' when not empty.
  const std::string& DirectoryPath() const { return FDirectoryPath; }

  // A name already open raises "TDiskPlainFileSystem.OpenFile - File \"<path>\" is
  // already open."
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  // Both refuse (false) a name that is open here, as the platform refuses an open file.
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  // The names without their extension.
  void GetFileList(const std::string& extension, TStringList& list) override;

protected:
  std::string PathOf(const std::string& operation, const std::string& name) const;
  // Makes, opens and registers a new disk file with the flags given.
  TAbstractFile* OpenNewFile(const std::string& name, bool create, bool readOnly,
                             bool exclusive, bool temporary);

private:
  std::string FDirectoryPath;  // ends in '/' when not empty
};

// Files are created delete-on-close: they exist while their file object lives. Closing a
// file keeps it open (so its content survives until it is deleted or the file system
// ends); opening an open name again reuses the same file object, rewound.
class TTemporaryPlainFileSystem : public TDiskPlainFileSystem {
public:
  explicit TTemporaryPlainFileSystem(const std::string& directory);

  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  // True when the file is gone afterwards: freeing an open file deletes it already.
  bool DeleteFile(const std::string& name) override;
  // An open file of the old name is freed (and so deleted) first.
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
};

}  // namespace ferrox
