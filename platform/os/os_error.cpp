// Classifies errno values into the kinds callers distinguish and words the message.

#include "platform/os/os_error.h"

#include <cerrno>
#include <cstring>

namespace ferrox {

namespace {

// errorNumber matters just for Other, where the system's own text is used; the named kinds have
// fixed wording whatever errno led to them.
std::string KindText(TOSErrorKind kind, int errorNumber) {
  switch (kind) {
    case TOSErrorKind::NotFound: return "the file or its folder does not exist";
    case TOSErrorKind::AccessDenied: return "access denied";
    case TOSErrorKind::SharingViolation:
      return "the file is in use by another program (sharing violation)";
    case TOSErrorKind::AlreadyExists: return "the file already exists";
    case TOSErrorKind::Other: break;
  }
  return std::strerror(errorNumber);
}

}  // namespace

EOSError::EOSError(const std::string& operation, const std::string& path, TOSErrorKind kind,
                   int errorNumber)
    : Exception("Cannot " + operation + " \"" + path + "\": " + KindText(kind, errorNumber)),
      FKind(kind),
      FErrorNumber(errorNumber) {}

// ENOTDIR counts as NotFound because a part of the path that should be a folder is not one.
// SharingViolation does not come from here: no errno maps to it, so the code that finds the
// conflict builds that error itself. The original number is kept, so ENOSPC becomes Other but
// still reads as the system's message.
EOSError EOSError::FromErrno(const std::string& operation, const std::string& path,
                             int errorNumber) {
  TOSErrorKind kind = TOSErrorKind::Other;
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR: kind = TOSErrorKind::NotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: kind = TOSErrorKind::AccessDenied; break;
    case EEXIST: kind = TOSErrorKind::AlreadyExists; break;
    default: break;
  }
  return EOSError(operation, path, kind, errorNumber);
}

}  // namespace ferrox
