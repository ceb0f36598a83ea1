// Whole transfers through the wizard's pages, as a user clicks them: the sample tables of
// scripts/make_sample_data imported into a KVD file and exported back to a folder, and a
// table of an ODBC alias (the SQLite driver) imported and exported into a second alias.
// The logs are compared entry by entry; the values are checked against what independent
// programs (python3-dbf, sqlite3) read from the source and the destination files.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/korv_dataset.h"
#include "foreign/dbase/testing/peer_program.h"
#include "foreign/foreign_session.h"
#include "foreign/foreign_table.h"
#include "platform/system/date_time.h"
#include "wizard/password_query_dialog.h"
#include "wizard/qt_user_interface.h"
#include "wizard/testing/wizard_fixture.h"

namespace ferrox::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// A table's rows as text, one line per record, its fields joined by "|" in the order
// asked for: integers in decimal, other numbers with two decimals, dates as YYYY-MM-DD,
// Booleans T or F, text without trailing blanks. NULL is written as an empty value, since
// the engine stores an empty text as NULL.
using TRows = std::vector<std::string>;

// The rows as python3-dbf reads them from the dBASE table at path.
TRows PythonRows(const std::string& scriptPath, const std::string& path,
                 const std::vector<std::string>& fields) {
  std::string names;
  for (const std::string& field : fields) names += "'" + field + "',";
  const std::string output = RunPeer(kPython, scriptPath,
                                     "import datetime, dbf\n"
                                     "table = dbf.Table('" + path + "')\n"
                                     "table.open()\n"
                                     "for record in table:\n"
                                     "    out = []\n"
                                     "    for name in [" + names + "]:\n"
                                     "        v = record[name.lower()]\n"
                                     "        if v is None: out.append('')\n"
                                     "        elif isinstance(v, bool): out.append('T' if v else 'F')\n"
                                     "        elif isinstance(v, int): out.append(str(v))\n"
                                     "        elif isinstance(v, float): out.append('%.2f' % v)\n"
                                     "        elif isinstance(v, datetime.date): out.append(v.isoformat())\n"
                                     "        else: out.append(str(v).rstrip())\n"
                                     "    print('|'.join(out))\n"
                                     "table.close()\n");
  TRows rows;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(output.substr(start, end - start));
  return rows;
}

std::string ValueText(TField& field) {
  if (field.IsNull()) return "";
  char buffer[64];
  switch (field.DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      return std::to_string(field.AsLargeInt());
    case ftFloat: case ftCurrency: case ftBCD:
      std::snprintf(buffer, sizeof buffer, "%.2f", field.AsFloat());
      return buffer;
    case ftDate: {
      int year, month, day;
      DecodeDate(field.AsDateTime(), year, month, day);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
      return buffer;
    }
    case ftDateTime: {
      int year, month, day, hour, minute, second, millisecond;
      DecodeDateTime(field.AsDateTime(), year, month, day, hour, minute, second, millisecond);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                    hour, minute, second);
      return buffer;
    }
    case ftBoolean:
      return field.AsBoolean() ? "T" : "F";
    default: {
      std::string text = field.AsString();
      text.erase(text.find_last_not_of(' ') + 1);
      return text;
    }
  }
}

// The rows of an open dataset, from its first record to its last.
TRows DatasetRows(TDataSet& table, const std::vector<std::string>& fields) {
  TRows rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += '|';
      row += ValueText(table.FieldByName(fields[i]));
    }
    rows.push_back(row);
  }
  return rows;
}

// What sqlite3 prints for sql on the database file at path.
std::string Sqlite(const std::string& path, const std::string& sql) {
  const std::string command = "sqlite3 '" + path + "' \"" + sql + "\" 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

// The log lines of a run after its "System date: " line.
std::vector<std::string> LinesAfterDate(const TMainForm& form) {
  const std::vector<std::string>& lines = form.ImportLog->Lines();
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0].rfind("System date: ", 0), 0u) << lines[0];
  return std::vector<std::string>(lines.begin() + 1, lines.end());
}

// The log lines of a run that transferred every table with its record count in both.
std::vector<std::string> SuccessLog(bool importing, const std::string& header,
                                    const std::vector<std::pair<std::string, int>>& tables) {
  std::vector<std::string> lines = {"", header, ""};
  for (const auto& [name, count] : tables) {
    const std::string records = std::to_string(count);
    if (importing) {
      lines.insert(lines.end(), {"Table \"" + name + "\" imported sucessfully. ",
                                 "Record count in source BDE table: " + records,
                                 "Record count in destination KorvTable table: " + records, ""});
    } else {
      lines.insert(lines.end(), {"Table \"" + name + "\" exported sucessfully. ",
                                 "Record count in source KorvTable table: " + records,
                                 "Record count in destination BDE table: " + records, ""});
    }
  }
  lines.push_back(importing ? "All tables imported successfully." : "All tables exported successfully.");
  return lines;
}

