// The file handle: POSIX calls with the share-mode locks taken at open and the
// delete-on-close removal at close.

#include "platform/os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/os_error.h"
#include "platform/os/share_mode_lock.h"

namespace ferrox {

namespace {

// Writers are opened read-write too: the share-mode locks need read access.
int OpenFlags(TFileAccess access, TFileCreation creation) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec; an inherited copy would keep
  // the share-mode locks alive after this process closed the file.
  int flags = O_CLOEXEC | (access == TFileAccess::Read ? O_RDONLY : O_RDWR);
  if (creation == TFileCreation::CreateAlways) flags |= O_CREAT;
  if (creation == TFileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
  return flags;
}

// Refuses a folder, and a writer of a file whose read-only attribute is set (no write
// permission for its owner): the read-only attribute stops every user, the superuser too,
// so callers fall back to reading the same way wherever they run.
void RefuseFolderOrReadOnly(int descriptor, const std::string& path, TFileAccess access) {
  struct stat status = {};
  if (fstat(descriptor, &status) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    close(descriptor);
    throw EOSError::FromErrno("open", path, error);
  }
  if (S_ISDIR(status.st_mode)) {
    close(descriptor);
    throw EOSError("open", path, TOSErrorKind::AccessDenied, EISDIR);
  }
  if (access != TFileAccess::Read && (status.st_mode & S_IWUSR) == 0) {
    close(descriptor);
    throw EOSError("open", path, TOSErrorKind::AccessDenied, EACCES);
  }
}

// No TOSFile owns the descriptor yet, so it is closed here on a conflict as well as on an
// exception. An Unsupported result passes like Granted: on a file system without these locks the
// open succeeds with no share modes in force.
void ApplyShareMode(int descriptor, const std::string& path, TFileAccess access,
                    TFileShare share) {
  TShareLockResult result;
  try {
    result = AcquireShareMode(descriptor, path, access, share);
  } catch (...) {
    close(descriptor);
    throw;
  }
  if (result == TShareLockResult::Conflict) {
    close(descriptor);
    throw EOSError("open", path, TOSErrorKind::SharingViolation, 0);
  }
}

}  // namespace

// The order matters: the checks need an open descriptor, and each helper closes it before raising.
// Once the TOSFile exists, its destructor takes over, also when Truncate fails.
TOSFile TOSFile::Open(const std::string& path, TFileAccess access, TFileShare share,
                      TFileCreation creation, bool deleteOnClose) {
  int descriptor = open(path.c_str(), OpenFlags(access, creation), 0666);
  if (descriptor < 0) throw EOSError::FromErrno("open", path, errno);
  RefuseFolderOrReadOnly(descriptor, path, access);
  ApplyShareMode(descriptor, path, access, share);
  TOSFile file(descriptor, path, deleteOnClose);
  // Truncate only once the share modes allow this open, so a refused create leaves the
  // other program's file intact.
  if (creation == TFileCreation::CreateAlways) file.Truncate(0);
  return file;
}

TOSFile::TOSFile(int descriptor, std::string path, bool deleteOnClose)
    : FDescriptor(descriptor), FPath(std::move(path)), FDeleteOnClose(deleteOnClose) {}

TOSFile::~TOSFile() { CloseQuietly(); }

TOSFile::TOSFile(TOSFile&& other) noexcept
    : FDescriptor(std::exchange(other.FDescriptor, -1)),
      FPath(std::move(other.FPath)),
      FDeleteOnClose(std::exchange(other.FDeleteOnClose, false)) {}

// Releases the file held so far before taking over the other's. Without the self test, assigning a
// handle to itself would close the file it is meant to keep.
TOSFile& TOSFile::operator=(TOSFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    FDescriptor = std::exchange(other.FDescriptor, -1);
    FPath = std::move(other.FPath);
    FDeleteOnClose = std::exchange(other.FDeleteOnClose, false);
  }
  return *this;
}

// One read call may deliver less than asked, so it repeats until count is reached or a call
// returns 0 at the end of the file. With 4 bytes left and count 10, the calls give 4 and 0, and
// the result is 4.
size_t TOSFile::Read(void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = read(FDescriptor, static_cast<uint8_t*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno("read", FPath, errno);
    if (n == 0) break;
    total += size_t(n);
  }
  return total;
}

size_t TOSFile::Write(const void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = write(FDescriptor, static_cast<const uint8_t*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno("write", FPath, errno);
    total += size_t(n);
  }
  return total;
}

// Each round resumes behind the bytes already read: after 3 of 8 bytes from offset 100, the next
// call asks for 5 at 103.
size_t TOSFile::ReadAt(void* buffer, size_t count, int64_t offset) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = pread(FDescriptor, static_cast<uint8_t*>(buffer) + total, count - total,
                      off_t(offset + int64_t(total)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno("read", FPath, errno);
    if (n == 0) break;
    total += size_t(n);
  }
  return total;
}

