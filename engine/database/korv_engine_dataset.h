// TKorvEngineDataset: what the database layer needs of a dataset. The engine's table
// dataset implements it; the database components and managers register datasets, tell
// them that their database closes, close them and read their settings through it.
#pragma once

#include <string>

namespace ferrox {

class TKorvDatabase;

// A dataset registers with its database (TKorvDatabase::AddDataset) and database manager
// (TKorvDatabaseManager::ConnectDataset) while it is connected, and leaves both before it
// is destroyed. All calls come under the session lock.
class TKorvEngineDataset {
public:
  virtual ~TKorvEngineDataset() = default;

  // The dataset is open (its cursor is open).
  virtual bool IsActive() const = 0;
  // Closes the dataset; nothing when it is closed or already closing.
  virtual void CloseDataset() = 0;
  // Its database closes: an open dataset closes, a closed one leaves the database's list.
  virtual void DatabaseClosing() = 0;

  // The database the dataset is connected to, or nullptr.
  virtual TKorvDatabase* Database() const = 0;
  virtual bool ReadOnly() const = 0;
  // Sets ReadOnly without closing the dataset: a read-only manager forces it on connect.
  virtual void ForceReadOnly() = 0;
  // The dataset's tables live in memory.
  virtual bool InMemory() const = 0;

  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& sessionName) = 0;
};

}  // namespace ferrox
