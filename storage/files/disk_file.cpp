// The disk file: POSIX files behind platform/os with Windows share modes, delete-on-close
// for temporary files, and the silent fallback to read-only access.

#include "storage/files/disk_file.h"

#include "platform/os/os_error.h"
#include "platform/system/exception.h"

namespace ferrox {

// Carries out a logical file's operations on one operating-system handle. The flags kept in the
// base class decide access, sharing and deletion at the moment OpenHandle runs, so they must be
// set before Open, and changing one later means reopening. Calls on a closed file are no-ops in
// Read, Seek, Write and Close, whereas SetSize and Flush go straight to the handle.
TDiskFile::TDiskFile(TAbstractPlainFileSystem* owner, std::string fileName,
                     std::string directory)
    : TAbstractFile(owner, std::move(fileName)), FDirectory(std::move(directory)) {}

TDiskFile::~TDiskFile() {
  try {
    Close();
  } catch (const std::exception&) {
    // A failing flush at destruction has nobody left to report to; the handle is released.
  }
}

void TDiskFile::SetExclusive(bool value) {
  if (value == Exclusive()) return;
  // Stored before Reopen, because OpenHandle reads the flag to choose the share mode.
  TAbstractFile::SetExclusive(value);
  if (IsOpen()) Reopen();
}

void TDiskFile::SetReadOnly(bool value) {
  if (value == ReadOnly()) return;
  TAbstractFile::SetReadOnly(value);
  if (IsOpen()) Reopen();
}

void TDiskFile::SetSize(int64_t size) {
  // The end is set at the current position, so the position is left at the new size.
  FHandle.Seek(size, TOSSeekOrigin::Beginning);
  FHandle.SetEnd();
}

void TDiskFile::Close() {
  if (!IsOpen()) return;
  try {
    FHandle.Flush();
  } catch (...) {
    // The handle is released even when the flush fails, and the error still reaches the caller.
    FHandle.Close();
    throw;
  }
  FHandle.Close();
}

void TDiskFile::Flush() { FHandle.Flush(); }

void TDiskFile::Open(bool create) {
  if (create) {
    try {
      OpenHandle(true);
    } catch (const EOSError&) {
      throw Exception("Cannot create file \"" + FullName() + "\"");
    }
    return;
  }
  try {
    OpenHandle(false);
  } catch (const EOSError&) {
    if (ReadOnly()) throw Exception("Cannot open file \"" + FullName() + "\"");
    // OpenHandle derives the access from this flag, so it must change before the second try.
    StoreReadOnly(true);
    try {
      OpenHandle(false);
    } catch (const EOSError&) {
      StoreReadOnly(false);
      throw Exception("Cannot open file \"" + FullName() + "\"");
    }
  }
}

void TDiskFile::OpenHandle(bool create) {
  const TFileAccess access = ReadOnly() ? TFileAccess::Read : TFileAccess::ReadWrite;
  const TFileShare share = Exclusive() ? TFileShare::Exclusive : TFileShare::DenyNone;
  const TFileCreation creation =
      create ? TFileCreation::CreateAlways : TFileCreation::OpenExisting;
  FHandle = TOSFile::Open(FullName(), access, share, creation, Temporary());
}

int32_t TDiskFile::Read(void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  return int32_t(FHandle.Read(buffer, size_t(count)));
}

int64_t TDiskFile::Seek(int64_t offset, TSeekOrigin origin) {
  if (!IsOpen()) return 0;
  // The cast relies on both enumerations numbering their origins alike.
  return FHandle.Seek(offset, TOSSeekOrigin(int(origin)));
}

int32_t TDiskFile::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || count < 0) return 0;
  // At position 6 of a 10-byte file, this leaves 6 bytes.
  if (count == 0) {
    FHandle.SetEnd();
    return 0;
  }
  try {
    return int32_t(FHandle.Write(buffer, size_t(count)));
  } catch (const EOSError&) {
    return 0;  // a refused write is a short write; WriteBuffer reports it
  }
}

}  // namespace ferrox
