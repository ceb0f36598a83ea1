// A part file on disk over the OS file handle. Failures of the transfers show as short
// counts, as the stream contract wants; only SetSize raises the operating system's error.

#include "storage/container/cofra_disk_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/os/os_error.h"

namespace ferrox {

TCofraDiskFile::TCofraDiskFile(std::string fileName, bool exclusive, bool readOnly)
    : TCofraAbstractFile(std::move(fileName), exclusive, readOnly) {}

TCofraDiskFile::~TCofraDiskFile() {
  try {
    Close();
  } catch (const EOSError&) {
    // A destructor cannot report a failed flush; the handle is released regardless.
  }
}

void TCofraDiskFile::SetExclusive(bool exclusive) {
  if (exclusive == FExclusive) return;
  FExclusive = exclusive;
  if (IsOpen()) Reopen();
}

void TCofraDiskFile::SetReadOnly(bool readOnly) {
  if (readOnly == FReadOnly) return;
  FReadOnly = readOnly;
  if (IsOpen()) Reopen();
}

void TCofraDiskFile::Reopen() {
  int64_t position = GetPosition();
  Close();
  if (Open(false)) SetPosition(position);
}

void TCofraDiskFile::SetSize(int64_t size) {
  if (!IsOpen()) throw EOSError("set the end of", FFileName, TOSErrorKind::Other, EBADF);
  FUnflushed = true;
  try {
    FFile.Truncate(size);
  } catch (const EOSError&) {
    ForgetZeros();
    throw;
  }
  Resized(size);
  FPosition = size;
}

// A file lengthened holds zeros in its new stretch; one cut loses what lay beyond.
void TCofraDiskFile::Resized(int64_t size) {
  FEnd = size;
  FZeroFrom = std::min(FZeroFrom, size);
}

// After a failure the file may hold anything anywhere: nothing is known to be zero, and
// should even its size be unknown, nothing is until the next change of size.
void TCofraDiskFile::ForgetZeros() {
  try {
    FEnd = FFile.Size();
    FZeroFrom = FEnd;
  } catch (const EOSError&) {
    FEnd = 0;
    FZeroFrom = INT64_MAX;
  }
}

// The zeros that complete a write's first cache block: its bytes from the block's start,
// when all of them lie where the file holds zeros.
int64_t TCofraDiskFile::ZerosBefore(int64_t start) const {
  const int64_t blockStart = start - start % kFileCacheBlock;
  return blockStart < start && blockStart >= FZeroFrom ? start - blockStart : 0;
}

// The zeros that complete a write's last cache block, when the rest of the block lies
// inside the file where it holds zeros: the file's size stays.
int64_t TCofraDiskFile::ZerosAfter(int64_t end) const {
  const int64_t rest = (kFileCacheBlock - end % kFileCacheBlock) % kFileCacheBlock;
  return rest > 0 && end >= FZeroFrom && end + rest <= FEnd ? rest : 0;
}

void TCofraDiskFile::Close() {
  if (!IsOpen()) return;
  TOSFile file = std::move(FFile);
  if (FUnflushed) file.Flush();
  FUnflushed = false;
  file.Close();
}

void TCofraDiskFile::Flush() {
  if (!IsOpen() || !FUnflushed) return;
  FFile.Flush();
  FUnflushed = false;
}

bool TCofraDiskFile::Open(bool create) {
  Close();
  TFileAccess access = FReadOnly ? TFileAccess::Read : TFileAccess::ReadWrite;
  TFileShare share = FExclusive ? TFileShare::Exclusive : TFileShare::DenyNone;
  TFileCreation creation = create ? TFileCreation::CreateAlways : TFileCreation::OpenExisting;
  try {
    FFile = TOSFile::Open(FFileName, access, share, creation);
    FPosition = 0;
    FUnflushed = create;  // a file made or emptied is a change to write through
    FEnd = create ? 0 : FFile.Size();
    FZeroFrom = FEnd;
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

int32_t TCofraDiskFile::Read(void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  try {
    int32_t got = int32_t(FFile.ReadAt(buffer, size_t(count), FPosition));
    FPosition += got;
    return got;
  } catch (const EOSError&) {
    return 0;
  }
}

int64_t TCofraDiskFile::Seek(TOSSeekOrigin origin, int64_t offset) {
  if (!IsOpen()) return -1;
  try {
    int64_t base = origin == TOSSeekOrigin::Beginning ? 0
                   : origin == TOSSeekOrigin::Current ? FPosition
                                                       : FFile.Size();
    int64_t position = 0;
    if (__builtin_add_overflow(base, offset, &position) || position < 0) return -1;
    FPosition = position;
    return FPosition;
  } catch (const EOSError&) {
    return -1;
  }
}

int32_t TCofraDiskFile::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || count < 0) return 0;
  try {
    FUnflushed = true;
    if (count == 0) {
      FFile.Truncate(FPosition);
      Resized(FPosition);
      return 0;
    }
    const int64_t end = FPosition + count;
    const int64_t before = ZerosBefore(FPosition);
    const int64_t after = ZerosAfter(end);
    int32_t written = int32_t(FFile.WriteAtBetweenZeros(buffer, size_t(count), FPosition,
                                                         size_t(before), size_t(after)));
    FZeroFrom = std::max(FZeroFrom, end);
    FEnd = std::max(FEnd, end);
    FPosition += written;
    return written;
  } catch (const EOSError&) {
    ForgetZeros();
    return 0;
  }
}

}  // namespace ferrox
