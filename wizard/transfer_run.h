// What a transfer run needs from the window that starts it, and the run's own face. The
// wizard hands the user's choices and itself to the run; the run writes the log, drives
// the progress window and looks at the cancel request between tables. The run lives in
// transfer/; questions and prompts go through platform/ui.
#pragma once

#include <string>
#include <vector>

namespace ferrox {

enum class TTransferDirection { Import, Export };

// The choices of the wizard's pages, taken when Start is clicked.
struct TTransferChoices {
  TTransferDirection Direction = TTransferDirection::Import;
  bool ForeignIsAlias = false;      // import: "Import from alias"; export: "Export to alias"
  std::string ForeignAlias;         // the selected alias, when ForeignIsAlias
  std::string ForeignDirectory;     // the chosen folder, otherwise
  std::string DatabaseFile;         // the KVD database file chosen on page 2 or 4
  std::vector<std::string> Tables;  // the selected tables, in list order (sorted)
  bool AutoIndexes = false;         // "Create AutoIndexes" (import only)
};

// The progress window of a run: the table gauge, the overall gauge and the table label.
class TTransferProgress {
public:
  virtual ~TTransferProgress() = default;
  // Both gauges to 0, the overall maximum to tableCount, the caption; shown, not modal.
  virtual void Prepare(const std::string& caption, int tableCount) = 0;
  virtual void SetTable(const std::string& tableName) = 0;
  // The engine's progress inside one table; processes pending events.
  virtual void TableProgress(double percentDone) = 0;
  virtual void SetProcessed(int tableCount) = 0;
  // Shows both gauges full for half a second, then hides the window.
  virtual void Close() = 0;
};

// The window a run reports to. Main thread only; the window outlives the run.
class TTransferWindow {
public:
  virtual ~TTransferWindow() = default;
  virtual void ClearLog() = 0;
  // One entry of the log: a text that may hold CR LF line breaks.
  virtual void AppendLog(const std::string& entry) = 0;
  virtual TTransferProgress& Progress() = 0;
  // Set by Cancel while the run is in progress.
  virtual bool CancelRequested() const = 0;
  // True from the start of the table loop to its end; true also clears the cancel request.
  virtual void SetRunning(bool running) = 0;
  // The database file could not be opened: its choice is cleared and its page shown.
  virtual void ReturnToDatabaseFilePage() = 0;
  // The run ended normally: Finish becomes available.
  virtual void EnableFinish() = 0;
};

// One run of the Start button, for both directions.
class TTransferRun {
public:
  virtual ~TTransferRun() = default;
  virtual void Run(const TTransferChoices& choices, TTransferWindow& window) = 0;
};

}  // namespace ferrox