// Answers the modal windows of a run as a user would, one step per window in the order
// they appear: every 10 ms it looks for a modal window it has not answered yet.
class TModalAnswers {
public:
  using TStep = std::function<void(QWidget& modal)>;

  explicit TModalAnswers(std::deque<TStep> steps) : FSteps(std::move(steps)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
    FTimer.start(10);
  }
  size_t Left() const { return FSteps.size(); }

private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == FLast || FSteps.empty()) return;
    FLast = modal;
    TStep step = std::move(FSteps.front());
    FSteps.pop_front();
    step(*modal);
  }

  std::deque<TStep> FSteps;
  QTimer FTimer;
  QPointer<QWidget> FLast;  // the window answered last; null once it is gone, so that a new
                            // window made at its address is answered too
};

const std::vector<std::string> kCustomerFields = {"ID", "NAME", "CITY", "BORN", "BALANCE", "ACTIVE", "NOTES"};
const std::vector<std::string> kOrderFields = {"ORDERNO", "CUSTOMER", "ITEM", "QTY", "ORDERED"};
const std::vector<std::string> kProductFields = {"ID", "NAME", "CATEGORY", "PRICE", "STOCK",
                                                 "ADDED", "NOTES", "LABEL"};
const std::vector<std::string> kSupplierFields = {"CODE", "COUNTRY", "RATING", "PREFERRED", "CONTACTED"};

class WizardRunTest : public WizardTest {
protected:
  // Opens the subfolder name of picker as a user does: a click on it, then Enter.
  static void OpenFolder(TFolderPicker* picker, const std::string& name) {
    ClickItem(picker->Folders, name);
    QTest::keyClick(picker->Folders, Qt::Key_Return);
  }

  // From the transfer page back to the welcome page, then Next to the other direction.
  static void BackToWelcomeAndChoose(TMainForm& form, QWidget* direction) {
    while (form.PageIndex() != 0) Click(form.btnPrev);
    ClickRadio(direction);
    Click(form.btnNext);
  }

  // The rows of a table of folder as our own driver reads them.
  TRows ForeignRows(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& fields) {
    TForeignTable table(nullptr, &ForeignSession());
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    table.Open();
    return DatasetRows(table, fields);
  }

  std::unique_ptr<TKorvTable> KvdTable(const std::string& file, const std::string& name) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(file);
    table->SetTableName(name);
    return table;
  }

  std::string PeerScript() const { return FFolder.File("peer.py"); }
};

