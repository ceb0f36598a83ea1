// Windows share modes on Linux. Every open takes shared open-file-description locks
// (F_OFD_SETLK) on four bytes far beyond any real data: "has read access", "has write
// access", "denies read", "denies write"; an open whose access another open denies, or
// which denies an access another open holds, sees the other's lock and is refused.
#pragma once

#include "platform/os/os_file.h"

namespace ferrox {

// First byte of the lock range; files never grow this far.
constexpr int64_t kShareLockBase = INT64_C(0x7FFFFFFFFFFFFF00);

enum class TShareLockResult { Granted, Conflict, Unsupported };

// Takes the locks of one open on descriptor (opened for reading) and checks them against
// the other opens of the file. On Conflict the caller closes the descriptor, which drops
// the locks again. Unsupported: the file system keeps no such locks (the open proceeds
// unguarded, as on a network share without locking). Other failures raise EOSError.
TShareLockResult AcquireShareMode(int descriptor, const std::string& path,
                                  TFileAccess access, TFileShare share);

}  // namespace ferrox
