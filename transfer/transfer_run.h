// TTransferRun: the transfer of a list of whole tables between a foreign database (an
// alias or a directory) and a KVD database file, in either direction, with its log, the
// overwrite question, the table password prompt, progress and cancel between tables.
// It knows no window: the wizard and ferrox-cli both drive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ferrox {

class TForeignSession;

enum class TTransferDirection { Import, Export };

// What the user chose before the run.
struct TTransferChoices {
  TTransferDirection Direction = TTransferDirection::Import;
  std::string ForeignDatabase;     // the alias name or the directory
  bool ForeignIsAlias = false;
  std::string DatabaseFile;        // the KVD database file
  std::vector<std::string> Tables; // the selected tables of the source, in list order
  bool AutoIndexes = false;        // import: the engine's automatic column indexes
};

// How a run ended.
enum class TTransferOutcome {
  AllSucceeded,  // every table transferred or skipped
  SomeFailed,    // at least one table failed
  Cancelled,     // stopped by RequestCancel between two tables
  NotStarted,    // the database file could not be opened
};

// One run at a time: Run refuses to be entered again while it runs (from a callback).
// The foreign session must outlive the object. Questions go to UserInterface() (the
// overwrite question, the password prompt, the error box); progress and log entries go to
// the callbacks. Main thread only.
class TTransferRun {
public:
  explicit TTransferRun(TForeignSession& session) : FSession(session) {}

  TTransferOutcome Run(const TTransferChoices& choices);
  // Seen before the next table: the table in progress is finished first.
  void RequestCancel() { if (FRunning) FCancelRequested = true; }
  bool Running() const { return FRunning; }

  // The entries of the last run, each as appended (an entry may end with CR LF).
  const std::vector<std::string>& Entries() const { return FEntries; }
  // The log as saved to a file: every entry followed by CR LF.
  std::string LogText() const;

  std::function<void(const std::string& entry)> OnLogEntry;
  // A table begins: its name, how many of the selected tables are done, and how many there are.
  std::function<void(const std::string& table, int processed, int total)> OnTableStart;
  // Within a table: the percentage of its records copied.
  std::function<void(double percent)> OnTableProgress;
  // Between tables and inside the copy: the user interface may handle its events here.
  std::function<void()> OnProcessEvents;

private:
  struct TRunState;
  void Append(const std::string& entry);
  // For a destination table that exists already: asks (unless All was answered), logs a
  // skip for No, else deletes the table through deleteTable. Answers whether to skip.
  bool SkipExistingTable(const std::string& name, TRunState& state,
                         const std::function<void()>& deleteTable);
  void ProcessEvents();
  TTransferOutcome ImportTables(const TTransferChoices& choices, TRunState& state);
  TTransferOutcome ExportTables(const TTransferChoices& choices, TRunState& state);

  TForeignSession& FSession;
  bool FRunning = false;
  bool FCancelRequested = false;
  std::vector<std::string> FEntries;
};

// "dbo.Orders" is stored as "Orders" (any case of "dbo."); other names stay as they are.
std::string EngineTableName(const std::string& foreignName);

}  // namespace ferrox
