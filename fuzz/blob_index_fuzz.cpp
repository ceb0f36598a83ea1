// Fuzz target of the BLOB index and data files: a ".bif"/".bdf" pair from arbitrary bytes
// is loaded for a table of two BLOB columns and every value read. Damage must give an
// Exception, never a crash, a hang or an allocation beyond what the files hold.
#include <cstdint>
#include <memory>

#include "engine/tables/blob_storage.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "storage/files/memory_file.h"

namespace {

void Fill(ferrox::TMemoryFile& file, const uint8_t* data, size_t size) {
  file.Open(true);
  if (size > 0) file.WriteBuffer(data, int32_t(size));
}

}  // namespace

// Input: bdf length (2 bytes), table record count (1), compression level (1), encrypted
// (1), then the ".bdf" bytes and the ".bif" bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t bdfLength = std::min<size_t>(ferrox::GetU16LE(data), size - 5);
  const int32_t tableRecords = data[2] % 8;
  ferrox::TkwBLOBSettings settings{data[3] % 4, (data[4] & 1) != 0, ferrox::TSecureString("key"), 4.5};
  ferrox::TMemoryFile bif(nullptr, "T.bif"), bdf(nullptr, "T.bdf"), dat(nullptr, "T.dat");
  Fill(bdf, data + 5, bdfLength);
  Fill(bif, data + 5 + bdfLength, size - 5 - bdfLength);
  dat.Open(true);
  ferrox::TkwBufferLogArray log(&dat, 0, 8, &bdf, 512);
  ferrox::TkwBLOBStorage storage({true, false, true}, std::move(settings));
  storage.SetFiles(&bif, &bdf, &log);
  try {
    storage.LoadIndex(tableRecords);
  } catch (const ferrox::Exception&) {
    return 0;
  }
  for (int32_t rec = 0; rec < storage.Index().RecordCount(); ++rec) {
    for (int32_t field : {0, 2}) {
      ferrox::TMemoryStream stream;
      try {
        storage.kwReadBLOBValue(&stream, field, rec);
      } catch (const ferrox::Exception&) {
      }
    }
  }
  return 0;
}
