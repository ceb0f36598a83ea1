// kvd create, info and check. info reads only the header, which is never enciphered, so it
// needs no password; a password that is given is checked all the same.
#include "cli/kvd_container_commands.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/kvd_output.h"
#include "cli/kvd_password.h"
#include "cli/kvd_store.h"
#include "cli/kvd_table_check.h"
#include "cli/kvd_table_database.h"
#include "platform/system/exception.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_store.h"

namespace ferrox {
namespace {

void Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    throw Exception("cannot write to standard output");
}

// Whether the container asks for a password. A file whose header cannot be read asks for
// none: the checker reports the damaged header as its problem. A missing file raises.
bool NeedsPassword(const std::string& database) {
  std::error_code error;
  const bool present = std::filesystem::exists(database, error);
  try {
    return TPageFileManager::IsEncrypted(database);
  } catch (const Exception&) {
    if (!present) throw;
    return false;
  }
}

// The files and folders below folder, counted through the whole tree.
int64_t CountEntries(TDIRManager& directory, int32_t folder) {
  int64_t count = 0;
  for (int32_t entryNo : directory.Children(folder)) {
    ++count;
    if (directory.ReadEntry(entryNo).IsFolder) count += CountEntries(directory, entryNo);
  }
  return count;
}

// The --part-size argument: a count of bytes with an optional K, M or G (powers of 1024);
// empty means the largest file the volume holds.
int64_t PartSizeOf(const std::string& text) {
  if (text.empty()) return TCofraHugeFile::kAutomaticPartSize;
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  const std::string suffix = text.substr(digits);
  int shift = -1;
  if (suffix.empty()) shift = 0;
  else if (suffix == "K" || suffix == "k") shift = 10;
  else if (suffix == "M" || suffix == "m") shift = 20;
  else if (suffix == "G" || suffix == "g") shift = 30;
  if (digits == 0 || digits > 12 || shift < 0)
    throw EKvdUsageError("--part-size " + text + " is no size (a number of bytes, or with K, M or G)");
  const int64_t size = std::stoll(text.substr(0, digits)) << shift;
  if (size < TCofraHugeFile::kMinimalPartSize)
    throw EKvdUsageError("--part-size " + text + " is below the smallest part of " +
                         std::to_string(TCofraHugeFile::kMinimalPartSize) + " bytes");
  return size;
}

// The password of a new container: from --password-file, or typed twice with --encrypt;
// empty when neither asks for encryption.
void ObtainNewPassword(const TKvdRequest& request, TKvdPassword& password) {
  if (request.Encrypt && !request.PasswordFile.empty())
    throw EKvdUsageError("--encrypt asks for the password on the terminal; give it or "
                         "--password-file, not both");
  if (!request.PasswordFile.empty()) ReadPasswordFile(request.PasswordFile, password);
  if (request.Encrypt) PromptNewPassword(request.Database, password);
  RequirePasswordLength(password);
}

}  // namespace

const std::map<std::string, TKvdGeometry>& KvdModes() {
  static const std::map<std::string, TKvdGeometry> kModes = {
      {"compact", {2, 544}}, {"normal", {8, 4096}}, {"large", {16, 8192}}};
  return kModes;
}

// An existing file is never replaced: creating would remove it and its part files.
int KvdCreate(const TKvdRequest& request) {
  const TKvdGeometry geometry = KvdModes().at(request.Mode);  // the parser checked the name
  const int64_t partSize = PartSizeOf(request.PartSize);
  std::error_code error;
  if (std::filesystem::exists(request.Database, error) || error)
    throw Exception(request.Database + " exists already; kvd create makes new containers only");
  TKvdPassword password;
  ObtainNewPassword(request, password);
  try {
    TCofraStore store(request.Database, partSize, geometry.PagesPerExtent, geometry.PageSize, 0,
                      "", "", password.Text(), false, kCofraCreateMode);
    store.Flush();
  } catch (...) {
    // A container refused half-way leaves no file behind.
    std::filesystem::remove(request.Database, error);
    throw;
  }
  return kKvdExitSuccess;
}

// The header needs no password; the live entries are counted when the directory can be
// read (a plain container, or an encrypted one with its password file).
int KvdInfo(const TKvdRequest& request) {
  ProbeKvdDatabase(request.Database, TKvdAccess::Read);
  TKvdPassword password;
  if (!request.PasswordFile.empty()) ReadPasswordFile(request.PasswordFile, password);
  std::string report;
  DiagnoseKvdOpen(request.Database, [&] {
    const bool encrypted = TPageFileManager::IsEncrypted(request.Database);
    if (encrypted && !password.Empty()) RequireKvdPassword(request.Database, password);
    std::optional<int64_t> liveEntries;
    if (!encrypted || !password.Empty()) {
      TCofraStore store(request.Database, TCofraHugeFile::kAutomaticPartSize, kKvdOpenExtentPages,
                        kKvdOpenPageSize, 0, "", "", password.Text(), false,
                        kCofraOpenRead | kCofraShareDenyWrite);
      liveEntries = CountEntries(store.Directory(), -1);
    }
    TPageFileManager pages(request.Database, TCofraHugeFile::kAutomaticPartSize,
                           kKvdOpenExtentPages, kKvdOpenPageSize, false, "", "", "",
                           kCofraOpenRead | kCofraShareDenyWrite);
    report = FormatHeaderReport(pages.Header(), liveEntries) + FormatPartsReport(pages.Stream());
  });
  Print(report);
  return kKvdExitSuccess;
}

// Problems go to standard output, one line each, then a summary line, and exit 1; a sound
// database prints "ok". A damaged header is a problem like any other, but a file that
// never was a KVD database file is refused with its own code.
int KvdCheck(const TKvdRequest& request) {
  if (request.Repair) return KvdRepair(request);
  ProbeKvdDatabase(request.Database, TKvdAccess::Read);
  RequireKvdSignature(request.Database);
  TKvdPassword password;
  const bool encrypted = NeedsPassword(request.Database);
  ObtainKvdPassword(request, encrypted, password);
  TCofraChecker checker(request.Database, password.Text());
  password.Clear();
  std::vector<TCofraProblem> problems;
  try {
    problems = checker.Check();
  } catch (const ECofraWrongPassword&) {
    throw EKvdExit(kKvdExitWrongPassword, "wrong password for " + request.Database);
  }
  const bool damaged = std::any_of(problems.begin(), problems.end(),
                                   [](const TCofraProblem& p) { return !p.Warning; });
  // The tables are read only from a sound container.
  if (!damaged) {
    const TKvdTableCheck tables = CheckKvdTables(request);
    std::string text;
    for (const std::string& line : tables.Skipped) text += line + "\n";
    for (const std::string& line : tables.Problems) text += line + "\n";
    if (tables.ProblemCount > 0) {
      Print(text + std::to_string(tables.ProblemCount) + " problems in the tables of " +
            request.Database + "\n");
      return kKvdExitFailure;
    }
    Print(text);
    if (!tables.WrongPassword.empty())
      throw EKvdExit(kKvdExitWrongPassword,
                     WrongTablePasswordMessage(tables.WrongPassword.front(), request.Database));
  }
  Print(FormatCheckReport(problems, request.Database));
  if (problems.empty()) return kKvdExitSuccess;
  return damaged ? kKvdExitFailure : kKvdExitWarnings;
}

}  // namespace ferrox
