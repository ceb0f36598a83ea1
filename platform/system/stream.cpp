// TStream's shared operations (buffer moves and block copy), the memory stream and the
// file stream over POSIX calls.
#include "platform/system/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ferrox {

// ---- TStream ----

int64_t TStream::Size() {
  // The size is found by seeking to the end, so the old position is saved first and restored
  // afterwards.
  int64_t position = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

// Leaves the moving to the virtual Read and only checks the count. On a short read the bytes that
// did arrive are in the buffer and the position has moved past them.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

// A Write that answers less than count, as the memory stream does when the end would overflow,
// becomes an exception here.
void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EStreamError("Stream read error");
  if (count == 0) {
    // Size puts back the position it found, so the source is still at its start when the loop
    // begins.
    source.SetPosition(0);
    count = source.Size();
  }
  // The block is never larger than the copy itself. For 100000 bytes it holds 61440 and the loop
  // moves 61440, then 38560; an empty source gives an empty block and no loop.
  TBytes block(size_t(std::min(count, kCopyFromBlockSize)));
  int64_t remaining = count;
  while (remaining > 0) {
    int64_t part = std::min(remaining, int64_t(block.size()));
    // A source that ends early raises here, after the earlier blocks have already been written to
    // the destination.
    source.ReadBuffer(block.data(), part);
    WriteBuffer(block.data(), part);
    remaining -= part;
  }
  return count;
}

namespace {

// The position a seek asks for, refused when it lies before the start.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? current
                                                    : size;
  int64_t target = 0;
  // Both checks come before the caller stores anything, so a refused seek leaves the position as
  // it was. From position 10, an offset of -12 gives -2 and is refused. There is no upper limit at
  // the size.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    throw EStreamError("Stream seek error");
  return target;
}

// The text is copied into a string at once because strerror may reuse its buffer.
std::string SystemErrorText(int error) { return std::strerror(error); }

}  // namespace

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Negative when the position lies past the end: size 3 and position 10 give -7, which reads as
  // nothing available.
  int64_t available = int64_t(FData.size()) - FPosition;
  if (count <= 0 || available <= 0) return 0;
  int64_t moved = std::min(count, available);
  std::memcpy(buffer, FData.data() + FPosition, size_t(moved));
  FPosition += moved;
  return moved;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = 0;
  if (__builtin_add_overflow(FPosition, count, &end)) return 0;  // nothing fits past there
  // With size 3, position 10 and count 1 the end is 11, so the buffer grows to 11. SetSize caps
  // the position at that end, which leaves it unchanged. The data pointer must be taken after
  // this, since growing can move the storage.
  if (end > int64_t(FData.size())) SetSize(end);
  std::memcpy(FData.data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, int64_t(FData.size()));
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error");
  FData.resize(size_t(newSize));
  FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  SetSize(size);
  // SetSize only lowers a position that is too large, so the rewind has to be explicit.
  FPosition = 0;
  if (size != 0) source.ReadBuffer(FData.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // A failed open raises before the current contents are touched.
  TFileStream file(fileName, TFileStreamMode::fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& destination) const {
  destination.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, TFileStreamMode::fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, TFileStreamMode mode)
    : FFileName(fileName) {
  switch (mode) {
    case TFileStreamMode::fmCreate:
      // The mode 0666 is further reduced by the process umask, and O_CLOEXEC keeps the descriptor
      // from passing to programs started with exec.
      FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (FHandle < 0)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemErrorText(errno));
      break;
    case TFileStreamMode::fmOpenRead:
    case TFileStreamMode::fmOpenReadWrite:
      int access = mode == TFileStreamMode::fmOpenRead ? O_RDONLY : O_RDWR;
      FHandle = ::open(fileName.c_str(), access | O_CLOEXEC);
      if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
      break;
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t moved = 0;
  // One read call may answer fewer bytes than asked, so the loop goes on until count is reached or
  // a 0 marks the end of the file. A call interrupted by a signal is repeated.
  while (moved < count) {
    ssize_t part = ::read(FHandle, bytes + moved, size_t(count - moved));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) throw EReadError("Stream read error. " + SystemErrorText(errno));
    if (part == 0) break;
    moved += part;
  }
  return moved;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t moved = 0;
  while (moved < count) {
    ssize_t part = ::write(FHandle, bytes + moved, size_t(count - moved));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) throw EWriteError("Stream write error. " + SystemErrorText(errno));
    moved += part;
  }
  return moved;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  // The kernel keeps the position with the descriptor, so this class has no position field. A
  // target before the start makes lseek fail.
  off_t position = ::lseek(FHandle, off_t(offset), whence);
  if (position < 0) throw EStreamError("Stream seek error. " + SystemErrorText(errno));
  return int64_t(position);
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error");
  // ftruncate does not move the file position, even when the new end lies before it.
  if (::ftruncate(FHandle, off_t(newSize)) != 0)
    throw EWriteError("Stream write error. " + SystemErrorText(errno));
}

}  // namespace ferrox
