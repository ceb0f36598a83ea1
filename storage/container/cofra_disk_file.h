// A part stream kept in a file on disk: read-write or read-only by its flag, sharing
// nothing when exclusive, else reading and writing with other opens. Transfers are
// positioned reads and writes at the stream's own position; a write into a stretch this
// object lengthened is widened with zeros to whole cache blocks (see kFileCacheBlock).
#pragma once

#include "platform/os/os_file.h"
#include "storage/container/cofra_abstract_file.h"

namespace ferrox {

class TCofraDiskFile : public TCofraAbstractFile {
public:
  TCofraDiskFile(std::string fileName, bool exclusive, bool readOnly);
  ~TCofraDiskFile() override;

  // Changing either flag of an open file reopens it, keeping the position.
  void SetExclusive(bool exclusive) override;
  void SetReadOnly(bool readOnly) override;
  // Sets the end of the file at size; the operating system's error is raised on failure.
  void SetSize(int64_t size) override;
  // Flushes, then closes; nothing on a closed file.
  void Close() override;
  // Writes what this object changed through to the medium; nothing when it changed nothing
  // since the last flush (a read-only open costs no flush of the disk's cache).
  void Flush() override;
  // Create truncates or makes the file; otherwise it must exist. No read-only fallback.
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(TOSSeekOrigin origin, int64_t offset) override;
  // Writing 0 bytes sets the end of the file at the position. Where the bytes before the
  // write back to the start of its cache block, or those after it to the end of its block,
  // are known to be zeros (the file was lengthened by this object and nothing written there
  // since), they are written too: the same bytes, and the system's page cache takes the
  // block whole instead of in small pieces.
  int32_t Write(const void* buffer, int32_t count) override;

  bool IsOpen() const noexcept { return FFile.IsOpen(); }

private:
  void Reopen();
  int64_t ZerosBefore(int64_t start) const;
  int64_t ZerosAfter(int64_t end) const;
  void Resized(int64_t size);
  void ForgetZeros();

  TOSFile FFile;          // closed until Open
  int64_t FPosition = 0;  // kept here, so that a seek costs no system call
  bool FUnflushed = false;  // written or resized since the last flush
  int64_t FEnd = 0;       // the size of the file as this object last left it
  int64_t FZeroFrom = 0;  // the file holds only zeros from here to FEnd; INT64_MAX: unknown
};

}  // namespace ferrox
