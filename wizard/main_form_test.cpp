// The main window driven through its real widgets: the page order of both directions,
// when Next is enabled, the KVD file and alias checks with their messages, the quit
// question, the links, Start without a transfer run, Save log, and a run's cancel.
#include "wizard/main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "wizard/testing/wizard_fixture.h"

namespace ferrox::testing {
namespace {

class MainFormTest : public WizardTest {
protected:
  // Import up to page 2 with two dBASE tables in the folder, orders.dbf selected.
  TMainForm& ImportToDestinationPage() {
    MakeFile("orders.dbf", "x");
    MakeFile("items.dbf", "x");
    TMainForm& form = Form();
    Click(form.btnNext);
    ClickItem(form.BDESourceTables, "orders.dbf");
    Click(form.btnNext);
    return form;
  }
  // Export up to page 5 with a KVD file holding the tables orders and items.
  TMainForm& ExportToDestinationPage() {
    MakeKvdFile("shop.kvd", {"orders", "items"});
    TMainForm& form = Form();
    ClickRadio(form.rbExport);
    Click(form.btnNext);
    ClickItem(form.TKTSource, "shop.kvd");
    ClickItem(form.TKTSourceTables, "items");
    Click(form.btnNext);
    return form;
  }
};

TEST_F(MainFormTest, StartsOnTheWelcomePageImporting) {
  TMainForm& form = Form();
  EXPECT_EQ(form.windowTitle(), "Ferrox");
  EXPECT_EQ(form.PageIndex(), 0);
  EXPECT_EQ(form.Notebook1->currentIndex(), 0);
  EXPECT_FALSE(form.btnPrev->isEnabled());
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_EQ(form.btnNext->text(), "&Next >");
  EXPECT_TRUE(form.rbImport->isChecked());
  EXPECT_EQ(form.rgAction->checkedId(), 0);
  EXPECT_TRUE(form.rbDir->isChecked());
  EXPECT_FALSE(form.BDESourceAlias->isEnabled());
  EXPECT_EQ(Entries(form.BDESourceAlias), (std::vector<std::string>{"Broken", "Shop"}));
  EXPECT_EQ(Entries(form.BDEDestAlias), (std::vector<std::string>{"Broken", "Shop"}));
  EXPECT_EQ(form.width(), form.height() * 527 / 362);  // the design's proportions
  QTest::keyClick(&form, Qt::Key_Return);  // Next is the default button
  EXPECT_EQ(form.PageIndex(), 1);
}

// A desktop font larger than the design's grows the fixed window in proportion.
TEST_F(MainFormTest, ALargeDesktopFontGrowsTheWindow) {
  const QFont previous = QApplication::font();
  QFont large = previous;
  large.setPixelSize(24);
  QApplication::setFont(large);
  TMainForm& form = Form();
  QApplication::setFont(previous);
  EXPECT_GT(form.width(), 527);
  EXPECT_NEAR(double(form.width()) / form.height(), 527.0 / 362.0, 0.01);
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // still fixed
}

TEST_F(MainFormTest, ImportVisitsPagesZeroOneTwoThreeAndBackAgain) {
  MakeKvdFile("shop.kvd");
  TMainForm& form = ImportToDestinationPage();
  EXPECT_EQ(form.PageIndex(), 2);
  EXPECT_FALSE(form.btnNext->isEnabled());  // no file chosen yet
  ClickItem(form.TKTDest, "shop.kvd");
  EXPECT_TRUE(form.btnNext->isEnabled());
  Click(form.btnNext);
  EXPECT_EQ(form.PageIndex(), 3);
  EXPECT_EQ(form.btnNext->text(), "&Finish");
  EXPECT_FALSE(form.btnNext->isEnabled());
  EXPECT_TRUE(form.cbAutoIndexes->isEnabled());

  const std::vector<int> back = {2, 1, 0};
  for (int expected : back) {
    Click(form.btnPrev);
    EXPECT_EQ(form.PageIndex(), expected);
  }
  EXPECT_FALSE(form.btnPrev->isEnabled());
  // Coming back, every choice is still there and Next follows it.
  Click(form.btnNext);
  EXPECT_TRUE(form.btnNext->isEnabled());  // orders.dbf is still selected
  Click(form.btnNext);
  EXPECT_TRUE(form.btnNext->isEnabled());  // shop.kvd validated again on entry
  EXPECT_TRUE(FUi->Messages().empty());
}

TEST_F(MainFormTest, ExportVisitsPagesZeroFourFiveThreeAndBackAgain) {
  TMainForm& form = ExportToDestinationPage();
  EXPECT_EQ(form.PageIndex(), 5);
  EXPECT_TRUE(form.rbDestDir->isChecked());
  EXPECT_TRUE(form.btnNext->isEnabled());  // an existing folder: enabled on entry
  Click(form.btnNext);
  EXPECT_EQ(form.PageIndex(), 3);
  EXPECT_FALSE(form.cbAutoIndexes->isEnabled());  // auto-indexes are for imports
  const std::vector<int> back = {5, 4, 0};
  for (int expected : back) {
    Click(form.btnPrev);
    EXPECT_EQ(form.PageIndex(), expected);
  }
  const TTransferChoices choices = form.Choices();
  EXPECT_EQ(choices.Direction, TTransferDirection::Export);
  // A destination folder removed after it was chosen is refused when the page comes back.
  std::filesystem::create_directories(FFolder.File("gone"));
  Click(form.btnNext);
  Click(form.btnNext);
  form.BDEDestDir->SetDirectory(FFolder.File("gone"));
  EXPECT_TRUE(form.btnNext->isEnabled());
  Click(form.btnPrev);
  std::filesystem::remove(FFolder.File("gone"));
  Click(form.btnNext);
  EXPECT_EQ(form.PageIndex(), 5);
  EXPECT_FALSE(form.btnNext->isEnabled());
  EXPECT_EQ(choices.DatabaseFile, FFolder.File("shop.kvd"));
  EXPECT_EQ(choices.Tables, (std::vector<std::string>{"items"}));
  EXPECT_FALSE(choices.ForeignIsAlias);
  EXPECT_EQ(choices.ForeignDatabase, FFolder.Path());
}

TEST_F(MainFormTest, SelectingAndDeselectingTablesSwitchesNext) {
  MakeFile("orders.dbf", "x");
  MakeFile("items.DBF", "x");
  MakeFile("notes.txt", "x");
  MakeKvdFile("shop.kvd", {"orders"});
  TMainForm& form = Form();
  Click(form.btnNext);
  EXPECT_EQ(Entries(form.BDESourceTables), (std::vector<std::string>{"items.DBF", "orders.dbf"}));
  EXPECT_FALSE(form.btnNext->isEnabled());
  ClickItem(form.BDESourceTables, "orders.dbf");
  ClickItem(form.BDESourceTables, "items.DBF");
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_EQ(form.Choices().Tables, (std::vector<std::string>{"items.DBF", "orders.dbf"}));
  ClickItem(form.BDESourceTables, "orders.dbf");
  EXPECT_TRUE(form.btnNext->isEnabled());
  ClickItem(form.BDESourceTables, "items.DBF");
  EXPECT_FALSE(form.btnNext->isEnabled());

  // The export source: Next needs the file and a table.
  Click(form.btnPrev);
  ClickRadio(form.rbExport);
  Click(form.btnNext);
  EXPECT_EQ(form.PageIndex(), 4);
  EXPECT_FALSE(form.btnNext->isEnabled());
  ClickItem(form.TKTSource, "shop.kvd");
  EXPECT_EQ(Entries(form.TKTSourceTables), (std::vector<std::string>{"orders"}));
  EXPECT_FALSE(form.btnNext->isEnabled());
  ClickItem(form.TKTSourceTables, "orders");
  EXPECT_TRUE(form.btnNext->isEnabled());
  ClickItem(form.TKTSourceTables, "orders");
  EXPECT_FALSE(form.btnNext->isEnabled());
}

// Not a database, and a database encrypted with a password (the wizard connects with an
// empty one): both are refused once per choice and Next stays disabled.
TEST_F(MainFormTest, AnInvalidOrEncryptedKvdFileIsRefused) {
  MakeFile("junk.kvd", std::string(4096, 'x'));
  MakeFile("empty.kvd", "");
  MakeKvdFile("secret.kvd", {}, "s3cret");
  MakeKvdFile("good.kvd");
  TMainForm& form = ImportToDestinationPage();
  for (const char* file : {"junk.kvd", "empty.kvd", "secret.kvd"}) {
    SCOPED_TRACE(file);
    const size_t before = FUi->Messages().size();
    ClickItem(form.TKTDest, file);
    ASSERT_EQ(FUi->Messages().size(), before + 1);
    EXPECT_EQ(FUi->Messages().back(), "Invalid file selected.");
    EXPECT_EQ(FUi->Calls().back().Icon, TMessageIcon::Error);
    EXPECT_EQ(FUi->Calls().back().Buttons, mbOK);
    EXPECT_FALSE(form.btnNext->isEnabled());
    ClickItem(form.TKTDest, "good.kvd");
    EXPECT_EQ(FUi->Messages().size(), before + 1);
    EXPECT_TRUE(form.btnNext->isEnabled());
  }
  EXPECT_EQ(std::filesystem::file_size(FFolder.File("empty.kvd")), 0u);  // never written

  // The export source says the same and lists no tables.
  Click(form.btnPrev);
  Click(form.btnPrev);
  ClickRadio(form.rbExport);
  Click(form.btnNext);
  ClickItem(form.TKTSource, "secret.kvd");
  EXPECT_EQ(FUi->Messages().back(), "Invalid file selected.");
  EXPECT_TRUE(Entries(form.TKTSourceTables).empty());
  EXPECT_FALSE(form.btnNext->isEnabled());
}

TEST_F(MainFormTest, AnUnreachableAliasIsReportedAndLeavesNextDisabled) {
  TMainForm& form = ExportToDestinationPage();
  ClickRadio(form.rbDestAlias);
  EXPECT_FALSE(form.btnNext->isEnabled());  // no alias selected
  EXPECT_FALSE(form.BDEDestDir->isEnabled());
  EXPECT_TRUE(form.BDEDestAlias->isEnabled());
  ClickItem(form.BDEDestAlias, "Broken");
  ASSERT_EQ(FUi->Messages().size(), 1u);
  EXPECT_EQ(FUi->Messages().back(), "Can not connect to alias \"Broken\"");
  EXPECT_FALSE(form.btnNext->isEnabled());
  ClickItem(form.BDEDestAlias, "Shop");
  EXPECT_EQ(FUi->Messages().size(), 1u);
  EXPECT_TRUE(form.btnNext->isEnabled());
  ClickRadio(form.rbDestDir);
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_TRUE(form.BDEDestDir->isEnabled());

  // As a source, the alias's own error is shown and the table list stays empty.
  Click(form.btnPrev);
  Click(form.btnPrev);
  ClickRadio(form.rbImport);
  MakeFile("orders.dbf", "x");
  Click(form.btnNext);
  ClickRadio(form.rbAlias);
  EXPECT_TRUE(form.BDESourceAlias->isEnabled());
  EXPECT_FALSE(form.BDESourceDir->isEnabled());
  ClickItem(form.BDESourceAlias, "Broken");
  ASSERT_EQ(FUi->Messages().size(), 2u);
  EXPECT_NE(FUi->Messages().back().find("Broken"), std::string::npos) << FUi->Messages().back();
  EXPECT_TRUE(Entries(form.BDESourceTables).empty());
  EXPECT_FALSE(form.btnNext->isEnabled());
}

TEST_F(MainFormTest, CancelAsksAndNoKeepsEveryChoice) {
  MakeKvdFile("shop.kvd");
  TMainForm& form = ImportToDestinationPage();
  ClickItem(form.TKTDest, "shop.kvd");
  FUi->AnswerMessageBox(mbNo);
  Click(form.btnCancel);
  ASSERT_EQ(FUi->Messages().size(), 1u);
  EXPECT_EQ(FUi->Messages().front(),
            "Transfer is not complete. If you quit now, the tables will not be copied.\r"
            "You may run the Program again next time to complete the operation.\rExit Program?");
  EXPECT_EQ(FUi->Calls().back().Buttons, mbYes | mbNo);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.PageIndex(), 2);
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_EQ(form.Choices().DatabaseFile, FFolder.File("shop.kvd"));
  EXPECT_EQ(form.Choices().Tables, (std::vector<std::string>{"orders.dbf"}));

