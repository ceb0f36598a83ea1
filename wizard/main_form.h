// TMainForm: the wizard's main window. Six pages above a button row (Back, Next, Cancel):
// the welcome page with the direction choice, the import source and destination, the
// export source and destination, and the transfer page with its log, Start and Save log.
// It validates every choice, shows pages in the order of the chosen direction, and hands
// the choices to the transfer run when Start is clicked.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <memory>
#include <string>

#include "wizard/folder_picker.h"
#include "wizard/form_progress.h"
#include "wizard/link_label.h"
#include "wizard/log_memo.h"
#include "transfer/transfer_run.h"
#include "wizard/wizard_settings.h"

#include <QButtonGroup>
class QFileDialog;

namespace ferrox {

class TKorvDatabase;

// Needs a running engine (TKorvEngine) and the foreign session's drivers for its whole
// life; messages and questions go through platform/ui. It owns its pages, the progress
// window, the database component KorvDB and the transfer run that Start drives. Ending
// the program is done(Accepted), which the program connects to the application's quit.
// Main thread only.
class TMainForm : public QDialog {
  Q_OBJECT

public:
  explicit TMainForm(const TWizardSettings& settings, QWidget* parent = nullptr);
  ~TMainForm() override;

  int PageIndex() const { return FPageIndex; }
  bool Running() const { return FRun.Running(); }
  TFormProgress& ProgressForm() { return *FFormProgress; }
  // The choices of the pages as Start hands them to the run.
  TTransferChoices Choices() const;
  // The save dialog's settings: title, file name, extension, filter, folder.
  static void ConfigureSaveLogDialog(QFileDialog& dialog);

  // The design's controls, by their names.
  QStackedWidget* Notebook1;
  QPushButton* btnPrev;
  QPushButton* btnNext;
  QPushButton* btnCancel;
  QButtonGroup* rgAction;       // the direction: checkedId() 0 imports, 1 exports
  QRadioButton* rbImport;       // checked at start
  QRadioButton* rbExport;
  TLinkLabel* hyperlink;        // the e-mail address
  TLinkLabel* BreloHLink;       // the web address
  QRadioButton* rbAlias;
  QRadioButton* rbDir;
  QListWidget* BDESourceAlias;
  TFolderPicker* BDESourceDir;
  QListWidget* BDESourceTables;
  TFolderPicker* DirectoryListBox1;
  QListWidget* TKTDest;
  TLogMemo* ImportLog;
  QPushButton* Button1;         // Start
  QPushButton* Button2;         // Save log
  QCheckBox* cbAutoIndexes;
  TFolderPicker* TKTSourceDir;
  QListWidget* TKTSource;
  QListWidget* TKTSourceTables;
  QRadioButton* rbDestDir;
  QRadioButton* rbDestAlias;
  QListWidget* BDEDestAlias;
  TFolderPicker* BDEDestDir;

protected:
  void reject() override;  // Escape and the title bar's close are the Cancel button

private:
  // After a run that could not open its database file: its choice cleared, its page shown.
  void ReturnToDatabaseFilePage();

  // Building the window.
  QWidget* MakeWelcomePage(const TWizardSettings& settings);
  QWidget* MakeImportSourcePage();
  QWidget* MakeImportDestinationPage();
  QWidget* MakeTransferPage();
  QWidget* MakeExportSourcePage();
  QWidget* MakeExportDestinationPage();
  void ConnectHandlers();
  void FormCreate();
  void FitClientArea();

  void ShowPage(int index);
  bool Importing() const { return !rbExport->isChecked(); }

  // Event handlers.
  void btnPrevClick();
  void btnNextClick();
  void btnCancelClick();
  void rbAliasClick();
  void rbDirClick();
  void BDESourceAliasClick();
  void BDESourceDirChange();
  void BDESourceTablesClick();
  void DirectoryListBox1Change();
  void TKTDestChange();
  void TKTSourceDirChange();
  void TKTSourceChange();
  void TKTSourceTablesClick();
  void rbDestDirClick();
  void rbDestAliasClick();
  void BDEDestAliasClick();
  void BDEDestDirChange();
  void hyperlinkMouseDown();
  void BreloHLinkMouseDown();
  void Button1Click();
  void Button2Click();

  // Steps the handlers share.
  std::string SelectedFile(const QListWidget& list, const TFolderPicker& folder) const;
  void FillKvdFiles(QListWidget& list, const TFolderPicker& folder);
  void FillForeignTables(const std::string& databaseName);
  bool OpenKorvDB(const std::string& file);
  void ShowError(const std::string& text);
  void EndProgram();

  std::unique_ptr<TKorvDatabase> FKorvDB;         // checks the chosen file, closed between checks
  TTransferRun FRun;                              // the run of the Start button
  std::unique_ptr<TFormProgress> FFormProgress;   // made after the window, kept for its life
  int FPageIndex = 0;                             // the page shown
};

}  // namespace ferrox
