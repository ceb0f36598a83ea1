// The transfer commands of ferrox-cli: import and export run the same transfer as the
// wizard, with its log on standard output (or a file), progress on a terminal's standard
// error, the overwrite answer given by an option or asked, and Ctrl-C as Cancel.
#include "cli/ferrox_cli_transfer_commands.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_database_name.h"
#include "foreign/foreign_session.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"
#include "platform/system/string_list.h"
#include "platform/ui/terminal_user_interface.h"
#include "transfer/transfer_run.h"

namespace ferrox {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

// Ctrl-C asks the run to stop between tables while the scope lasts.
class TInterruptAsCancel {
public:
  TInterruptAsCancel() {
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FPrevious);
  }
  ~TInterruptAsCancel() { sigaction(SIGINT, &FPrevious, nullptr); }
  TInterruptAsCancel(const TInterruptAsCancel&) = delete;
  TInterruptAsCancel& operator=(const TInterruptAsCancel&) = delete;

private:
  struct sigaction FPrevious {};
};

// The terminal's user interface, except that the overwrite question is answered by the
// option, and the table password comes from a file when one is named (a wrong one is not
// retried: the file cannot give another).
class TCliUserInterface : public TTerminalUserInterface {
public:
  TCliUserInterface(std::optional<TMessageButton> overwrite, std::optional<TSecureString> password)
      : FOverwrite(overwrite), FPassword(std::move(password)) {}

  TMessageButton MessageBox(const std::string& text, const std::string& caption, TMessageIcon icon,
                            TMessageButtons buttons) override {
    if (FOverwrite && buttons == (mbYes | mbNo | mbAll)) return *FOverwrite;
    if (FPassword && buttons == (mbYes | mbNo)) return mbNo;
    return TTerminalUserInterface::MessageBox(text, caption, icon, buttons);
  }
  std::optional<TSecureString> PasswordQuery(const std::string& caption,
                                             const std::string& label) override {
    if (FPassword) return FPassword;
    return TTerminalUserInterface::PasswordQuery(caption, label);
  }

private:
  std::optional<TMessageButton> FOverwrite;
  std::optional<TSecureString> FPassword;  // from --table-password-file; wiped when released
};

std::optional<TMessageButton> OverwriteAnswer(const std::string& option) {
  if (option == "yes") return mbYes;
  if (option == "no") return mbNo;
  if (option == "all") return mbAll;
  return std::nullopt;  // "ask"
}

// The first line of the file, without its line end; the read buffer is wiped.
TSecureString ReadPasswordFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("Cannot read the password file " + path);
  std::string line;
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  TSecureString password(line);
  SecureZero(line.data(), line.size());
  return password;
}

TForeignSession& Session() {
  static bool added = false;
  if (!added) {
    AddStandardDrivers(ForeignSession());
    added = true;
  }
  return ForeignSession();
}

std::vector<std::string> ListOf(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// The tables of an export's database file, which must exist: a missing file raises
// instead of being created.
std::vector<std::string> ExportSourceTables(const std::string& file) {
  TKorvDatabase database(nullptr);
  database.SetDatabaseName("FerroxCliExportSource");
  database.SetCreateMissingFile(false);
  database.SetDatabaseFileName(file);
  database.Open();
  TStringList list;
  database.Manager()->GetTableNames(list);
  database.Close();
  return ListOf(list);
}

// Where the log goes: standard output, or the file of --log, each entry as it is written.
class TLogOutput {
public:
  explicit TLogOutput(const std::string& path) {
    if (path.empty()) return;
    FFile.open(path, std::ios::binary | std::ios::trunc);
    if (!FFile) throw Exception("Cannot write the log file " + path);
  }
  void Write(const std::string& entry) {
    const std::string line = entry + "\r\n";
    if (FFile.is_open()) {
      FFile << line;
      FFile.flush();
    } else {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  }

private:
  std::ofstream FFile;
};

int RunTransfer(const TFerroxCliRequest& request, TTransferDirection direction) {
  TKorvEngine engine;
  TForeignSession& session = Session();
  TTransferChoices choices;
  choices.Direction = direction;
  choices.ForeignDatabase = request.Source;
  choices.ForeignIsAlias = !IsDirectoryDatabaseName(request.Source);
  choices.DatabaseFile = request.Database;
  choices.AutoIndexes = request.AutoIndexes;
  if (direction == TTransferDirection::Export) {
    // Opened first, so that a mistyped file name stops here with the reason and --all has
    // the file's tables.
    const std::vector<std::string> tables = ExportSourceTables(request.Database);
    choices.Tables = request.AllTables ? tables : request.Tables;
  } else if (request.AllTables) {
    TStringList list;
    session.GetTableNames(request.Source, "", true, false, list);
    choices.Tables = ListOf(list);
  } else {
    choices.Tables = request.Tables;
  }
  std::optional<TSecureString> password;
  if (!request.TablePasswordFile.empty()) password = ReadPasswordFile(request.TablePasswordFile);
  auto ui = std::make_shared<TCliUserInterface>(OverwriteAnswer(request.Overwrite), std::move(password));
  std::shared_ptr<TUserInterface> previous = SetUserInterface(ui);

  TLogOutput log(request.LogFile);
  TTransferRun run(session);
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  run.OnLogEntry = [&](const std::string& entry) { log.Write(entry); };
  // One line on the terminal: the table, how many of all, and the table's percentage,
  // rewritten when the whole percentage changes.
  std::string progressTable;
  int progressShown = -1;
  int tableNumber = 0;
  int tableCount = 0;
  auto showLine = [&](int percent) {
    std::fprintf(stderr, "\r\033[K[%d/%d] %s %d%%", tableNumber, tableCount, progressTable.c_str(),
                 percent);
    progressShown = percent;
  };
  run.OnTableStart = [&](const std::string& table, int processed, int total) {
    progressTable = table;
    tableNumber = processed + 1;
    tableCount = total;
    if (showProgress) showLine(0);
  };
  run.OnTableProgress = [&](double percent) {
    if (showProgress && int(percent) != progressShown) showLine(int(percent));
  };
  TInterruptAsCancel interrupt;
  run.OnProcessEvents = [&] {
    if (gInterrupted) run.RequestCancel();
  };
  TTransferOutcome outcome;
  try {
    outcome = run.Run(choices);
  } catch (...) {
    SetUserInterface(previous);
    throw;
  }
  SetUserInterface(previous);
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  switch (outcome) {
    case TTransferOutcome::AllSucceeded: return kFerroxCliExitSuccess;
    case TTransferOutcome::SomeFailed: return kFerroxCliExitSomeFailed;
    case TTransferOutcome::Cancelled: return kFerroxCliExitCancelled;
    case TTransferOutcome::NotStarted: break;
  }
  return kFerroxCliExitFailure;
}

}  // namespace

int CliImport(const TFerroxCliRequest& request) { return RunTransfer(request, TTransferDirection::Import); }

int CliExport(const TFerroxCliRequest& request) { return RunTransfer(request, TTransferDirection::Export); }

}  // namespace ferrox
