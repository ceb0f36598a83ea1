// TPlainTableFileStore: a table file store over one plain file system, for programs and
// tests that keep tables in a single place (a memory store, a directory) without a
// database manager. Every store mode names that one file system.
#pragma once

#include "engine/tables/table_file_store.h"
#include "storage/files/abstract_plain_file_system.h"

namespace ferrox {

// The file system must outlive the store and every file it hands out.
class TPlainTableFileStore : public TTableFileStore {
public:
  explicit TPlainTableFileStore(TAbstractPlainFileSystem& fileSystem) : FFileSystem(fileSystem) {}

  TAbstractFile* OpenFile(const std::string& name, TFileStoreMode, bool readOnly, bool exclusive,
                          bool createNew) override {
    return FFileSystem.OpenFile(name, createNew, readOnly, exclusive);
  }
  void CloseFile(TAbstractFile* file) override { FFileSystem.CloseFile(file); }
  bool FileExists(const std::string& name, TFileStoreMode) override {
    return FFileSystem.FileExists(name);
  }
  bool DeleteFile(const std::string& name, TFileStoreMode) override {
    return FFileSystem.DeleteFile(name);
  }
  // There is no other store to save to.
  void SaveFileToStore(const std::string&) override {}

  TAbstractPlainFileSystem& FileSystem() { return FFileSystem; }

private:
  TAbstractPlainFileSystem& FFileSystem;
};

}  // namespace ferrox
