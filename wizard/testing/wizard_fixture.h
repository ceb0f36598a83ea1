// Shared by the wizard tests: a scripted user interface that also lets Qt handle its
// events (so that clicks scheduled during a run arrive), the engine, the foreign drivers,
// an ODBC configuration with a reachable and an unreachable alias, and a folder of files.
#pragma once

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "foreign/odbc/testing/odbc_test_config.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/ui/scripted_user_interface.h"
#include "wizard/main_form.h"

namespace ferrox::testing {

class TWizardUserInterface : public TScriptedUserInterface {
public:
  void ProcessPendingEvents() override;
  // The texts of the message boxes shown so far, in order.
  std::vector<std::string> Messages() const;
};

class WizardTest : public ::testing::Test {
protected:
  WizardTest();
  ~WizardTest() override;

  // The main window over the test's folder, shown.
  TMainForm& Form();

  // A KVD database file in the folder, with a ".dat" file per table (and a password).
  std::string MakeKvdFile(const std::string& name, const std::vector<std::string>& tables = {},
                          const std::string& password = "");
  std::string MakeFile(const std::string& name, const std::string& bytes);
  // A dBASE table written by the dBASE driver: one text column NAME with the given rows.
  void MakeDbf(const std::string& name, const std::vector<std::string>& rows);

  TKorvEngine FEngine;
  TTempFolder FFolder;
  TOdbcTestConfig FOdbc;
  std::shared_ptr<TWizardUserInterface> FUi;
  std::unique_ptr<TMainForm> FForm;
};

// Clicks: a button, a radio button at its indicator, a list entry by its text.
void Click(QWidget* widget);
void ClickRadio(QWidget* radio);
void ClickItem(QListWidget* list, const std::string& text);
std::vector<std::string> Entries(const QListWidget* list);

}  // namespace ferrox::testing
