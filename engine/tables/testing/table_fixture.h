// Test helpers of the table engine: a dataset with settable modes that records the index
// progress it is told, and a memory file store with the bytes of its files at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "storage/files/memory_plain_file_system.h"

namespace ferrox {

class TTestTableDataset : public TKorvTableDataset {
public:
  bool InMemory() const override { return FInMemory; }
  bool Temporary() const override { return FTemporary; }
  bool ReadOnly() const override { return FReadOnly; }
  void ForceReadOnly() override { FReadOnly = true; }
  std::string TablePassword() const override { return FPassword; }
  bool Encrypted() const override { return FEncrypted; }
  int32_t RecordsPerPage() const override { return FRecordsPerPage; }
  bool CacheEnabled() const override { return FCacheEnabled; }
  int32_t BLOBBlockSize() const override { return 512; }
  void BuildIndexesProgress(double percentDone, bool start, bool finish) override {
    FProgress.push_back({percentDone, start, finish});
  }

  struct TProgress {
    double Percent;
    bool Start, Finish;
  };

  bool FInMemory = false;
  bool FTemporary = false;
  bool FReadOnly = false;
  std::string FPassword;
  bool FEncrypted = false;
  int32_t FRecordsPerPage = -1;
  bool FCacheEnabled = true;
  std::vector<TProgress> FProgress;
};

// A memory file system with a store over it; file contents can be read and replaced.
class TMemoryTableStore {
public:
  TMemoryTableStore() : FFileSystem("memory"), FStore(FFileSystem) {}

  TTableFileStore* Store() { return &FStore; }
  TMemoryPlainFileSystem& FileSystem() { return FFileSystem; }
  bool Exists(const std::string& name) { return FFileSystem.FileExists(name); }
  std::vector<uint8_t> Bytes(const std::string& name);
  void SetBytes(const std::string& name, const std::vector<uint8_t>& bytes);

private:
  TMemoryPlainFileSystem FFileSystem;
  TPlainTableFileStore FStore;
};

}  // namespace ferrox
