// The fixture of the transfer tests: a temporary folder for dBASE tables, a KVD database
// file in it, a foreign session with the standard drivers and a scripted user interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/database/korv_database.h"
#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_table.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/ui/scripted_user_interface.h"

namespace ferrox::testing {

class TransferFixture : public ::testing::Test {
protected:
  TransferFixture() {
    AddStandardDrivers(FSession);
    FPrevious = SetUserInterface(FUi);
    TKorvDatabase database(nullptr);
    database.CreateDatabase(DatabaseFile());
  }
  ~TransferFixture() override { SetUserInterface(FPrevious); }

  std::string DatabaseFile() const { return FFolder.File("test.kvd"); }

  // A foreign table of the folder (or of folder when given), closed.
  std::unique_ptr<TForeignTable> Foreign(const std::string& name, const std::string& folder = "") {
    auto table = std::make_unique<TForeignTable>(nullptr, &FSession);
    table->SetDatabaseName(folder.empty() ? FFolder.Path() : folder);
    table->SetTableName(name);
    return table;
  }

  // A table of the test's KVD file, closed.
  std::unique_ptr<TKorvTable> Engine(const std::string& name) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(DatabaseFile());
    table->SetTableName(name);
    return table;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
  TForeignSession FSession;
  std::shared_ptr<TScriptedUserInterface> FUi = std::make_shared<TScriptedUserInterface>();
  std::shared_ptr<TUserInterface> FPrevious;
};

}  // namespace ferrox::testing