  // Closing the window from its title bar asks the same question.
  FUi->AnswerMessageBox(mbNo);
  form.close();
  EXPECT_EQ(FUi->Messages().size(), 2u);
  EXPECT_TRUE(form.isVisible());

  // Escape is Cancel too; Yes ends the program.
  FUi->AnswerMessageBox(mbYes);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(FUi->Messages().size(), 3u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A run whose database file cannot be opened (here: damaged after it was chosen) says so
// and sends the user back to choose another.
TEST_F(MainFormTest, ARunThatCannotOpenTheFileReturnsToItsPage) {
  const std::string file = MakeKvdFile("shop.kvd");
  TMainForm& form = ImportToDestinationPage();
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  MakeFile("shop.kvd", std::string(4096, 'x'));
  Click(form.Button1);
  ASSERT_EQ(FUi->Messages().size(), 1u);
  EXPECT_EQ(FUi->Messages()[0], "Error opening database file \"" + file + "\".");
  EXPECT_EQ(form.PageIndex(), 2);
  EXPECT_TRUE(form.TKTDest->selectedItems().isEmpty());
  EXPECT_FALSE(form.btnNext->isEnabled());
  EXPECT_FALSE(form.ProgressForm().isVisible());
}

TEST_F(MainFormTest, FinishOnTheTransferPageEndsTheProgram) {
  MakeKvdFile("shop.kvd");
  TMainForm& form = ImportToDestinationPage();
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  ClickItem(form.BDESourceTables, "orders.dbf");  // page 1's list: no table selected now
  Click(form.Button1);  // a run of no tables succeeds at once
  EXPECT_EQ(form.ImportLog->Lines().back(), "All tables imported successfully.");
  ASSERT_TRUE(form.btnNext->isEnabled());
  Click(form.btnNext);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(FUi->Messages().empty());  // no question on Finish
}

// Records the addresses the links ask the desktop to open.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  std::vector<QUrl> Urls;
public slots:
  void Open(const QUrl& url) { Urls.push_back(url); }
};

TEST_F(MainFormTest, TheLinksOpenMailAndWebAddresses) {
  TMainForm& form = Form();
  EXPECT_EQ(form.hyperlink->text(), "contact@example.org");
  EXPECT_EQ(form.BreloHLink->text(), "www.example.org");
  EXPECT_EQ(form.hyperlink->cursor().shape(), Qt::PointingHandCursor);
  TUrlRecorder recorder;
  QDesktopServices::setUrlHandler("mailto", &recorder, "Open");
  QDesktopServices::setUrlHandler("http", &recorder, "Open");
  Click(form.hyperlink);
  Click(form.BreloHLink);
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("http");
  ASSERT_EQ(recorder.Urls.size(), 2u);
  EXPECT_EQ(recorder.Urls[0].toString(), "mailto:contact@example.org");
  EXPECT_EQ(recorder.Urls[1].toString(), "http://www.example.org");
}

// A whole import through the window, on dBASE tables written by the driver, and one table
// exported back to a folder: the logs as the run writes them, Finish enabled after each.
TEST_F(MainFormTest, StartImportsTheSelectedTablesAndExportsThemBack) {
  MakeDbf("people.dbf", {"Anna", "Bert", "Carl"});
  MakeDbf("towns.dbf", {"Oslo"});
  MakeDbf("unused.dbf", {"x"});
  MakeKvdFile("shop.kvd");
  TMainForm& form = Form();
  Click(form.btnNext);
  ClickItem(form.BDESourceTables, "towns.dbf");
  ClickItem(form.BDESourceTables, "people.dbf");
  Click(form.btnNext);
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  Click(form.Button1);
  const std::vector<std::string>& lines = form.ImportLog->Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("System date: ", 0), 0u) << lines[0];
  const std::vector<std::string> rest(lines.begin() + 1, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "",
                      "Importing tables from BDE directory \"" + FFolder.Path() + "\" ...",
                      "",
                      "Table \"people.dbf\" imported sucessfully. ",
                      "Record count in source BDE table: 3",
                      "Record count in destination KorvTable table: 3",
                      "",
                      "Table \"towns.dbf\" imported sucessfully. ",
                      "Record count in source BDE table: 1",
                      "Record count in destination KorvTable table: 1",
                      "",
                      "All tables imported successfully."}));
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_EQ(form.btnNext->text(), "&Finish");
  EXPECT_FALSE(form.ProgressForm().isVisible());
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(FUi->Messages().empty());

  // The tables are in the file now, under their foreign names: the export source lists them.
  Click(form.btnPrev);
  Click(form.btnPrev);
  Click(form.btnPrev);
  ClickRadio(form.rbExport);
  Click(form.btnNext);
  ClickItem(form.TKTSource, "shop.kvd");
  EXPECT_EQ(Entries(form.TKTSourceTables), (std::vector<std::string>{"people.dbf", "towns.dbf"}));

  // And back out again: the export to a folder writes the dBASE table there.
  std::filesystem::create_directories(FFolder.File("out"));
  ClickItem(form.TKTSourceTables, "people.dbf");
  Click(form.btnNext);
  form.BDEDestDir->SetDirectory(FFolder.File("out"));
  ASSERT_TRUE(form.btnNext->isEnabled());
  Click(form.btnNext);
  EXPECT_FALSE(form.cbAutoIndexes->isEnabled());
  Click(form.Button1);
  const std::vector<std::string>& exported = form.ImportLog->Lines();
  ASSERT_GE(exported.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(exported.begin() + 1, exported.end()),
            (std::vector<std::string>{
                "",
                "Exporting tables to BDE directory \"" + FFolder.File("out") + "\" ...",
                "",
                "Table \"people.dbf\" exported sucessfully. ",
                "Record count in source KorvTable table: 3",
                "Record count in destination BDE table: 3",
                "",
                "All tables exported successfully."}));
  EXPECT_TRUE(std::filesystem::exists(FFolder.File("out/people.dbf")));
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_TRUE(FUi->Messages().empty());
}

