// The hand-laid bytes and the memory file of the index file tests.
#include "engine/tables/testing/index_test_files.h"

#include "platform/system/little_endian.h"

namespace ferrox {

// Lays out little-endian test bytes by appending each value and returning the builder for
// chaining, and wraps a memory file whose content can be preset and read back whole.
TIndexFileBytes& TIndexFileBytes::I32(int32_t value) {
  FBytes.resize(FBytes.size() + 4);
  PutI32LE(FBytes.data() + FBytes.size() - 4, value);
  return *this;
}

TIndexFileBytes& TIndexFileBytes::F64(double value) {
  FBytes.resize(FBytes.size() + 8);
  PutDoubleLE(FBytes.data() + FBytes.size() - 8, value);
  return *this;
}

TIndexFileBytes& TIndexFileBytes::U8(uint8_t value) {
  FBytes.push_back(value);
  return *this;
}

TIndexFileBytes& TIndexFileBytes::Name(const std::string& name, int32_t size) {
  FBytes.push_back(uint8_t(name.size()));
  FBytes.insert(FBytes.end(), name.begin(), name.end());
  // "abc" in a slot of 21 gets 21 - 1 - 3 = 17 zeros. The name must have at most size - 1
  // characters.
  FBytes.resize(FBytes.size() + size_t(size) - 1 - name.size(), 0);
  return *this;
}

TTestIndexFile::TTestIndexFile(const std::vector<uint8_t>& bytes) : FFile(nullptr, "T.idx") {
  FFile.Open(true);
  if (!bytes.empty()) FFile.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  // Writing moved the position past the data, so it is set back for a reader to start at the first
  // byte.
  FFile.Seek(0, TSeekOrigin::soBeginning);
}

std::vector<uint8_t> TTestIndexFile::Bytes() {
  std::vector<uint8_t> bytes(size_t(FFile.GetSize()));
  FFile.Seek(0, TSeekOrigin::soBeginning);
  if (!bytes.empty()) FFile.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

}  // namespace ferrox