// The sample folder imported whole, with automatic indexes, then exported back to a new
// folder: every value of every record is the one read from the source. The dBASE tables
// are read by python3-dbf; the Paradox tables, which only our own driver writes (Debian
// has no other Paradox writer), by our driver.
TEST_F(WizardRunTest, TheSampleTablesGoIntoAKvdFileAndBackToAFolder) {
  const std::string sample = FFolder.File("sample");
  RunPeer(kPython, FFolder.File("make.py"),
          "import runpy, sys\n"
          "sys.argv = ['make_sample_data', '" + sample + "', '" FERROX_BINARY_DIR "/cli/ferrox-sample-paradox']\n"
          "runpy.run_path('" FERROX_SOURCE_DIR "/scripts/make_sample_data', run_name='__main__')\n");
  const std::string kvd = MakeKvdFile("sample.kvd");
  std::filesystem::create_directories(FFolder.File("back"));
  const TRows customers = PythonRows(PeerScript(), sample + "/customers.dbf", kCustomerFields);
  const TRows orders = PythonRows(PeerScript(), sample + "/orders.dbf", kOrderFields);
  const TRows products = ForeignRows(sample, "products.db", kProductFields);
  const TRows suppliers = ForeignRows(sample, "suppliers.db", kSupplierFields);
  ASSERT_EQ(customers.size(), 300u);
  ASSERT_EQ(orders.size(), 500u);
  ASSERT_EQ(products.size(), 320u);
  ASSERT_EQ(suppliers.size(), 200u);
  const std::vector<std::pair<std::string, int>> counts = {
      {"customers.dbf", 300}, {"orders.dbf", 500}, {"products.db", 320}, {"suppliers.db", 200}};

  TMainForm& form = Form();
  Click(form.btnNext);
  OpenFolder(form.BDESourceDir, "sample");
  ASSERT_EQ(form.BDESourceDir->Directory(), sample);
  const std::vector<std::string> tables = Entries(form.BDESourceTables);
  ASSERT_EQ(tables, (std::vector<std::string>{"customers.dbf", "orders.dbf", "products.db", "suppliers.db"}));
  for (const std::string& table : tables) ClickItem(form.BDESourceTables, table);
  Click(form.btnNext);
  ClickItem(form.TKTDest, "sample.kvd");
  Click(form.btnNext);
  Click(form.cbAutoIndexes);
  ASSERT_TRUE(form.cbAutoIndexes->isChecked());
  Click(form.Button1);
  EXPECT_EQ(LinesAfterDate(form),
            SuccessLog(true, "Importing tables from BDE directory \"" + sample + "\" ...", counts));
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_TRUE(FUi->Messages().empty());

  const std::vector<std::pair<std::string, std::pair<std::vector<std::string>, const TRows*>>> contents = {
      {"customers.dbf", {kCustomerFields, &customers}}, {"orders.dbf", {kOrderFields, &orders}},
      {"products.db", {kProductFields, &products}}, {"suppliers.db", {kSupplierFields, &suppliers}}};
  for (const auto& [name, content] : contents) {
    SCOPED_TRACE(name);
    auto table = KvdTable(kvd, name);
    table->Open();
    EXPECT_EQ(table->RecordCount(), int(content.second->size()));
    EXPECT_GE(table->IndexDefs().Count(), 2);  // the automatic indexes
    EXPECT_EQ(DatasetRows(*table, content.first), *content.second);
  }
  // The auto-increment key stays one, with its gaps: 1, 2, 3, 4, 7, ...
  {
    auto table = KvdTable(kvd, "products.db");
    table->Open();
    EXPECT_EQ(table->FieldByName("ID").DataType(), ftAutoInc);
    EXPECT_EQ(products[4].substr(0, 2), "7|");
  }

  // Export them all back, into the folder "back".
  BackToWelcomeAndChoose(form, form.rbExport);
  ASSERT_EQ(form.PageIndex(), 4);
  ClickItem(form.TKTSource, "sample.kvd");
  ASSERT_EQ(Entries(form.TKTSourceTables), tables);
  for (const std::string& table : tables) ClickItem(form.TKTSourceTables, table);
  Click(form.btnNext);
  OpenFolder(form.BDEDestDir, "back");
  ASSERT_EQ(form.PageIndex(), 5);  // Enter opened the folder and did not press Next
  ASSERT_TRUE(form.btnNext->isEnabled());
  Click(form.btnNext);
  Click(form.Button1);
  const std::string back = FFolder.File("back");
  EXPECT_EQ(LinesAfterDate(form),
            SuccessLog(false, "Exporting tables to BDE directory \"" + back + "\" ...", counts));
  EXPECT_TRUE(FUi->Messages().empty());

  // orders has only types every dBASE level holds, so python3-dbf reads it; customers has
  // a floating-point column, which only dBASE 7 holds and python3-dbf cannot read, so
  // our own driver reads it, as it reads the Paradox tables.
  EXPECT_EQ(PythonRows(PeerScript(), back + "/orders.dbf", kOrderFields), orders);
  EXPECT_EQ(ForeignRows(back, "customers.dbf", kCustomerFields), customers);
  // The export leaves auto-increment fields to the destination, which numbers them
  // itself: the gaps of products' key close up (1 to 320); every other value is kept.
  TRows renumbered;
  for (size_t i = 0; i < products.size(); ++i)
    renumbered.push_back(std::to_string(i + 1) + products[i].substr(products[i].find('|')));
  EXPECT_EQ(ForeignRows(back, "products.db", kProductFields), renumbered);
  EXPECT_EQ(ForeignRows(back, "suppliers.db", kSupplierFields), suppliers);
}

