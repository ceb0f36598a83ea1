// TAbstractPlainFileSystem: one place where named logical files live (a directory, a
// directory of temporary files, process memory or a container file), with the operations
// the table engine needs: open, close, delete, rename, test and list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/string_list.h"
#include "storage/files/abstract_file.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

// Owns the files it hands out: destroying the file system frees every file still open.
// A file returned by OpenFile stays valid until CloseFile, DeleteFile or RenameFile of
// its name frees it, or the file system ends; the caller never deletes it.
class TAbstractPlainFileSystem {
public:
  TAbstractPlainFileSystem(std::string name, TFileStoreMode storeMode);
  virtual ~TAbstractPlainFileSystem();
  TAbstractPlainFileSystem(const TAbstractPlainFileSystem&) = delete;
  TAbstractPlainFileSystem& operator=(const TAbstractPlainFileSystem&) = delete;

  virtual TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                                  bool exclusive) = 0;
  virtual void CloseFile(TAbstractFile* file) = 0;
  virtual bool DeleteFile(const std::string& name) = 0;
  virtual bool RenameFile(const std::string& oldName, const std::string& newName) = 0;
  virtual bool FileExists(const std::string& name) = 0;
  // Clears list, then adds the names of the files with that extension (".dat").
  virtual void GetFileList(const std::string& extension, TStringList& list) = 0;

  // The first open file whose name equals name without regard to case, or nullptr.
  TAbstractFile* FindOpenFile(const std::string& name) const;

  const std::string& Name() const { return FName; }
  TFileStoreMode StoreMode() const { return FStoreMode; }
  int32_t OpenFileCount() const { return int32_t(FFiles.size()); }
  TAbstractFile* OpenFileAt(int32_t index) const { return FFiles.at(size_t(index)); }

protected:
  // Takes ownership of a file that is open.
  TAbstractFile* AddFile(std::unique_ptr<TAbstractFile> file);
  // Frees the files in the list, the last opened first.
  void FreeAllFiles();

private:
  friend class TAbstractFile;
  void RemoveFile(TAbstractFile* file);

  std::vector<TAbstractFile*> FFiles;  // open files, owned, in opening order
  std::string FName;                   // the directory or container file it was made for
  TFileStoreMode FStoreMode;
};

// "orders.dat" -> ".dat"; "" when the name has no full stop.
std::string ExtractFileExt(const std::string& name);
// "orders.dat" -> "orders".
std::string RemoveFileExt(const std::string& name);

}  // namespace ferrox
