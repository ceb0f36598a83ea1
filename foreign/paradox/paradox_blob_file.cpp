// Reading BLOB values from ".mb" blocks of type 2 and 3, every offset checked.
#include "foreign/paradox/paradox_blob_file.h"

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

using namespace paradox_blob_layout;

namespace {
// Turns the bytes of a BLOB field into its value, either from the record itself or from the block
// its pointer names. Read decodes the pointer and checks it against the block's header; ReadAt
// fetches the bytes within the file size measured at opening, and Damaged raises the errors that
// name the file.
constexpr int kPointerBytes = 10;  // the end of a BLOB field
}

TParadoxBlobFile::TParadoxBlobFile(const std::string& path) : FPath(path) {
  if (path.empty()) return;
  FFile.open(path, std::ios::binary);
  if (!FFile) throw Exception("Paradox BLOB file \"" + path + "\" cannot be opened");
  FFile.seekg(0, std::ios::end);
  FSize = int64_t(FFile.tellg());
}

void TParadoxBlobFile::Damaged(const std::string& what) const {
  throw Exception("Paradox BLOB file \"" + FPath + "\": " + what);
}

std::string TParadoxBlobFile::ReadAt(int64_t offset, int64_t size) {
  // Comparing with FSize - offset avoids a sum that could overflow, and the tests before it keep
  // that difference from being negative.
  if (offset < 0 || size < 0 || offset > FSize || size > FSize - offset) {
    Damaged("a value lies outside the file");
  }
  std::string bytes(size_t(size), '\0');
  // An earlier failed read leaves its error state in the stream, which would make this one fail
  // too.
  FFile.clear();
  FFile.seekg(offset);
  FFile.read(bytes.data(), std::streamsize(size));
  if (!FFile) Damaged("a value cannot be read");
  return bytes;
}

std::string TParadoxBlobFile::Read(const uint8_t* field, int length, bool graphic) {
  // The field must be at least 10 bytes long; one of 30 bytes has a leader of 20, and values up to
  // 20 bytes are taken from it.
  const int leader = length - kPointerBytes;
  const uint32_t pointer = GetU32LE(field + leader);
  const int64_t size = GetU32LE(field + leader + 4);
  if (size == 0) return {};
  if (size <= leader) return std::string(reinterpret_cast<const char*>(field), size_t(size));
  // A pointer of 0x00002005 means the block at 0x2000 and index 5.
  const int64_t block = pointer & 0xFFFFFF00u;
  const int index = int(pointer & 0xFF);
  if (block == 0) return {};
  if (FPath.empty()) throw Exception("Paradox table: a BLOB value lies in a BLOB file that is missing");
  std::string head = ReadAt(block, kPointerTable);
  const auto* h = reinterpret_cast<const uint8_t*>(head.data());
  if (h[0] == kSingleBlock) {
    if (index != 0xFF) Damaged("a single-value block is named with an index");
    if (GetU32LE(h + 3) != uint32_t(size)) Damaged("a value's length differs from its block's");
    int header = graphic ? kGraphicHeader : kSingleHeader;
    // The stored length counts the 8 extra header bytes of a graphic: 1008 means 1000 bytes,
    // starting 17 bytes into the block.
    int64_t valueSize = graphic ? size - 8 : size;
    if (valueSize < 0) Damaged("a graphic value is shorter than its header");
    return ReadAt(block + header, valueSize);
  }
  if (h[0] == kSubAllocatedBlock) {
    if (index >= kPointerCount) Damaged("a value's index is beyond its block's table");
    std::string entry = ReadAt(block + kPointerTable + int64_t(index) * kPointerSize, kPointerSize);
    const auto* e = reinterpret_cast<const uint8_t*>(entry.data());
    // A value of 40 bytes takes 3 units with 8 bytes in the last: (3 - 1) * 16 + 8. A full last
    // unit has to be stored as 16 to pass.
    if ((int64_t(e[1]) - 1) * 16 + e[4] != size) Damaged("a value's length differs from its block's");
    int64_t start = block + int64_t(e[0]) * 16;
    if (start + size > block + kBlockSize) Damaged("a value runs past its block");
    return ReadAt(start, size);
  }
  // Damaged does not return, so no value is needed here.
  Damaged("a value points to a block that holds no values");
}

}  // namespace ferrox
