// The memory table store's access to whole file contents.

#include "engine/tables/testing/table_fixture.h"

namespace ferrox {

// Copies whole files out of and into the memory file system. Bytes opens without creating;
// SetBytes creates a missing file.
std::vector<uint8_t> TMemoryTableStore::Bytes(const std::string& name) {
  TAbstractFile* file = FFileSystem.OpenFile(name, false, true, false);
  std::vector<uint8_t> bytes(size_t(file->GetSize()));
  file->SetPosition(0);
  if (!bytes.empty()) file->ReadBuffer(bytes.data(), int32_t(bytes.size()));
  // Lifts the read-only mode that the open above asked for.
  file->SetReadOnly(false);
  return bytes;
}

void TMemoryTableStore::SetBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  TAbstractFile* file = FFileSystem.OpenFile(name, true, false, false);
  if (!bytes.empty()) file->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  // Rewound, so the next read starts at the first byte.
  file->SetPosition(0);
}

}  // namespace ferrox
