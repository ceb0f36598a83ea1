// The disk and temporary plain file systems: names in one directory, opened as disk files.

#include "storage/files/disk_plain_file_system.h"

#include <memory>

#include "platform/os/file_system.h"
#include "platform/system/exception.h"
#include "storage/files/plain_file_name.h"

namespace ferrox {

namespace {

// Maps logical names to files in one directory and hands out the open file objects. Every
// operation on a name passes through PathOf, which checks the name before joining it to the
// directory, and both OpenFile versions end in OpenNewFile for a name not yet open. The two file
// systems differ in lifetime: the disk one frees a file on CloseFile, while the temporary one
// keeps it open and reuses it until it is deleted or renamed.
std::string WithTrailingSlash(const std::string& directory) {
  // An empty directory stays empty, since adding a slash would turn relative names into paths at
  // the root.
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + '/';
}

}  // namespace

TDiskPlainFileSystem::TDiskPlainFileSystem(const std::string& directory,
                                           TFileStoreMode storeMode)
    : TAbstractPlainFileSystem(directory, storeMode),
      FDirectoryPath(WithTrailingSlash(directory)) {}

std::string TDiskPlainFileSystem::PathOf(const std::string& operation,
                                         const std::string& name) const {
  CheckPlainFileName(operation, name);
  return FDirectoryPath + name;
}

TAbstractFile* TDiskPlainFileSystem::OpenFile(const std::string& name, bool create,
                                              bool readOnly, bool exclusive) {
  const std::string path = PathOf("TDiskPlainFileSystem.OpenFile", name);
  if (FindOpenFile(name) != nullptr) {
    throw Exception("TDiskPlainFileSystem.OpenFile - File \"" + path + "\" is already open.");
  }
  return OpenNewFile(name, create, readOnly, exclusive, false);
}

TAbstractFile* TDiskPlainFileSystem::OpenNewFile(const std::string& name, bool create,
                                                 bool readOnly, bool exclusive,
                                                 bool temporary) {
  auto file = std::make_unique<TDiskFile>(this, name, FDirectoryPath);
  // The flags go in before Open, which picks access, sharing and delete-on-close from them. If
  // Open raises, the unique_ptr frees the file and it is never registered.
  file->SetReadOnly(readOnly);
  file->SetExclusive(exclusive);
  file->SetTemporary(temporary);
  file->Open(create);
  return AddFile(std::move(file));
}

// Closing before freeing lets a failing flush reach the caller; the file is freed either way.
void TDiskPlainFileSystem::CloseFile(TAbstractFile* file) {
  std::unique_ptr<TAbstractFile> owned(file);
  // When Close raises, the handle is already closed, so the Close in the file's destructor returns
  // at once.
  if (owned) owned->Close();
}

bool TDiskPlainFileSystem::DeleteFile(const std::string& name) {
  const std::string path = PathOf("TDiskPlainFileSystem.DeleteFile", name);
  if (FindOpenFile(name) != nullptr) return false;  // an open file is not deleted under its user
  return ferrox::DeleteFile(path);
}

bool TDiskPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  // Both names are checked before anything else, so a bad new name raises even when the old one is
  // open.
  const std::string oldPath = PathOf("TDiskPlainFileSystem.RenameFile", oldName);
  const std::string newPath = PathOf("TDiskPlainFileSystem.RenameFile", newName);
  if (FindOpenFile(oldName) != nullptr) return false;  // as the platform refused it
  return ferrox::RenameFile(oldPath, newPath);
}

bool TDiskPlainFileSystem::FileExists(const std::string& name) {
  return ferrox::FileExists(PathOf("TDiskPlainFileSystem.FileExists", name));
}

void TDiskPlainFileSystem::GetFileList(const std::string& extension, TStringList& list) {
  list.Clear();
  // With ".dat" the pattern is "*.dat", and orders.dat is listed as orders.
  for (const TFileEntry& entry : FindFiles(FDirectoryPath, "*" + extension)) {
    if (!entry.IsDirectory) list.Add(RemoveFileExt(entry.Name));
  }
}

TTemporaryPlainFileSystem::TTemporaryPlainFileSystem(const std::string& directory)
    : TDiskPlainFileSystem(directory, fsmTemporary) {}

TAbstractFile* TTemporaryPlainFileSystem::OpenFile(const std::string& name, bool create,
                                                   bool readOnly, bool exclusive) {
  // Called only for its name check; the path is not needed here.
  PathOf("TTemporaryPlainFileSystem.OpenFile", name);
  if (TAbstractFile* file = FindOpenFile(name)) {
    // A reused file keeps the flags of its first opening; create only empties it, as creating anew
    // would.
    if (create) file->SetSize(0);
    file->SetPosition(0);
    return file;
  }
  return OpenNewFile(name, create, readOnly, exclusive, true);
}

void TTemporaryPlainFileSystem::CloseFile(TAbstractFile*) {}

bool TTemporaryPlainFileSystem::DeleteFile(const std::string& name) {
  const std::string path = PathOf("TTemporaryPlainFileSystem.DeleteFile", name);
  TAbstractFile* open = FindOpenFile(name);
  // Deleting null does nothing, so a name that is not open goes straight to the disk.
  delete open;
  return ferrox::DeleteFile(path) || open != nullptr;
}

bool TTemporaryPlainFileSystem::RenameFile(const std::string& oldName,
                                           const std::string& newName) {
  const std::string oldPath = PathOf("TTemporaryPlainFileSystem.RenameFile", oldName);
  const std::string newPath = PathOf("TTemporaryPlainFileSystem.RenameFile", newName);
  delete FindOpenFile(oldName);
  return ferrox::RenameFile(oldPath, newPath);
}

}  // namespace ferrox
