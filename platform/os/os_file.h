// An open file of the operating system: the RAII handle behind every disk file of the
// engine. Opening takes an access and a Windows-style share mode; two opens of one file
// (in this process or another) agree as two Windows programs would (see share_mode_lock.h).
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

enum class TFileAccess { Read, Write, ReadWrite };

// Which accesses this open leaves to the other opens of the file.
enum class TFileShare {
  Exclusive,  // no other open at all
  DenyWrite,  // others may read, nobody else may write
  DenyNone,   // others may read and write
};

enum class TFileCreation {
  OpenExisting,  // the file must exist
  CreateAlways,  // create it, truncating an existing file
  CreateNew,     // create it; an existing file is an error
};

enum class TOSSeekOrigin { Beginning = 0, Current = 1, End = 2 };

// Owns one file descriptor and its share-mode locks; closing releases both. Movable, not
// copyable. A delete-on-close file is removed from its folder when it closes or is
// destroyed. All failures raise EOSError with the path in the message.
class TOSFile {
public:
  TOSFile() = default;
  ~TOSFile();
  TOSFile(TOSFile&& other) noexcept;
  TOSFile& operator=(TOSFile&& other) noexcept;
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;

  // Opens or creates path. A second open that the share modes forbid raises EOSError of
  // kind SharingViolation, and the file is left as it was (a refused CreateAlways does
  // not truncate).
  static TOSFile Open(const std::string& path, TFileAccess access, TFileShare share,
                      TFileCreation creation, bool deleteOnClose = false);

  bool IsOpen() const noexcept { return FDescriptor >= 0; }
  const std::string& Path() const noexcept { return FPath; }

  // Reads up to count bytes at the position; fewer only at the end of the file.
  size_t Read(void* buffer, size_t count);
  // Writes count bytes at the position (all of them, or raises).
  size_t Write(const void* buffer, size_t count);
  // Reads or writes at offset without using or moving the position (one system call;
  // the container's part streams keep their own position).
  size_t ReadAt(void* buffer, size_t count, int64_t offset);
  size_t WriteAt(const void* buffer, size_t count, int64_t offset);
  // WriteAt with zerosBefore zero bytes in front of the buffer (ending at offset) and
  // zerosAfter behind it, in one system call where the system takes it all; each at most
  // kMaxZeroPadding. Answers count once the buffer is written: a failure in the zeros
  // behind it is not reported, a failure before the buffer's end raises.
  size_t WriteAtBetweenZeros(const void* buffer, size_t count, int64_t offset,
                             size_t zerosBefore, size_t zerosAfter);
  static constexpr size_t kMaxZeroPadding = 64 << 10;
  // Moves the position; returns the new position from the beginning.
  int64_t Seek(int64_t offset, TOSSeekOrigin origin);
  int64_t Position();
  int64_t Size();
  // Cuts or extends the file so that it ends at the current position.
  void SetEnd();
  // Cuts or extends the file to size bytes; the position stays.
  void Truncate(int64_t size);
  // Writes the file's data and size through to the medium.
  void Flush();
  // Releases the handle (deleting a delete-on-close file first); nothing on a closed one.
  void Close();

private:
  TOSFile(int descriptor, std::string path, bool deleteOnClose);
  void CloseQuietly() noexcept;

  int FDescriptor = -1;         // -1 when closed
  std::string FPath;            // the path it was opened by, for messages and deletion
  bool FDeleteOnClose = false;  // unlink FPath when closing
};

}  // namespace ferrox
