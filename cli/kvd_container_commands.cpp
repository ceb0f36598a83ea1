// kvd create, info and check. info reads only the header, which is never enciphered, so it
// needs no password; a password that is given is checked all the same.
#include "cli/kvd_container_commands.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/kvd_output.h"
#include "cli/kvd_password.h"
#include "cli/kvd_store.h"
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

}  // namespace

const std::map<std::string, TKvdGeometry>& KvdModes() {
  static const std::map<std::string, TKvdGeometry> kModes = {
      {"compact", {2, 544}}, {"normal", {8, 4096}}, {"large", {16, 8192}}};
  return kModes;
}

// An existing file is never replaced: creating would remove it and its part files.
int KvdCreate(const TKvdRequest& request) {
  const TKvdGeometry geometry = KvdModes().at(request.Mode);  // the parser checked the name
  std::error_code error;
  if (std::filesystem::exists(request.Database, error) || error)
    throw Exception(request.Database + " exists already; kvd create makes new containers only");
  TKvdPassword password;
  if (!request.PasswordFile.empty()) ReadPasswordFile(request.PasswordFile, password);
  try {
    TCofraStore store(request.Database, TCofraHugeFile::kAutomaticPartSize, geometry.PagesPerExtent,
                      geometry.PageSize, 0, "", "", password.Text(), false, kCofraCreateMode);
    store.Flush();
  } catch (...) {
    // A container refused half-way (a password too long) leaves no file behind.
    std::filesystem::remove(request.Database, error);
    throw;
  }
  return kKvdExitSuccess;
}

int KvdInfo(const TKvdRequest& request) {
  ProbeKvdDatabase(request.Database, TKvdAccess::Read);
  TKvdPassword password;
  if (!request.PasswordFile.empty()) ReadPasswordFile(request.PasswordFile, password);
  std::string report;
  DiagnoseKvdOpen(request.Database, [&] {
    if (!password.Empty() && TPageFileManager::IsEncrypted(request.Database))
      RequireKvdPassword(request.Database, password);
    TPageFileManager pages(request.Database, TCofraHugeFile::kAutomaticPartSize,
                           kKvdOpenExtentPages, kKvdOpenPageSize, false, "", "", "",
                           kCofraOpenRead | kCofraShareDenyWrite);
    report = FormatHeaderReport(pages.Header());
  });
  Print(report);
  return kKvdExitSuccess;
}

// Problems go to standard output, one line each, then a summary line, and exit 1; a sound
// database prints "ok". A damaged header is a problem like any other, but a file that
// never was a KVD database file is refused with its own code.
int KvdCheck(const TKvdRequest& request) {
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
  std::string report;
  for (const TCofraProblem& problem : problems) report += problem.ToString() + "\n";
  if (problems.empty()) {
    Print("ok\n");
    return kKvdExitSuccess;
  }
  Print(report + std::to_string(problems.size()) +
        (problems.size() == 1 ? " problem" : " problems") + " found in " + request.Database + "\n");
  return kKvdExitFailure;
}

}  // namespace ferrox