TEST_F(MainFormTest, SaveLogWritesEveryLineWithCrLf) {
  TMainForm& form = Form();
  form.ImportLog->Add("System date: 21/12/2026 03:00\r\n");
  form.ImportLog->Add("Table \"orders\" imported sucessfully. \r\nRecord count in source BDE table: 3\r\n");
  form.ImportLog->Add("All tables imported successfully.");
  const std::string path = FFolder.File("Saved.txt");
  bool dialogSeen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialogSeen = true;
    EXPECT_EQ(dialog->windowTitle(), "Save log to text file");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Text file (*.txt)", "Any file (*.*)"}));
    EXPECT_EQ(dialog->directory().absolutePath(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith("/Log.txt"));
    dialog->setDirectory(QString::fromStdString(FFolder.Path()));
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Click(form.Button2);
  EXPECT_TRUE(dialogSeen);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved,
            "System date: 21/12/2026 03:00\r\n"
            "\r\n"
            "Table \"orders\" imported sucessfully. \r\n"
            "Record count in source BDE table: 3\r\n"
            "\r\n"
            "All tables imported successfully.\r\n");
}

// Cancel clicked on the progress window while the first of three tables is copied: that
// table is finished and logged, then the run stops; no quit question is asked.
TEST_F(MainFormTest, CancelDuringARunStopsAfterTheTableInProgress) {
  for (const char* table : {"a.dbf", "b.dbf", "c.dbf"}) MakeDbf(table, {"one", "two"});
  MakeKvdFile("shop.kvd");
  TMainForm& form = Form();
  Click(form.btnNext);
  for (const char* table : {"c.dbf", "a.dbf", "b.dbf"}) ClickItem(form.BDESourceTables, table);
  Click(form.btnNext);
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  bool clicked = false;
  QTimer::singleShot(0, [&] {  // arrives at the run's first processing of events
    clicked = true;
    EXPECT_TRUE(form.Running());
    EXPECT_TRUE(form.ProgressForm().isVisible());
    EXPECT_EQ(form.ProgressForm().Label1->text(), "a.dbf");
    EXPECT_FALSE(form.btnPrev->isEnabled());
    Click(form.Button1);  // Start again while running: ignored
    Click(form.ProgressForm().CancelBtn);
  });
  Click(form.Button1);
  EXPECT_TRUE(clicked);
  const std::vector<std::string>& lines = form.ImportLog->Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "Table \"a.dbf\" imported sucessfully. ");
  EXPECT_EQ(lines.back(), "Import operation cancelled by user.");
  for (const std::string& line : lines) EXPECT_EQ(line.find("b.dbf"), std::string::npos) << line;
  EXPECT_TRUE(FUi->Messages().empty());
  EXPECT_FALSE(form.ProgressForm().isVisible());
  EXPECT_FALSE(form.btnNext->isEnabled());
  EXPECT_TRUE(form.btnPrev->isEnabled());  // the user can go back or run again
  EXPECT_FALSE(form.Running());
}

