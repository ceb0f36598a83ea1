// The file list shared by every plain file system: ownership of open files and the
// lookup of an open file by name.

#include "storage/files/abstract_plain_file_system.h"

#include <algorithm>
#include <memory>

#include "platform/system/text_encoding.h"

namespace ferrox {

// Keeps the list of open files that derived file systems fill through AddFile and search by name.
// A file takes itself off the list in its destructor, so deleting it is enough.
TAbstractPlainFileSystem::TAbstractPlainFileSystem(std::string name, TFileStoreMode storeMode)
    : FName(std::move(name)), FStoreMode(storeMode) {}

TAbstractPlainFileSystem::~TAbstractPlainFileSystem() { FreeAllFiles(); }

TAbstractFile* TAbstractPlainFileSystem::FindOpenFile(const std::string& name) const {
  for (TAbstractFile* file : FFiles) {
    if (SameText(file->FileName(), name)) return file;
  }
  return nullptr;
}

TAbstractFile* TAbstractPlainFileSystem::AddFile(std::unique_ptr<TAbstractFile> file) {
  // Listed before release, so the unique_ptr still frees the file if push_back throws.
  FFiles.push_back(file.get());
  return file.release();
}

// Each delete shortens FFiles through RemoveFile, which ends the loop. A derived class whose files
// use its own members must call this in its destructor, before those members go.
void TAbstractPlainFileSystem::FreeAllFiles() {
  while (!FFiles.empty()) delete FFiles.back();
}

void TAbstractPlainFileSystem::RemoveFile(TAbstractFile* file) {
  const auto found = std::find(FFiles.begin(), FFiles.end(), file);
  // A file destroyed before AddFile, as when its Open throws, is not listed.
  if (found != FFiles.end()) FFiles.erase(found);
}

std::string ExtractFileExt(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string RemoveFileExt(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace ferrox
