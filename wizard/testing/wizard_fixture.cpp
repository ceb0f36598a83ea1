// The wizard tests' fixture and click helpers.
#include "wizard/testing/wizard_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <fstream>

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_session.h"
#include "foreign/foreign_table.h"

namespace ferrox::testing {

// Sets up and tears down the surroundings of each wizard test, and gives tests the clicks and
// files they need. The constructor registers drivers and ODBC aliases and installs the scripted
// interface; a test then creates its files, calls Form to get a window that starts in the test's
// folder, and drives it with the click helpers. The destructor removes the window, then fails the
// test if the interface recorded faults.
void TWizardUserInterface::ProcessPendingEvents() {
  TScriptedUserInterface::ProcessPendingEvents();
  QCoreApplication::processEvents();
}

std::vector<std::string> TWizardUserInterface::Messages() const {
  std::vector<std::string> texts;
  for (const auto& call : Calls())
    if (call.Kind == TCallKind::MessageBox) texts.push_back(call.Text);
  return texts;
}

WizardTest::WizardTest() : FUi(std::make_shared<TWizardUserInterface>()) {
  // GoogleTest constructs a new fixture for each test, while this flag lasts for the whole
  // process, so the drivers are added to the session just once.
  static bool driversAdded = false;
  if (!driversAdded) {
    AddStandardDrivers(ForeignSession());
    driversAdded = true;
  }
  FOdbc.AddSqliteDataSource("Shop", FOdbc.Folder().File("shop.sqlite"));
  FOdbc.AddUserDataSource("Broken", {{"Driver", "/nonexistent/libnodriver.so"}});
  SetUserInterface(FUi);
}

WizardTest::~WizardTest() {
  // Destroyed here and not with the members, so the window goes while FUi is still installed and
  // before its faults are checked.
  FForm.reset();
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(FUi->Faults().empty()) << FUi->Faults().front();
  SetUserInterface(nullptr);
}

TMainForm& WizardTest::Form() {
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(FFolder.Path()));  // the pickers start here
  FForm = std::make_unique<TMainForm>(TWizardSettings{});
  // The working directory belongs to the whole process, so it is put back once the window is
  // constructed.
  QDir::setCurrent(previous);
  FForm->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  return *FForm;
}

std::string WizardTest::MakeKvdFile(const std::string& name, const std::vector<std::string>& tables,
                                    const std::string& password) {
  const std::string path = FFolder.File(name);
  TKorvDatabase database(nullptr);
  database.SetDatabaseName("Maker");
  database.SetPassword(password);
  database.CreateDatabase(path);
  if (!tables.empty()) {
    database.SetConnected(true);
    for (const std::string& table : tables) {
      TAbstractFile* file = database.Manager()->OpenFile(table + ".dat", fsmDefault, false, false, true);
      database.Manager()->CloseFile(file);
    }
    database.SetConnected(false);
  }
  return path;
}

std::string WizardTest::MakeFile(const std::string& name, const std::string& bytes) {
  const std::string path = FFolder.File(name);
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void WizardTest::MakeDbf(const std::string& name, const std::vector<std::string>& rows) {
  TForeignTable table(nullptr, &ForeignSession());
  table.SetDatabaseName(FFolder.Path());
  table.SetTableName(name);
  table.FieldDefs().Add("NAME", ftString, 20);
  table.CreateTable();
  table.Open();
  for (const std::string& row : rows) {
    table.Append();
    table.FieldByName("NAME").SetAsString(row);
    table.Post();
  }
  table.Close();
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

void ClickRadio(QWidget* radio) {
  // The default click position is the widget's centre, which in a wide radio button can lie beyond
  // its label, where Qt ignores the click.
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

void ClickItem(QListWidget* list, const std::string& text) {
  const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(found.size(), 1) << text;
  // The item's rectangle is in viewport coordinates, so an entry scrolled out of view could not be
  // hit by the click below.
  list->scrollToItem(found.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(found.front()).center());
}

std::vector<std::string> Entries(const QListWidget* list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list->count(); ++i) entries.push_back(list->item(i)->text().toStdString());
  return entries;
}

}  // namespace ferrox::testing