// An ODBC alias as the source and another as the destination, both SQLite databases made
// by sqlite3: the alias's table imported, then exported into the second alias, whose rows
// sqlite3 reads back.
TEST_F(WizardRunTest, AnOdbcAliasIsImportedAndAnotherReceivesTheExport) {
  const std::string shop = FOdbc.Folder().File("shop.sqlite");
  const std::string back = FOdbc.Folder().File("back.sqlite");
  Sqlite(shop, "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20), price REAL, added DATE);"
               "INSERT INTO items VALUES (1, 'Café', 2.5, '2024-02-29'), (2, 'Tea', NULL, NULL),"
               " (7, NULL, 0.25, '1999-12-31');");
  Sqlite(back, "CREATE TABLE unrelated (x INTEGER);");
  FOdbc.AddSqliteDataSource("Back", back);
  const std::string kvd = MakeKvdFile("shop.kvd");

  TMainForm& form = Form();
  Click(form.btnNext);
  ClickRadio(form.rbAlias);
  ClickItem(form.BDESourceAlias, "Shop");
  ASSERT_EQ(Entries(form.BDESourceTables), (std::vector<std::string>{"items"}));
  ClickItem(form.BDESourceTables, "items");
  Click(form.btnNext);
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  Click(form.Button1);
  EXPECT_EQ(LinesAfterDate(form),
            SuccessLog(true, "Importing tables from BDE alias \"Shop\" ...", {{"items", 3}}));
  EXPECT_TRUE(FUi->Messages().empty());
  {
    auto table = KvdTable(kvd, "items");
    table->Open();
    EXPECT_EQ(DatasetRows(*table, {"id", "name", "price", "added"}),
              (TRows{"1|Café|2.50|2024-02-29", "2|Tea||", "7||0.25|1999-12-31"}));
  }

  BackToWelcomeAndChoose(form, form.rbExport);
  ClickItem(form.TKTSource, "shop.kvd");
  ClickItem(form.TKTSourceTables, "items");
  Click(form.btnNext);
  ClickRadio(form.rbDestAlias);
  EXPECT_FALSE(form.btnNext->isEnabled());
  ClickItem(form.BDEDestAlias, "Back");
  ASSERT_TRUE(form.btnNext->isEnabled());
  Click(form.btnNext);
  Click(form.Button1);
  EXPECT_EQ(LinesAfterDate(form),
            SuccessLog(false, "Exporting tables to BDE alias \"Back\" ...", {{"items", 3}}));
  EXPECT_TRUE(FUi->Messages().empty());
  EXPECT_EQ(Sqlite(back, "SELECT id, name, price, added FROM items ORDER BY id;"),
            "1|Café|2.5|2024-02-29\n2|Tea||\n7||0.25|1999-12-31\n");
}

// An encrypted table exported through the wizard with the Qt windows of the user
// interface: the password prompt answered wrongly, the retry question with Yes, then the
// right password; the table is exported with its records.
TEST_F(WizardRunTest, AnEncryptedTableAsksForItsPasswordUntilItIsRight) {
  const std::string kvd = MakeKvdFile("secret.kvd");
  {
    auto table = KvdTable(kvd, "accounts");
    table->FieldDefs().Add("OWNER", ftString, 20);
    table->SetEncrypted(true);
    table->SetPassword("right one");
    table->CreateTable();
    table->Open();
    for (const char* owner : {"Anna", "Bert", "Chloé"}) {
      table->Append();
      table->FieldByName("OWNER").SetAsString(owner);
      table->Post();
    }
  }
  std::filesystem::create_directories(FFolder.File("out"));
  TMainForm& form = Form();
  ClickRadio(form.rbExport);
  Click(form.btnNext);
  ClickItem(form.TKTSource, "secret.kvd");
  ClickItem(form.TKTSourceTables, "accounts");
  Click(form.btnNext);
  OpenFolder(form.BDEDestDir, "out");
  Click(form.btnNext);

  SetUserInterface(std::make_shared<TQtUserInterface>());
  std::vector<std::string> seen;
  auto typePassword = [&](const char* password) {
    return [&seen, password](QWidget& modal) {
      auto* prompt = qobject_cast<TPasswordQueryDialog*>(&modal);
      ASSERT_NE(prompt, nullptr) << modal.metaObject()->className();
      seen.push_back(prompt->windowTitle().toStdString());
      QTest::keyClicks(prompt->Edit, password);
      QTest::keyClick(prompt->Edit, Qt::Key_Return);
    };
  };
  TModalAnswers answers({typePassword("wrong"),
                         [&](QWidget& modal) {
                           auto* box = qobject_cast<QMessageBox*>(&modal);
                           ASSERT_NE(box, nullptr) << modal.metaObject()->className();
                           seen.push_back(box->text().toStdString());
                           QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                         },
                         typePassword("right one")});
  Click(form.Button1);
  SetUserInterface(FUi);
  EXPECT_EQ(answers.Left(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Table \"accounts\" authentification",
                                            "Invalid password. Do you want to try again?",
                                            "Table \"accounts\" authentification"}));
  EXPECT_EQ(LinesAfterDate(form),
            SuccessLog(false, "Exporting tables to BDE directory \"" + FFolder.File("out") + "\" ...",
                       {{"accounts", 3}}));
  TForeignTable exported(nullptr, &ForeignSession());
  exported.SetDatabaseName(FFolder.File("out"));
  exported.SetTableName("accounts");
  exported.Open();
  EXPECT_EQ(DatasetRows(exported, {"OWNER"}), (TRows{"Anna", "Bert", "Chloé"}));
}

}  // namespace
}  // namespace ferrox::testing
