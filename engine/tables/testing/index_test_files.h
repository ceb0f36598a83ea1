// Helpers of the index tests for the ".idx" file: a memory file to load from and save
// to, and a builder that lays out file bytes field by field, as a reader of the layout
// would write them by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/files/memory_file.h"

namespace ferrox {

class TIndexFileBytes {
public:
  TIndexFileBytes& I32(int32_t value);
  TIndexFileBytes& F64(double value);
  TIndexFileBytes& U8(uint8_t value);
  // A short string in a slot of size bytes: length byte, characters, zeros.
  TIndexFileBytes& Name(const std::string& name, int32_t size);
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
  std::vector<uint8_t> FBytes;
};

// An open memory file holding bytes.
class TTestIndexFile {
public:
  explicit TTestIndexFile(const std::vector<uint8_t>& bytes = {});
  TAbstractFile* File() { return &FFile; }
  std::vector<uint8_t> Bytes();

private:
  TMemoryFile FFile;
};

}  // namespace ferrox
