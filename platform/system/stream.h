// Byte streams: the abstract TStream with positioned reads and writes and block copies,
// TMemoryStream over a growable buffer, and TFileStream over a POSIX file descriptor.
// Positions and sizes are 64-bit; a position may lie beyond the end (reads there move
// nothing, a write there first fills the gap with zero bytes).
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"

namespace ferrox {

class EStreamError : public Exception {
public:
  using Exception::Exception;
};
// ReadBuffer or WriteBuffer moved fewer bytes than asked, or the system refused.
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
// A file could not be opened or created; the message names the file and the reason.
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// The size of the blocks CopyFrom moves at a time.
inline constexpr int64_t kCopyFromBlockSize = 61440;

// A stream is used by one thread at a time; it owns nothing but its own storage.
class TStream {
public:
  virtual ~TStream() = default;

  // Move up to count bytes at the position and advance it; answer the count moved.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Answers the new position; a position before the start raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Grows (zero bytes) or cuts the stream; the position is kept unless it lay beyond
  // the new end of a memory stream.
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // As Read and Write, but a short move raises EReadError "Stream read error" or
  // EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from the source's position; count 0 rewinds the source and
  // copies all of it. Moves blocks of at most kCopyFromBlockSize; answers the count.
  // A negative count raises EStreamError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream in memory. Memory() stays valid until the next call that changes the size.
class TMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return int64_t(FData.size()); }

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const TBytes& Bytes() const { return FData; }
  void Clear();  // size and position 0

  // Replace the contents with the whole of the source (or file), position 0.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  // Write the whole contents to the stream's position (or a new file).
  void SaveToStream(TStream& destination) const;
  void SaveToFile(const std::string& fileName) const;

private:
  TBytes FData;
  int64_t FPosition = 0;  // may lie beyond FData.size()
};

enum class TFileStreamMode {
  fmCreate,         // create or truncate, read and write
  fmOpenRead,       // existing file, read only
  fmOpenReadWrite,  // existing file, read and write
};

// A file opened for the life of the object; the descriptor is closed on destruction.
// Share modes and locks belong to the os layer, not here.
class TFileStream : public TStream {
public:
  // Raises EFCreateError "Cannot create file \"NAME\". REASON" or EFOpenError
  // "Cannot open file \"NAME\". REASON" (REASON the system's text for the error).
  TFileStream(const std::string& fileName, TFileStreamMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

private:
  std::string FFileName;
  int FHandle = -1;  // POSIX file descriptor
};

}  // namespace ferrox
