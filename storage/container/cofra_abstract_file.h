// The part streams of a multi-part container: one part file on disk or in memory with
// a 64-bit position and size. TCofraHugeFile owns a list of them; the operations report
// an open failure by result and a failed transfer by count, never by exception.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/os_file.h"

namespace ferrox {

// The system's page cache holds a file in pieces shaped by the writes that first filled
// them: a file written in whole aligned blocks of this size is kept in pieces this large,
// which read several times faster than the page-sized pieces of misaligned writes.
constexpr int64_t kFileCacheBlock = 64 << 10;

class TCofraAbstractFile {
public:
  TCofraAbstractFile(std::string fileName, bool exclusive, bool readOnly);
  virtual ~TCofraAbstractFile() = default;
  TCofraAbstractFile(const TCofraAbstractFile&) = delete;
  TCofraAbstractFile& operator=(const TCofraAbstractFile&) = delete;

  const std::string& FileName() const noexcept { return FFileName; }
  bool Exclusive() const noexcept { return FExclusive; }
  bool ReadOnly() const noexcept { return FReadOnly; }

  virtual void SetExclusive(bool exclusive);
  virtual void SetPosition(int64_t position);
  virtual int64_t GetPosition();
  virtual void SetReadOnly(bool readOnly);
  virtual void SetSize(int64_t size) = 0;
  // Remembers the position, seeks to the end and restores the position.
  virtual int64_t GetSize();
  virtual void Close() = 0;
  virtual void Flush() = 0;
  // Opens the existing file, or creates an empty one when create is set; false on failure.
  virtual bool Open(bool create) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int64_t Seek(TOSSeekOrigin origin, int64_t offset) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // Read and Write that raise on a short transfer.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from the source's position, or the whole source from its start
  // when count is 0, in blocks of at most kCopyBlockSize bytes. Returns the count.
  int64_t CopyFrom(TCofraAbstractFile& source, int64_t count);

  static constexpr int32_t kCopyBlockSize = 61440;

protected:
  std::string FFileName;  // full path of the part file (or its name, in memory)
  bool FExclusive;        // keep every other open of the file out
  bool FReadOnly;         // open for reading only
};

}  // namespace ferrox
