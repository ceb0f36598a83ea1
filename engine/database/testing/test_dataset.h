// A minimal dataset for the tests of the database layer: it connects to its database
// through the session the way the engine's table dataset does, without any table.
#pragma once

#include <functional>
#include <string>

#include "engine/database/korv_engine_dataset.h"
#include "platform/system/component.h"

namespace ferrox {

class TKorvDatabaseManager;

namespace testing {

class TTestDataset : public TComponent, public TKorvEngineDataset {
public:
  explicit TTestDataset(TComponent* owner) : TComponent(owner) {}
  ~TTestDataset() override;

  std::string DatabaseName;
  std::string DatabaseFileName;
  bool InMemoryValue = false;
  bool ReadOnlyValue = false;
  // Closing raises "test dataset cannot close" before anything is released, as a table
  // whose last flush fails does.
  bool FailClosing = false;
  // Called as CloseDataset begins to close an open dataset, before it takes any lock.
  std::function<void()> OnClosing;

  // Opens the database through the session and registers with it and its manager.
  void Open();
  TKorvDatabaseManager* Manager() const { return FManager; }

  bool IsActive() const override { return FActive; }
  void CloseDataset() override;
  void DatabaseClosing() override;
  TKorvDatabase* Database() const override { return FDatabase; }
  bool ReadOnly() const override { return ReadOnlyValue; }
  void ForceReadOnly() override { ReadOnlyValue = true; }
  bool InMemory() const override { return InMemoryValue; }
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& sessionName) override { FSessionName = sessionName; }

private:
  std::string FSessionName;
  bool FActive = false;
  bool FClosing = false;
  TKorvDatabase* FDatabase = nullptr;
  TKorvDatabaseManager* FManager = nullptr;
};

}  // namespace testing
}  // namespace ferrox
