// The memory plain file system: the list of open memory files is the whole store.

#include "storage/files/memory_plain_file_system.h"

#include <memory>

#include "platform/system/text_encoding.h"

namespace ferrox {

// Files are kept as objects in the base class's list of open files and looked up there by name,
// ignoring letter case. OpenFile reuses a listed object or adds a new one. RenameFile changes the
// name in place, and DeleteFile destroys the object together with its content.
TMemoryPlainFileSystem::TMemoryPlainFileSystem(const std::string& name)
    : TAbstractPlainFileSystem(name, fsmMemory) {}

TAbstractFile* TMemoryPlainFileSystem::OpenFile(const std::string& name, bool create,
                                                bool readOnly, bool exclusive) {
  if (TAbstractFile* file = FindOpenFile(name)) {
    if (create) file->SetSize(0);
    file->SetPosition(0);
    file->SetReadOnly(readOnly);
    return file;
  }
  auto file = std::make_unique<TMemoryFile>(this, name);
  file->SetReadOnly(readOnly);
  file->SetExclusive(exclusive);
  // Open(false) throws here, before AddFile, so a failed open frees the new object and leaves the
  // list as it was.
  file->Open(create);
  return AddFile(std::move(file));
}

// The object holds the only copy of the content, so it must stay open.
void TMemoryPlainFileSystem::CloseFile(TAbstractFile*) {}

bool TMemoryPlainFileSystem::DeleteFile(const std::string& name) {
  TAbstractFile* file = FindOpenFile(name);
  if (file == nullptr) return false;
  // Pointers handed out earlier for this file dangle from here on.
  delete file;
  return true;
}

bool TMemoryPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  TAbstractFile* file = FindOpenFile(oldName);
  if (file == nullptr) return false;
  TAbstractFile* target = FindOpenFile(newName);
  // Renaming a.dat to A.DAT finds the file itself as the target and goes through.
  if (target != nullptr && target != file) return false;  // two files of one name would hide one
  file->SetFileName(newName);
  return true;
}

bool TMemoryPlainFileSystem::FileExists(const std::string& name) {
  return FindOpenFile(name) != nullptr;
}

void TMemoryPlainFileSystem::GetFileList(const std::string& extension, TStringList& list) {
  list.Clear();
  for (int32_t i = 0; i < OpenFileCount(); ++i) {
    const std::string& name = OpenFileAt(i)->FileName();
    if (SameText(ExtractFileExt(name), extension)) list.Add(name);
  }
}

}  // namespace ferrox
