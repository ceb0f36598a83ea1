// TAbstractFile: the stream interface of every logical file the table engine keeps, made
// by a plain file system (disk, temporary, memory or container) that owns it. Positions
// and sizes are signed 64-bit end to end, so files of 2 GiB and more keep their size;
// the counts of one Read or Write stay 32-bit, as a buffer in memory is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/stream.h"

namespace ferrox {

class TAbstractPlainFileSystem;

// A file is closed after construction and open between Open and Close. Its owner (the
// plain file system that made it) must outlive it; a file leaves its owner's list when
// destroyed. Not locked: the table engine serialises the use of its files.
class TAbstractFile {
public:
  TAbstractFile(TAbstractPlainFileSystem* owner, std::string fileName);
  virtual ~TAbstractFile();
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }
  bool Temporary() const { return FTemporary; }
  TAbstractPlainFileSystem* Owner() const { return FOwner; }

  virtual void SetExclusive(bool value);
  virtual void SetPosition(int64_t position);
  virtual int64_t GetPosition();
  virtual void SetReadOnly(bool value);
  virtual void SetSize(int64_t size) = 0;
  // The end offset; the position is left where it was.
  virtual int64_t GetSize();
  virtual void SetTemporary(bool value);
  virtual void Close() = 0;
  virtual void Flush() = 0;
  // Creates (truncating) when create is set, else opens an existing file.
  virtual void Open(bool create) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // As Read and Write, but fewer bytes moved than asked raise
  // "TAbstractFile.ReadBuffer - Stream read error" / "... WriteBuffer - Stream write error".
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from the source's position; count 0 rewinds the source and copies
  // all of it. Moves blocks of at most 61440 bytes; answers the count.
  int64_t CopyFrom(TAbstractFile& source, int64_t count);

protected:
  // Close and open again with the current flags, keeping the position.
  void Reopen();
  // Stores a flag without the side effects of the setters (for the read-only fallback).
  void StoreReadOnly(bool value) { FReadOnly = value; }

private:
  std::string FFileName;                // the name given to the file system
  bool FExclusive = false;              // no other open of the file allowed
  bool FReadOnly = false;               // opened for reading only
  bool FTemporary = false;              // deleted when closed
  TAbstractPlainFileSystem* FOwner;     // the file system that made it (not owned)
};

}  // namespace ferrox