// A second run on the transfer page, after one that enabled Finish: while it runs, Back
// and Finish do nothing (the window would go away with the run still going), and both
// come back when it ends.
TEST_F(MainFormTest, BackAndFinishWaitForTheRunToEnd) {
  MakeDbf("people.dbf", {"Anna", "Bert"});
  MakeKvdFile("shop.kvd");
  TMainForm& form = Form();
  Click(form.btnNext);
  ClickItem(form.BDESourceTables, "people.dbf");
  Click(form.btnNext);
  ClickItem(form.TKTDest, "shop.kvd");
  Click(form.btnNext);
  Click(form.Button1);
  ASSERT_TRUE(form.btnNext->isEnabled());  // Finish after the first run

  FUi->AnswerMessageBox(mbYes);  // overwrite people.dbf
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    clicked = true;
    EXPECT_TRUE(form.Running());
    EXPECT_FALSE(form.btnNext->isEnabled());
    EXPECT_FALSE(form.btnPrev->isEnabled());
    Click(form.btnNext);
    Click(form.btnPrev);
  });
  Click(form.Button1);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.PageIndex(), 3);
  EXPECT_EQ(form.ImportLog->Lines().back(), "All tables imported successfully.");
  EXPECT_TRUE(form.btnNext->isEnabled());
  EXPECT_TRUE(form.btnPrev->isEnabled());
}

}  // namespace
}  // namespace ferrox::testing

#include "main_form_test.moc"
