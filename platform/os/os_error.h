// The failure of an operating-system call on a file or folder. Its message names the
// operation and the path; its kind lets a caller tell a missing file, a refused access
// and a file held by another program apart (the disk files fall back to reading on one).
#pragma once

#include <string>

#include "platform/system/exception.h"

namespace ferrox {

enum class TOSErrorKind {
  NotFound,           // the file or a folder of its path does not exist
  AccessDenied,       // permissions, a read-only medium, or a folder where a file was asked
  SharingViolation,   // another open of the file forbids the access asked for
  AlreadyExists,      // the target of a create or rename exists
  Other,              // anything else (disk full, I/O error, ...)
};

class EOSError : public Exception {
public:
  // operation is a verb phrase ("open", "set the end of"); errorNumber is the errno value.
  EOSError(const std::string& operation, const std::string& path, TOSErrorKind kind,
           int errorNumber);

  TOSErrorKind Kind() const noexcept { return FKind; }
  int ErrorNumber() const noexcept { return FErrorNumber; }

  // The error of the failed call that set errno, classified.
  static EOSError FromErrno(const std::string& operation, const std::string& path,
                            int errorNumber);

private:
  TOSErrorKind FKind;  // what went wrong, for callers that handle one case
  int FErrorNumber;    // errno of the failed call, 0 for a sharing violation of our own
};

}  // namespace ferrox
