// TParadoxBlobFile: reads BLOB values from a Paradox ".mb" file by its layout. pxlib's own
// reader cannot be used: when it opens a BLOB file whose size is whole 4 KiB blocks (as
// every sound one is) it reads a 12-byte block header into a 9-byte one on its stack.
//
// Layout (little-endian). A BLOB field ends with 10 bytes: u32 offset (the low byte an
// index, the rest the offset of a 4 KiB block), u32 length, u16 modification number;
// the bytes before them hold the value itself when it is no longer than they are.
//   block type 2, one value:    u8 2, u16 blocks, u32 length, u16 modification, the
//                               value (graphics: 8 more header bytes, counted in the length)
//   block type 3, many values:  u8 3, u16 blocks, 9 bytes, then 64 pointers of u8 offset
//                               in 16-byte units, u8 length in 16-byte units (rounded up),
//                               u16 modification, u8 length of the last unit
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace ferrox {

namespace paradox_blob_layout {
constexpr int kBlockSize = 4096;
constexpr uint8_t kSingleBlock = 2;
constexpr uint8_t kSubAllocatedBlock = 3;
constexpr int kSingleHeader = 9;
constexpr int kGraphicHeader = 17;
constexpr int kPointerTable = 12;
constexpr int kPointerSize = 5;
constexpr int kPointerCount = 64;
}  // namespace paradox_blob_layout

// Owns the open file; every read is checked against the file's size.
class TParadoxBlobFile {
public:
  // path may be empty (a table without a BLOB file): then only values kept in the
  // record can be read.
  explicit TParadoxBlobFile(const std::string& path);

  // The value of the BLOB field whose length bytes are at field. Raises Exception
  // naming the file when the value points outside it or its headers disagree.
  std::string Read(const uint8_t* field, int length, bool graphic);

private:
  std::string ReadAt(int64_t offset, int64_t size);
  [[noreturn]] void Damaged(const std::string& what) const;

  std::string FPath;
  std::ifstream FFile;
  int64_t FSize = 0;
};

}  // namespace ferrox
