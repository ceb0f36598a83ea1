// A memory file system whose files count the reads made through them, so that tests can
// see how often the table engine goes to its files (page loads that miss the cache).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "storage/files/memory_file.h"
#include "storage/files/memory_plain_file_system.h"

namespace ferrox {

// The counts live in the file system, by file name, and outlive reopens of the files.
class TReadCountingFileSystem : public TMemoryPlainFileSystem {
public:
  TReadCountingFileSystem() : TMemoryPlainFileSystem("counting") {}

  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                          bool exclusive) override {
    if (FindOpenFile(name) != nullptr)
      return TMemoryPlainFileSystem::OpenFile(name, create, readOnly, exclusive);
    auto file = std::make_unique<TCountingFile>(this, name, FReads[name]);
    file->SetReadOnly(readOnly);
    file->SetExclusive(exclusive);
    file->Open(create);
    return AddFile(std::move(file));
  }

  // Read calls made on the file of that name so far.
  int64_t Reads(const std::string& name) { return FReads[name]; }

private:
  class TCountingFile : public TMemoryFile {
  public:
    TCountingFile(TAbstractPlainFileSystem* owner, const std::string& name, int64_t& reads)
        : TMemoryFile(owner, name), FReads(reads) {}
    int32_t Read(void* buffer, int32_t count) override {
      ++FReads;
      return TMemoryFile::Read(buffer, count);
    }

  private:
    int64_t& FReads;
  };

  std::map<std::string, int64_t> FReads;  // node-based: the files keep references
};

}  // namespace ferrox
