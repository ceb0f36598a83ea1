// The causes of a database that kvd cannot use. The lock and the access rights are probed
// with the same share modes the store opens with; the bytes are looked at only after the
// store has refused the file, to say whether it was ever a KVD database file.
#include "cli/kvd_database_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/os_file.h"
#include "storage/container/cofra_huge_file.h"

namespace ferrox {
namespace {

[[noreturn]] void Raise(int exitCode, const std::string& message) {
  throw EKvdExit(exitCode, message);
}

// Whether the part signature occurs anywhere in the file: other data may stand before the
// container in its first part, so a KVD file need not start with it.
bool HasPartSignature(const std::string& database) {
  TOSFile file = TOSFile::Open(database, TFileAccess::Read, TFileShare::DenyNone,
                               TFileCreation::OpenExisting);
  const std::string signature(TCofraPartHeader::kSignature, TCofraPartHeader::kSignatureSize);
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> block(kBlock + signature.size());
  size_t carried = 0;  // the end of the previous block, for a signature that straddles two
  for (;;) {
    const size_t got = file.Read(block.data() + carried, kBlock);
    if (got == 0) return false;
    const std::string_view text(block.data(), carried + got);
    if (text.find(signature) != std::string_view::npos) return true;
    carried = std::min(text.size(), signature.size() - 1);
    std::memmove(block.data(), text.data() + text.size() - carried, carried);
  }
}

}  // namespace

void ProbeKvdDatabase(const std::string& database, TKvdAccess access) {
  struct stat status {};
  if (stat(database.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) Raise(kKvdExitMissing, database + ": no such file");
    Raise(kKvdExitFailure, database + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode))
    Raise(kKvdExitNotAFile, database + " is a folder, not a KVD database file");
  // A FIFO or a device would block or never end; only regular files hold containers.
  if (!S_ISREG(status.st_mode))
    Raise(kKvdExitNotAFile, database + " is not a regular file, so not a KVD database file");
  const bool change = access == TKvdAccess::Change;
  try {
    TOSFile::Open(database, change ? TFileAccess::ReadWrite : TFileAccess::Read,
                  change ? TFileShare::Exclusive : TFileShare::DenyWrite,
                  TFileCreation::OpenExisting);
  } catch (const EOSError& error) {
    if (error.Kind() == TOSErrorKind::SharingViolation)
      Raise(kKvdExitLocked, database + " is in use by another process (locked); try again when it has finished");
    if (error.Kind() == TOSErrorKind::AccessDenied)
      Raise(kKvdExitReadOnly, database + (change ? " is read-only: this command changes it"
                                                 : " cannot be read: permission denied"));
    throw;
  }
}

void RequireKvdSignature(const std::string& database) {
  struct stat status {};
  if (stat(database.c_str(), &status) == 0 && status.st_size == 0)
    Raise(kKvdExitNotKvd, database + " is empty, not a KVD database file");
  if (!HasPartSignature(database)) Raise(kKvdExitNotKvd, database + " is not a KVD database file");
}

void DiagnoseKvdOpen(const std::string& database, const std::function<void()>& open) {
  try {
    open();
  } catch (const EKvdExit&) {
    throw;
  } catch (const Exception& error) {
    RequireKvdSignature(database);
    Raise(kKvdExitFailure, database + " is damaged: " + error.what());
  }
}

}  // namespace ferrox
