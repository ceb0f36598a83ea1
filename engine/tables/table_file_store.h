// TTableFileStore: how the table engine reaches the files of its tables. The database
// manager implements it over its file stores; the table engine names files and store
// modes and never sees a file system.
#pragma once

#include <string>

#include "storage/files/abstract_file.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

// A file handed out by OpenFile stays valid until CloseFile or DeleteFile of its name.
// The store outlives every data manager of its tables.
class TTableFileStore {
public:
  virtual ~TTableFileStore() = default;
  // Raises when the store cannot be opened or refuses the file.
  virtual TAbstractFile* OpenFile(const std::string& name, TFileStoreMode storeMode,
                                  bool readOnly, bool exclusive, bool createNew) = 0;
  virtual void CloseFile(TAbstractFile* file) = 0;
  virtual bool FileExists(const std::string& name, TFileStoreMode storeMode) = 0;
  virtual bool DeleteFile(const std::string& name, TFileStoreMode storeMode) = 0;
  // Copies the file from the memory store into the database's own store.
  virtual void SaveFileToStore(const std::string& name) = 0;
};

}  // namespace ferrox
