// TMemoryPlainFileSystem: logical files in process memory. A file exists exactly while it
// is in the list of open files; closing does not end it, deleting does.
#pragma once

#include <string>

#include "storage/files/abstract_plain_file_system.h"
#include "storage/files/memory_file.h"

namespace ferrox {

// Opening an open name again reuses the same file object, rewound, with the read-only
// flag of the new call; a name that is not there can only be created.
class TMemoryPlainFileSystem : public TAbstractPlainFileSystem {
public:
  explicit TMemoryPlainFileSystem(const std::string& name);

  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  bool DeleteFile(const std::string& name) override;
  // False when the old name is absent or the new one is taken.
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  // The names with their extension.
  void GetFileList(const std::string& extension, TStringList& list) override;
};

}  // namespace ferrox
