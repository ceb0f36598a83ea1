// TDBaseMemoFile: the memo file of a dBASE table, ".dbt" (dBASE III blocks ended by
// 0x1A, or dBASE IV and later blocks with a length) or ".fpt" (FoxPro), read by block
// number and appended to, appends gathered into larger writes. Every read is checked
// against the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os_file.h"

namespace ferrox::dbase {

enum class TMemoFormat { Level3, Level4, FoxPro };

// Owns the open file. Not shared; one thread. Appended blocks are kept in memory until
// WritePending (or Flush, or a read of one of them) writes them, so that the file holds
// no value until then; the table file decides when, since its records point at them.
class TDBaseMemoFile {
public:
  // Opens an existing memo file; writable asks for appending too. Raises naming the file
  // when it is missing or its header is damaged.
  static TDBaseMemoFile Open(const std::string& path, TMemoFormat format, bool writable);
  // Creates an empty memo file (replacing a stale one) for the table named tableName
  // (without extension).
  static TDBaseMemoFile Create(const std::string& path, TMemoFormat format,
                               const std::string& tableName);

  const std::string& Path() const { return FFile.Path(); }
  // The value stored from block; raises naming the file when block or the length stored
  // there lies outside the file.
  std::string Read(uint32_t block);
  // The same into value, whose storage is reused; on a raise value's content is unspecified.
  void Read(uint32_t block, std::string& value);
  // Stores value after the others and answers its first block; binary tells FoxPro's
  // type word (picture rather than text).
  uint32_t Append(std::string_view value, bool binary);
  // Bytes of appended blocks not yet written.
  size_t PendingBytes() const { return FPending.size(); }
  // Whether block was appended and not yet written.
  bool IsPending(uint32_t block) const { return !FPending.empty() && block >= FPendingBlock; }
  // Writes the appended blocks. When the write fails they are dropped (the next append
  // reuses their blocks) and the failure is raised.
  void WritePending();
  // Writes the appended blocks, then the next free block into the header.
  void Flush();

private:
  [[noreturn]] void Damaged(const std::string& what) const;
  void ReadLevel3(int64_t start, std::string& value);
  // Reads through a window of the file, since memos are mostly read one after the other.
  size_t ReadCached(void* buffer, size_t count, int64_t offset);

  TOSFile FFile;
  TMemoFormat FFormat = TMemoFormat::Level3;
  int FBlockSize = 512;
  int64_t FFileSize = 0;
  uint32_t FNextBlock = 1;  // first free block
  bool FChanged = false;
  std::vector<uint8_t> FCache;  // bytes FCacheStart .. FCacheStart + FCache.size() of the file
  int64_t FCacheStart = 0;
  std::vector<uint8_t> FPending;  // appended blocks from FPendingBlock on, not yet written
  uint32_t FPendingBlock = 0;
  int64_t FWrittenSize = 0;       // the file's size without the pending blocks
};

}  // namespace ferrox::dbase
