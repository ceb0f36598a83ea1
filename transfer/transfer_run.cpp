// The transfer run: the log header, the loop over the selected tables with the overwrite
// question and cancel check, the per-table import or export through the engine table's
// ImportTable and ExportTable, the failure entries, and the summary line.
#include "transfer/transfer_run.h"

#include <memory>

#include "engine/database/korv_database.h"
#include "engine/dataset/korv_dataset.h"
#include "foreign/foreign_table.h"
#include "platform/data/data_source.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/date_time.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/text_encoding.h"
#include "platform/ui/user_interface.h"

namespace ferrox {
namespace {

// What a record lost on the way leaves in the error log of ImportTable.
constexpr const char* kInsertErrorEntry = "Insert records error, record number = !";

std::string Quoted(const std::string& name) { return AnsiQuotedStr(name, '"'); }

// Closes a dataset whatever state it is in; a failure to close is not the run's concern.
void CloseQuietly(TDataSet& dataSet) {
  try {
    dataSet.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

// The components of one run: the foreign table, the engine table and the database file.
struct TTransferRun::TRunState {
  explicit TRunState(TForeignSession& session) : ForeignTable(nullptr, &session), ForeignSource(nullptr),
                                                 EngineTable(nullptr), Database(nullptr) {
    ForeignSource.SetDataSet(&ForeignTable);
  }
  ~TRunState() {
    CloseQuietly(EngineTable);
    CloseQuietly(ForeignTable);
  }
  TForeignTable ForeignTable;
  TDataSource ForeignSource;
  TKorvTable EngineTable;
  TKorvDatabase Database;
  bool AskOverwrite = true;
  bool AllSucceeded = true;
  int ProcessedCount = 0;
  std::string ErrorLog;
};

std::string EngineTableName(const std::string& foreignName) {
  if (Utf8LowerCase(foreignName.substr(0, 4)) == "dbo.") return foreignName.substr(4);
  return foreignName;
}

std::string TTransferRun::LogText() const {
  std::string text;
  for (const std::string& entry : FEntries) text += entry + "\r\n";
  return text;
}

void TTransferRun::Append(const std::string& entry) {
  FEntries.push_back(entry);
  if (OnLogEntry) OnLogEntry(entry);
}

void TTransferRun::ProcessEvents() {
  if (OnProcessEvents) OnProcessEvents();
}

TTransferOutcome TTransferRun::Run(const TTransferChoices& choices) {
  if (FRunning) return TTransferOutcome::NotStarted;
  FEntries.clear();
  Append("System date: " + DateTimeToStr(Now()) + "\r\n");
  const bool importing = choices.Direction == TTransferDirection::Import;
  const std::string source = choices.ForeignIsAlias ? "alias" : "directory";
  Append(std::string(importing ? "Importing tables from BDE " : "Exporting tables to BDE ") + source +
         " \"" + choices.ForeignDatabase + "\" ...\r\n");

  auto state = std::make_unique<TRunState>(FSession);
  state->Database.SetDatabaseName("KorvDB");
  // An export only reads the file: a missing one is a mistyped name, not a new database.
  state->Database.SetCreateMissingFile(importing);
  try {
    state->Database.SetDatabaseFileName(choices.DatabaseFile);
    state->Database.SetConnected(true);
  } catch (const std::exception&) {
    UserInterface().MessageBox("Error opening database file " + Quoted(choices.DatabaseFile) + ".",
                               "Error", TMessageIcon::Error, mbOK);
    return TTransferOutcome::NotStarted;
  }
  state->ForeignTable.SetDatabaseName(choices.ForeignDatabase);
  state->EngineTable.SetDatabaseName("KorvDB");
  state->EngineTable.OnProgress = [this](TKorvDataset*, double percent, TkwProgressProcess) {
    if (OnTableProgress) OnTableProgress(percent);
    ProcessEvents();
  };
  FRunning = true;
  FCancelRequested = false;
  TTransferOutcome outcome =
      importing ? ImportTables(choices, *state) : ExportTables(choices, *state);
  FRunning = false;
  return outcome;
}

bool TTransferRun::SkipExistingTable(const std::string& name, TRunState& state,
                                     const std::function<void()>& deleteTable) {
  TMessageButton answer = mbAll;
  if (state.AskOverwrite)
    answer = UserInterface().MessageBox(
        "Table " + Quoted(name) + " already exists. Do you want to overwrite it?", "Confirm",
        TMessageIcon::Question, mbYes | mbNo | mbAll);
  if (answer == mbNo) {
    Append("Table \"" + name + "\" skipped.\r\n");
    return true;
  }
  if (answer == mbAll) state.AskOverwrite = false;
  deleteTable();
  return false;
}

TTransferOutcome TTransferRun::ImportTables(const TTransferChoices& choices, TRunState& state) {
  TForeignTable& foreign = state.ForeignTable;
  TKorvTable& engine = state.EngineTable;
  const int total = int(choices.Tables.size());
  for (const std::string& name : choices.Tables) {
    if (FCancelRequested) {
      Append("Import operation cancelled by user.");
      ProcessEvents();
      return TTransferOutcome::Cancelled;
    }
    CloseQuietly(foreign);
    CloseQuietly(engine);
    state.ErrorLog.clear();
    foreign.SetTableName(name);
    engine.SetTableName(EngineTableName(name));
    const bool skip = engine.Exists() && SkipExistingTable(name, state, [&] { engine.DeleteTable(); });
    if (!skip) {
      if (OnTableStart) OnTableStart(name, state.ProcessedCount, total);
      try {
        foreign.Open();
        engine.SetAutoIndexes(choices.AutoIndexes);
        engine.ImportTable(&state.ForeignSource, &foreign.IndexDefs(), state.ErrorLog);
        engine.Open();
        Append("Table " + Quoted(name) + " imported sucessfully. \r\n" +
               "Record count in source BDE table: " + std::to_string(foreign.RecordCount()) +
               "\r\nRecord count in destination KorvTable table: " +
               std::to_string(engine.RecordCount()) + "\r\n");
        if (!state.ErrorLog.empty()) Append(state.ErrorLog);
        // The table stays, but records it lacks make the run one with errors.
        if (state.ErrorLog.find(kInsertErrorEntry) != std::string::npos) state.AllSucceeded = false;
        engine.Close();
        foreign.Close();
      } catch (const std::exception&) {
        state.AllSucceeded = false;
        Append(state.ErrorLog);
        CloseQuietly(engine);
        try {
          engine.DeleteTable();
        } catch (const std::exception&) {
        }
        Append("Table " + Quoted(name) +
               " was not imported due to errors. Destination table deleted. Error log: " +
               state.ErrorLog + "\r\n");
      }
    }
    ++state.ProcessedCount;
    ProcessEvents();
  }
  Append(state.AllSucceeded ? "All tables imported successfully."
                            : "Errors occured while importing tables.");
  return state.AllSucceeded ? TTransferOutcome::AllSucceeded : TTransferOutcome::SomeFailed;
}

TTransferOutcome TTransferRun::ExportTables(const TTransferChoices& choices, TRunState& state) {
  TForeignTable& foreign = state.ForeignTable;
  TKorvTable& engine = state.EngineTable;
  const int total = int(choices.Tables.size());

  // Opens the engine table, asking for the password of an encrypted one until it opens
  // or the user gives up.
  auto openSourceTable = [&]() -> bool {
    if (!engine.IsTableEncrypted()) {
      try {
        engine.Open();
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }
    for (;;) {
      const std::optional<TSecureString> password = UserInterface().PasswordQuery(
          "Table \"" + engine.TableName() + "\" authentification", "Enter password: ");
      if (!password || password->Empty()) return false;
      std::string typed(password->View());  // the dataset's interface takes a plain string
      engine.SetPassword(typed);
      SecureZero(typed.data(), typed.size());
      try {
        engine.Open();
        return true;
      } catch (const std::exception&) {
        if (UserInterface().MessageBox("Invalid password. Do you want to try again?", "Confirm",
                                       TMessageIcon::Question, mbYes | mbNo) != mbYes) {
          CloseQuietly(engine);
          return false;
        }
      }
    }
  };
  // ExportTable's creation step: when the definitions have no primary index, one on the
  // record id (the engine table's last field, which ExportTable put first), then the
  // table. A table without a shown record id gets none: its last field is an ordinary
  // column, whose repeated values (or BLOBs) a primary key would refuse.
  auto createDestinationTable = [&]() {
    bool hasPrimary = false;
    for (const TIndexDef& index : foreign.IndexDefs())
      if (index.HasOption(ixPrimary)) hasPrimary = true;
    const TFieldDefs& own = engine.FieldDefs();
    if (!hasPrimary && own.Count() > 0 && own[own.Count() - 1].DataType == ftAutoInc)
      foreign.IndexDefs().Add("", own[own.Count() - 1].Name, ixPrimary);
    foreign.CreateTable();
  };

  for (const std::string& name : choices.Tables) {
    if (FCancelRequested) {
      Append("Export operation cancelled by user.");
      ProcessEvents();
      return TTransferOutcome::Cancelled;
    }
    CloseQuietly(foreign);
    CloseQuietly(engine);
    state.ErrorLog.clear();
    foreign.SetTableName(name);
    engine.SetTableName(name);
    const bool skip = foreign.Exists() && SkipExistingTable(name, state, [&] { foreign.DeleteTable(); });
    if (!skip) {
      engine.SetPassword("");
      if (!openSourceTable()) {
        state.AllSucceeded = false;
        Append("Table " + Quoted(name) +
               " was not exported due to open failure. Destination table was not created. " +
               state.ErrorLog + "\r\n");
      } else {
        if (OnTableStart) OnTableStart(name, state.ProcessedCount, total);
        try {
          engine.ExportTable(&state.ForeignSource, &foreign.IndexDefs(), createDestinationTable,
                             state.ErrorLog, foreign.TableType() == ttDefault);
          // Destinations keep records in buffers and write them as they close: close here,
          // so that a failing last write is this table's failure, not a later one.
          foreign.Close();
          foreign.Open();
          Append("Table " + Quoted(name) + " exported sucessfully. \r\n" +
                 "Record count in source KorvTable table: " + std::to_string(engine.RecordCount()) +
                 "\r\nRecord count in destination BDE table: " +
                 std::to_string(foreign.RecordCount()) + "\r\n");
          // As on import: the table stays, but records it lacks make the run one with errors.
          if (state.ErrorLog.find(kInsertErrorEntry) != std::string::npos) state.AllSucceeded = false;
          engine.Close();
          foreign.Close();
        } catch (const std::exception&) {
          state.AllSucceeded = false;
          CloseQuietly(foreign);
          try {
            foreign.DeleteTable();
          } catch (const std::exception&) {
          }
          Append("Table " + Quoted(name) +
                 " was not exported due to errors. Destination table deleted. Error log: " +
                 state.ErrorLog + "\r\n");
        }
      }
    }
    ++state.ProcessedCount;
    ProcessEvents();
  }
  Append(state.AllSucceeded ? "All tables exported successfully."
                            : "Errors occured while exporting tables.");
  return state.AllSucceeded ? TTransferOutcome::AllSucceeded : TTransferOutcome::SomeFailed;
}

}  // namespace ferrox
