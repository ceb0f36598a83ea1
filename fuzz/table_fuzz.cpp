// Fuzz target of the table reader: the input is a table's ".dat" and ".idx" files (a
// 4-byte little-endian length of the ".dat" part, then its bytes, then the ".idx" bytes),
// put in a memory store and opened. An opened table has every record read and a record
// appended, changed and deleted before it is closed. Damage must end in an exception or
// an open result code.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "platform/system/little_endian.h"
#include "storage/files/memory_plain_file_system.h"

namespace {

using namespace ferrox;

class TFuzzDataset : public TKorvTableDataset {
public:
  bool InMemory() const override { return false; }
  bool Temporary() const override { return false; }
  bool ReadOnly() const override { return FReadOnly; }
  void ForceReadOnly() override { FReadOnly = true; }
  std::string TablePassword() const override { return ""; }
  bool Encrypted() const override { return false; }
  int32_t RecordsPerPage() const override { return 30; }  // small pages reach more paths
  bool CacheEnabled() const override { return true; }
  int32_t BLOBBlockSize() const override { return 512; }
  void BuildIndexesProgress(double, bool, bool) override {}

private:
  bool FReadOnly = false;
};

void PutFile(TMemoryPlainFileSystem& files, const std::string& name, const uint8_t* data,
             size_t size) {
  TAbstractFile* file = files.OpenFile(name, true, false, false);
  if (size > 0) file->WriteBuffer(data, int32_t(size));
}

void Exercise(TKorvDataManager& table) {
  const int32_t count = table.RecordCount();
  for (int32_t i = 0; i < count && i < 5000; ++i) table.GetRecordPtr(i);
  std::vector<uint8_t> record(size_t(table.Layout().RecordSize));
  table.Layout().InitRecord(record.data(), table.TableHeader().LastAutoInc + 1);
  table.AppendRecord(record.data(), 0);
  table.ChangeRecord(record.data(), 0, 0);
  table.kwDeleteRecord(0, 0);
  table.FlushBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t datSize = std::min<size_t>(GetU32LE(data), size - 4);
  TMemoryPlainFileSystem files("fuzz");
  PutFile(files, "T.dat", data + 4, datSize);
  if (4 + datSize < size) PutFile(files, "T.idx", data + 4 + datSize, size - 4 - datSize);
  TPlainTableFileStore store(files);
  TFuzzDataset dataset;
  TKorvDataManager table("T", &store, nullptr);
  try {
    if (table.ConnectDataset(&dataset) == orOpened) Exercise(table);
  } catch (const ferrox::Exception&) {
    // Damaged tables are refused with a message; that is the expected outcome.
  }
  try {
    table.CloseTable();
  } catch (const ferrox::Exception&) {
  }
  return 0;
}