size_t TOSFile::WriteAt(const void* buffer, size_t count, int64_t offset) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = pwrite(FDescriptor, static_cast<const uint8_t*>(buffer) + total, count - total,
                       off_t(offset + int64_t(total)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno("write", FPath, errno);
    total += size_t(n);
  }
  return total;
}

// Writes three pieces as one run. For offset 1000, count 50 and zeros of 100 and 30, start is 900,
// bufferEnd 150 and total 180. If the first call writes 120 bytes, the next round skips the
// leading zeros and 20 bytes of the buffer, then goes on at 1020 with 30 buffer bytes and 30
// zeros.
size_t TOSFile::WriteAtBetweenZeros(const void* buffer, size_t count, int64_t offset,
                                    size_t zerosBefore, size_t zerosAfter) {
  static const uint8_t kZeros[kMaxZeroPadding] = {};
  // Checked before a byte is written. The last test keeps start from falling below the beginning
  // of the file.
  if (zerosBefore > kMaxZeroPadding || zerosAfter > kMaxZeroPadding || int64_t(zerosBefore) > offset)
    throw EOSError("write", FPath, TOSErrorKind::Other, EINVAL);
  const struct {
    const uint8_t* Bytes;
    size_t Size;
  } pieces[3] = {{kZeros, zerosBefore}, {static_cast<const uint8_t*>(buffer), count}, {kZeros, zerosAfter}};
  const size_t total = zerosBefore + count + zerosAfter;
  const size_t bufferEnd = zerosBefore + count;
  const int64_t start = offset - int64_t(zerosBefore);
  size_t done = 0;
  while (done < total) {
    iovec vectors[3];
    int used = 0;
    size_t skip = done;
    for (const auto& piece : pieces) {
      // Drops pieces already written in full, and empty ones as well, so padding of 0 adds no
      // vector.
      if (skip >= piece.Size) {
        skip -= piece.Size;
        continue;
      }
      // iovec has no const pointer, hence the cast; pwritev just reads from the memory.
      vectors[used++] = {const_cast<uint8_t*>(piece.Bytes + skip), piece.Size - skip};
      skip = 0;
    }
    ssize_t n = pwritev(FDescriptor, vectors, used, off_t(start + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    // The caller's bytes are all written by now, so an error in the trailing zeros ends the loop
    // without raising.
    if (n < 0 && done >= bufferEnd) break;
    if (n < 0) throw EOSError::FromErrno("write", FPath, errno);
    done += size_t(n);
  }
  return count;
}

int64_t TOSFile::Seek(int64_t offset, TOSSeekOrigin origin) {
  int whence = origin == TOSSeekOrigin::Beginning ? SEEK_SET
               : origin == TOSSeekOrigin::Current ? SEEK_CUR
                                                   : SEEK_END;
  off_t result = lseek(FDescriptor, off_t(offset), whence);
  if (result < 0) throw EOSError::FromErrno("seek in", FPath, errno);
  return int64_t(result);
}

int64_t TOSFile::Position() { return Seek(0, TOSSeekOrigin::Current); }

int64_t TOSFile::Size() {
  struct stat status = {};
  if (fstat(FDescriptor, &status) != 0) throw EOSError::FromErrno("examine", FPath, errno);
  return int64_t(status.st_size);
}

void TOSFile::SetEnd() { Truncate(Position()); }

// Bytes gained by extending read as zeros.
void TOSFile::Truncate(int64_t size) {
  if (ftruncate(FDescriptor, off_t(size)) != 0)
    throw EOSError::FromErrno("set the end of", FPath, errno);
}

void TOSFile::Flush() {
  if (fsync(FDescriptor) != 0) throw EOSError::FromErrno("flush", FPath, errno);
}

void TOSFile::Close() {
  if (FDescriptor < 0) return;
  // Cleared before anything can raise, so after a failed close the handle counts as closed and the
  // destructor does not close the number again.
  int descriptor = std::exchange(FDescriptor, -1);
  // Unlink while the locks are still held, so no new file of that name is removed.
  if (FDeleteOnClose) unlink(FPath.c_str());
  // On Linux the descriptor is released even when close reports EINTR. Retrying could close a file
  // another thread has just opened under the same number.
  if (close(descriptor) != 0 && errno != EINTR) throw EOSError::FromErrno("close", FPath, errno);
}

// For the destructor and move assignment, which must not raise: errors are dropped. A caller that
// needs to hear of a failed close calls Close first.
void TOSFile::CloseQuietly() noexcept {
  if (FDescriptor < 0) return;
  if (FDeleteOnClose) unlink(FPath.c_str());
  close(std::exchange(FDescriptor, -1));
}

}  // namespace ferrox
