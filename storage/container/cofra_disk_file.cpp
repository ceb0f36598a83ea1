// A part file on disk over the OS file handle. Failures of the transfers show as short
// counts, as the stream contract wants; only SetSize raises the operating system's error.

#include "storage/container/cofra_disk_file.h"

#include <cerrno>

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
  FFile.Truncate(size);
  FPosition = size;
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
      return 0;
    }
    int32_t written = int32_t(FFile.WriteAt(buffer, size_t(count), FPosition));
    FPosition += written;
    return written;
  } catch (const EOSError&) {
    return 0;
  }
}

}  // namespace ferrox
