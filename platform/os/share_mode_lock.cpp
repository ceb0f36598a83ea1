// Share modes as shared OFD locks on four marker bytes. Each open first takes its own
// markers, then probes for the markers of others that contradict it; because every open
// locks before it probes, of two contradicting opens at least the later one sees the other.

#include "platform/os/share_mode_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/os/os_error.h"

namespace ferrox {

namespace {

// Marker bytes, each locked for reading by every open it describes.
constexpr int64_t kHasReadAccess = kShareLockBase + 0;
constexpr int64_t kHasWriteAccess = kShareLockBase + 1;
constexpr int64_t kDeniesRead = kShareLockBase + 2;
constexpr int64_t kDeniesWrite = kShareLockBase + 3;

bool Reads(TFileAccess access) { return access != TFileAccess::Write; }
bool Writes(TFileAccess access) { return access != TFileAccess::Read; }
bool DeniesRead(TFileShare share) { return share == TFileShare::Exclusive; }
bool DeniesWrite(TFileShare share) { return share != TFileShare::DenyNone; }

struct flock MarkerLock(short type, int64_t marker) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  return lock;
}

bool LocksUnsupported(int errorNumber) {
  return errorNumber == EINVAL || errorNumber == ENOLCK || errorNumber == EOPNOTSUPP;
}

// False when the file system keeps no OFD locks.
bool TakeMarker(int descriptor, const std::string& path, int64_t marker) {
  struct flock lock = MarkerLock(F_RDLCK, marker);
  if (fcntl(descriptor, F_OFD_SETLK, &lock) == 0) return true;
  if (LocksUnsupported(errno)) return false;
  throw EOSError::FromErrno("lock", path, errno);
}

// Another open of the file holds marker.
bool OtherHolds(int descriptor, const std::string& path, int64_t marker) {
  struct flock lock = MarkerLock(F_WRLCK, marker);
  if (fcntl(descriptor, F_OFD_GETLK, &lock) != 0) throw EOSError::FromErrno("lock", path, errno);
  return lock.l_type != F_UNLCK;
}

}  // namespace

TShareLockResult AcquireShareMode(int descriptor, const std::string& path, TFileAccess access,
                                  TFileShare share) {
  bool supported = true;
  if (Reads(access)) supported = supported && TakeMarker(descriptor, path, kHasReadAccess);
  if (Writes(access)) supported = supported && TakeMarker(descriptor, path, kHasWriteAccess);
  if (DeniesRead(share)) supported = supported && TakeMarker(descriptor, path, kDeniesRead);
  if (DeniesWrite(share)) supported = supported && TakeMarker(descriptor, path, kDeniesWrite);
  if (!supported) return TShareLockResult::Unsupported;

  bool conflict = (Reads(access) && OtherHolds(descriptor, path, kDeniesRead)) ||
                  (Writes(access) && OtherHolds(descriptor, path, kDeniesWrite)) ||
                  (DeniesRead(share) && OtherHolds(descriptor, path, kHasReadAccess)) ||
                  (DeniesWrite(share) && OtherHolds(descriptor, path, kHasWriteAccess));
  return conflict ? TShareLockResult::Conflict : TShareLockResult::Granted;
}

}  // namespace ferrox
