// kvd check --repair: the container mended in place where only its free-space maps and the
// partial files of interrupted puts are wrong. It says what it will do, asks (unless
// --yes), keeps a copy of every part file as NAME.bak, rebuilds the maps from the pages
// the directory and the file maps use, and deletes the partial files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/kvd_container_commands.h"
#include "cli/kvd_database_probe.h"
#include "cli/kvd_output.h"
#include "cli/kvd_store.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "platform/ui/terminal_user_interface.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/free_space_rebuild.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// The names kvd put gives its new content until it is whole.
constexpr char kPartialPrefix[] = ".kvd-put-";

void Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    throw Exception("cannot write to standard output");
}

// The paths ("a/b") of the live files whose name marks them as partial puts. The path is
// built from the parents as read; a parent chain longer than the directory is not followed.
std::vector<std::string> PartialFiles(const std::vector<TDirEntry>& entries) {
  std::vector<std::string> paths;
  for (const TDirEntry& entry : entries) {
    if (entry.Deleted || entry.IsFolder || entry.Name.rfind(kPartialPrefix, 0) != 0) continue;
    std::string path = AnsiToUtf8(entry.Name);
    int32_t parent = entry.ParentID;
    for (size_t steps = 0; parent >= 0 && size_t(parent) < entries.size() && steps < entries.size();
         ++steps) {
      path = AnsiToUtf8(entries[size_t(parent)].Name) + "/" + path;
      parent = entries[size_t(parent)].ParentID;
    }
    paths.push_back(path);
  }
  return paths;
}

std::string Plan(const std::vector<TCofraProblem>& problems, const std::vector<std::string>& partials,
                 const std::string& database) {
  std::string plan = "kvd check --repair will, after copying " + database + " to " + database +
                     ".bak (and each further part likewise):\n";
  if (!problems.empty()) {
    const size_t leaks = size_t(std::count_if(problems.begin(), problems.end(),
                                              [](const TCofraProblem& p) { return p.Warning; }));
    plan += "  rebuild the free-space maps from the pages in use (" +
            std::to_string(problems.size() - leaks) + " damaged or wrong, " +
            std::to_string(leaks) + " lost space)\n";
  }
  for (const std::string& path : partials)
    plan += "  delete \"" + path + "\", the partial file of an interrupted put\n";
  return plan;
}

// Asked on the controlling terminal, since standard input may be a script's.
bool Confirmed(const std::string& plan, const std::string& database) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    throw EKvdUsageError("there is no terminal to confirm the repair of " + database +
                         " on: give --yes to repair without asking");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> terminal(fdopen(fd, "w"), std::fclose);
  if (!terminal) {
    close(fd);
    throw Exception("cannot write the question to the terminal");
  }
  TTerminalUserInterface ui(fd, terminal.get());
  return ui.MessageBox(plan + "Repair " + database + "?", "kvd check --repair",
                       TMessageIcon::Question, mbYes | mbNo) == mbYes;
}

// Every part file copied beside itself as NAME.bak; an existing copy is never replaced.
std::string KeepCopy(const std::string& database, const std::string& password) {
  std::vector<std::string> parts;
  {
    TPageFileManager pages(database, TCofraHugeFile::kAutomaticPartSize, kKvdOpenExtentPages,
                           kKvdOpenPageSize, false, "", "", password,
                           kCofraOpenRead | kCofraShareDenyWrite);
    for (int32_t part = 0; part < pages.Stream().PartCount(); ++part)
      parts.push_back(pages.Stream().PartFileName(part));
  }
  for (const std::string& part : parts)
    if (fs::exists(part + ".bak"))
      throw Exception(part + ".bak exists already; move it away before repairing " + database);
  for (const std::string& part : parts) fs::copy_file(part, part + ".bak");
  return database + ".bak";
}

void RebuildMaps(const std::string& database, const std::string& password,
                 const std::vector<bool>& inUse) {
  TPageFileManager pages(database, TCofraHugeFile::kAutomaticPartSize, kKvdOpenExtentPages,
                         kKvdOpenPageSize, false, "", "", password,
                         kCofraOpenReadWrite | kCofraShareExclusive);
  RebuildFreeSpaceMaps(pages, inUse);
}

}  // namespace

int KvdRepair(const TKvdRequest& request) {
  ProbeKvdDatabase(request.Database, TKvdAccess::Change);
  RequireKvdSignature(request.Database);
  TKvdPassword password;
  const bool encrypted = TPageFileManager::IsEncrypted(request.Database);
  ObtainKvdPassword(request, encrypted, password);
  TCofraChecker checker(request.Database, password.Text());
  std::vector<TCofraProblem> problems;
  try {
    problems = checker.Check();
  } catch (const ECofraWrongPassword&) {
    throw EKvdExit(kKvdExitWrongPassword, "wrong password for " + request.Database);
  }
  const auto damage = std::find_if(problems.begin(), problems.end(),
                                   [](const TCofraProblem& p) { return !p.InMaps; });
  if (damage != problems.end()) {
    Print(FormatCheckReport(problems, request.Database));
    throw EKvdExit(kKvdExitFailure,
                   request.Database + " is damaged beyond its free-space maps (" +
                       damage->ToString() + "): kvd check --repair cannot mend it in place; " +
                       "kvd recover " + request.Database + " OUT copies what can be read");
  }
  const std::vector<std::string> partials = PartialFiles(checker.Entries());
  if (problems.empty() && partials.empty()) {
    Print("ok\n");
    return kKvdExitSuccess;
  }
  const std::string plan = Plan(problems, partials, request.Database);
  Print(plan);
  if (!request.AssumeYes && !Confirmed(plan, request.Database)) {
    Print("nothing was changed\n");
    return kKvdExitFailure;
  }
  const std::string copy = KeepCopy(request.Database, password.Text());
  if (!problems.empty()) RebuildMaps(request.Database, password.Text(), checker.PagesInUse());
  if (!partials.empty()) {
    std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Change);
    for (const std::string& path : partials)
      if (!store->DeleteFile(path)) throw Exception("cannot delete \"" + path + "\"");
    store->Flush();
  }
  const std::vector<TCofraProblem> after = TCofraChecker(request.Database, password.Text()).Check();
  Print("repaired; the file as it was is kept as " + copy + "\n" +
        FormatCheckReport(after, request.Database));
  return after.empty() ? kKvdExitSuccess : kKvdExitFailure;
}

}  // namespace ferrox
