// Memo blocks of the three memo formats: reading with bounds checks, appending at the
// next free block through a buffer of pending blocks, and the header's next-free-block word.
#include "foreign/dbase/dbase_memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foreign/dbase/dbase_format.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox::dbase {

namespace {

// Stores and fetches memo values that callers know by block number, a block's offset being its
// number times the block size. Append only reserves blocks and gathers their bytes in memory;
// WritePending, Flush or a read of such a block puts them in the file, and Flush then records the
// next free block in the header. FNextBlock and FFileSize already count the pending blocks, so a
// failed write has to wind both back. Reads share one cached window, which is dropped before
// pending blocks are written.
uint32_t GetU32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

void TDBaseMemoFile::Damaged(const std::string& what) const {
  throw Exception("Memo file " + FFile.Path() + " is damaged: " + what);
}

TDBaseMemoFile TDBaseMemoFile::Open(const std::string& path, TMemoFormat format, bool writable) {
  TDBaseMemoFile memo;
  memo.FFormat = format;
  memo.FFile = TOSFile::Open(path, writable ? TFileAccess::ReadWrite : TFileAccess::Read,
                             TFileShare::DenyNone, TFileCreation::OpenExisting);
  memo.FFileSize = memo.FFile.Size();
  uint8_t header[kFptHeaderSize] = {};
  size_t count = memo.FFile.ReadAt(header, sizeof header, 0);
  if (count < 24) memo.Damaged("the file is shorter than a memo header");
  if (format == TMemoFormat::FoxPro) {
    // FoxPro keeps the block size high byte first, unlike the little-endian word of level 4; a
    // stored 0 falls back to 64.
    memo.FBlockSize = (header[kFptBlockSizeOffset] << 8) | header[kFptBlockSizeOffset + 1];
    if (memo.FBlockSize == 0) memo.FBlockSize = 64;
  } else {
    memo.FBlockSize = format == TMemoFormat::Level4 ? GetU16LE(header + kMemoBlockSizeOffset) : 0;
    if (memo.FBlockSize == 0) memo.FBlockSize = kMemoBlockSize;
  }
  // Appends go after the last block in use, whatever a damaged header claims.
  int64_t blocksInFile = (memo.FFileSize + memo.FBlockSize - 1) / memo.FBlockSize;
  // Rounding up leaves a partly filled last block alone: 1100 bytes in 512-byte blocks give block
  // 3 as the next one. The header's own blocks count too, so a file cut off inside its header
  // still gets no memo over it.
  int64_t headerBlocks = format == TMemoFormat::FoxPro ? (kFptHeaderSize + memo.FBlockSize - 1) / memo.FBlockSize : 1;
  memo.FNextBlock = uint32_t(std::max<int64_t>(std::max<int64_t>(blocksInFile, headerBlocks), 1));
  return memo;
}

TDBaseMemoFile TDBaseMemoFile::Create(const std::string& path, TMemoFormat format,
                                      const std::string& tableName) {
  TDBaseMemoFile memo;
  memo.FFormat = format;
  memo.FFile = TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::DenyWrite,
                             TFileCreation::CreateAlways);
  std::vector<uint8_t> header(kMemoBlockSize, 0);
  if (format == TMemoFormat::FoxPro) {
    memo.FBlockSize = 64;
    // The first memo goes right behind the header, counted in 64-byte blocks.
    memo.FNextBlock = kFptHeaderSize / 64;
    PutU32BE(header.data(), memo.FNextBlock);
    header[kFptBlockSizeOffset + 1] = 64;
  } else {
    memo.FNextBlock = 1;
    PutU32LE(header.data(), 1);
    if (format == TMemoFormat::Level4) {
      // At most 8 bytes of the name fit; a shorter one stays zero-padded because the header vector
      // starts out zeroed.
      std::memcpy(&header[kMemoNameOffset], tableName.data(), std::min<size_t>(tableName.size(), 8));
      PutU16LE(&header[kMemoBlockSizeOffset], kMemoBlockSize);
    } else {
      header[16] = 0x03;  // the dBASE III memo version
    }
  }
  memo.FFile.WriteAt(header.data(), header.size(), 0);
  memo.FFileSize = int64_t(header.size());
  return memo;
}

// Answers fewer bytes than asked for when the file ends first, so callers must compare the result
// with count. Requests larger than the window bypass it.
size_t TDBaseMemoFile::ReadCached(void* buffer, size_t count, int64_t offset) {
  constexpr size_t kWindow = 64 * 1024;
  if (count > kWindow) return FFile.ReadAt(buffer, count, offset);
  // A miss refills the window from the requested offset, so the memos that follow are found in it;
  // the second resize trims it to the bytes the file really had.
  if (offset < FCacheStart || offset + int64_t(count) > FCacheStart + int64_t(FCache.size())) {
    FCache.resize(kWindow);
    FCache.resize(FFile.ReadAt(FCache.data(), kWindow, offset));
    FCacheStart = offset;
  }
  size_t available = size_t(std::max<int64_t>(0, FCacheStart + int64_t(FCache.size()) - offset));
  size_t moved = std::min(count, available);
  std::memcpy(buffer, FCache.data() + (offset - FCacheStart), moved);
  return moved;
}

// Appends block-sized chunks to value up to the first 0x1A, since this format stores no length.
void TDBaseMemoFile::ReadLevel3(int64_t start, std::string& value) {
  char chunk[kMemoBlockSize];
  for (int64_t at = start; at < FFileSize; at += kMemoBlockSize) {
    size_t count = ReadCached(chunk, sizeof chunk, at);
    const char* end = std::find(chunk, chunk + count, char(kEndOfFile));
    value.append(chunk, size_t(end - chunk));
    if (end != chunk + count) return;
    if (count < sizeof chunk) break;
  }
  // the last memo of a file may end with the file instead of 0x1A
}

std::string TDBaseMemoFile::Read(uint32_t block) {
  std::string value;
  Read(block, value);
  return value;
}

void TDBaseMemoFile::Read(uint32_t block, std::string& value) {
  value.clear();
  // Has to come before any access to the file, which does not hold pending blocks yet.
  if (IsPending(block)) WritePending();
  int64_t start = int64_t(block) * FBlockSize;
  // Block 0 is the header, so it can never hold a memo.
  if (block == 0 || start >= FFileSize) {
    Damaged("memo block " + std::to_string(block) + " lies beyond the end of the file");
  }
  uint8_t head[8] = {};
  size_t count = ReadCached(head, sizeof head, start);
  int64_t length = -1;
  int64_t dataStart = start + 8;
  if (FFormat == TMemoFormat::FoxPro) {
    if (count < 8) Damaged("memo block " + std::to_string(block) + " is cut short");
    length = GetU32BE(head + 4);
  } else if (count == 8 && std::memcmp(head, kMemoLevel4Signature, 4) == 0) {
    // The signature in the block, not FFormat, picks this branch; a block without it is read as
    // text ended by 0x1A. The stored length includes the block header, hence the subtraction, done
    // in 64 bits so that a too small length shows up as negative.
    length = int64_t(GetU32LE(head + 4)) - kMemoLevel4BlockHeader;
    if (length < 0) Damaged("memo block " + std::to_string(block) + " has a negative length");
  } else {
    ReadLevel3(start, value);
    return;
  }
  // Checked before the resize, so a damaged length cannot demand up to 4 GB of memory.
  if (dataStart + length > FFileSize) {
    Damaged("the memo in block " + std::to_string(block) + " claims " + std::to_string(length) +
            " bytes beyond the end of the file");
  }
  value.resize(size_t(length));
  // FFileSize is a remembered size that also counts pending blocks, so the file itself can still
  // come up short here.
  if (ReadCached(value.data(), value.size(), dataStart) != value.size()) {
    Damaged("the memo in block " + std::to_string(block) + " is cut short");
  }
}

uint32_t TDBaseMemoFile::Append(std::string_view value, bool binary) {
  if (FFormat == TMemoFormat::Level3 && value.find(char(kEndOfFile)) != std::string_view::npos) {
    // The byte that ends a dBASE III memo cannot be inside one: it would cut the value.
    throw Exception("A memo holding the byte 0x1A cannot be stored in the dBASE III memo file " +
                    FFile.Path());
  }
  // The first append of a batch notes where the batch starts and the size to return to if writing
  // it fails.
  if (FPending.empty()) {
    FPendingBlock = FNextBlock;
    FWrittenSize = FFileSize;
  }
  size_t start = FPending.size();
  if (FFormat == TMemoFormat::Level3) {
    FPending.insert(FPending.end(), value.begin(), value.end());
    FPending.push_back(kEndOfFile);
    FPending.push_back(kEndOfFile);
  } else {
    uint8_t head[8];
    if (FFormat == TMemoFormat::FoxPro) {
      // The type word is 0 for a picture and 1 for text; the length after it leaves out these 8
      // bytes.
      PutU32BE(head, binary ? 0 : 1);
      PutU32BE(head + 4, uint32_t(value.size()));
    } else {
      std::memcpy(head, kMemoLevel4Signature, 4);
      PutU32LE(head + 4, uint32_t(value.size() + kMemoLevel4BlockHeader));
    }
    FPending.insert(FPending.end(), head, head + 8);
    FPending.insert(FPending.end(), value.begin(), value.end());
  }
  // Whole blocks are reserved and zero-filled, so the next memo starts on a block boundary in the
  // buffer as in the file. In 64-byte FoxPro blocks, 57 bytes plus the 8-byte head make 65, which
  // takes 2 blocks.
  size_t blocks = (FPending.size() - start + size_t(FBlockSize) - 1) / size_t(FBlockSize);
  FPending.resize(start + blocks * size_t(FBlockSize), 0);
  uint32_t block = FNextBlock;
  FNextBlock += uint32_t(blocks);
  FFileSize = std::max(FFileSize, int64_t(block) * FBlockSize + int64_t(blocks) * FBlockSize);
  FChanged = true;
  return block;
}

void TDBaseMemoFile::WritePending() {
  if (FPending.empty()) return;
  FCache.clear();
  try {
    FFile.WriteAt(FPending.data(), FPending.size(), int64_t(FPendingBlock) * FBlockSize);
  } catch (...) {
    // Gives the block numbers back, so numbers answered by Append since the last write no longer
    // stand for a value.
    FNextBlock = FPendingBlock;
    FFileSize = FWrittenSize;
    FPending.clear();
    throw;
  }
  FPending.clear();
}

// The memos go first: if writing them raises, the header is not touched and does not count blocks
// that were never stored.
void TDBaseMemoFile::Flush() {
  WritePending();
  if (!FChanged) return;
  uint8_t next[4];
  if (FFormat == TMemoFormat::FoxPro) {
    PutU32BE(next, FNextBlock);
  } else {
    PutU32LE(next, FNextBlock);
  }
  FFile.WriteAt(next, 4, 0);
  FChanged = false;
}

}  // namespace ferrox::dbase
