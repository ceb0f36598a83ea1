// The main window: building its pages, ShowPage with the navigation of both directions,
// the pickers and their validation, the quit question, the links, Start and Save log.
#include "wizard/main_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "foreign/foreign_session.h"
#include "platform/system/string_list.h"
#include "platform/ui/user_interface.h"

namespace ferrox {
namespace {

// Runs the wizard: it builds six pages in a stacked widget, moves between them in an order that
// depends on the direction chosen on the first page, and keeps the Next button in step with what
// is selected. The widgets themselves hold the user's choices; Choices reads them into one value
// when Start is clicked. Button1Click then runs the transfer on the main thread, and its callbacks
// feed the log and the progress window and let pending events through, so that Cancel can reach
// the run while it is still on the stack.
constexpr int kClientWidth = 527;
constexpr int kClientHeight = 362;
constexpr int kPagesHeight = 312;
// The line height the fixed size was laid out for; a larger desktop font grows the window.
constexpr double kDesignLineHeight = 17.0;

const char kQuitQuestion[] =
    "Transfer is not complete. If you quit now, the tables will not be copied.\r"
    "You may run the Program again next time to complete the operation.\rExit Program?";

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QListWidget* SortedList(QWidget* parent, QAbstractItemView::SelectionMode mode) {
  auto* list = new QListWidget(parent);
  // Qt keeps the items in sorted order, so a row number says nothing about the order in which
  // names were added.
  list->setSortingEnabled(true);
  list->setSelectionMode(mode);
  return list;
}

void FillList(QListWidget& list, const TStringList& names) {
  // Refilling drops the selection without itemSelectionChanged being heard, so a caller whose
  // buttons depend on the selection calls the handler itself afterwards.
  QSignalBlocker quiet(list);
  list.clear();
  for (int i = 0; i < names.Count(); ++i) list.addItem(QString::fromStdString(names[i]));
}

// An empty string means that nothing is selected. It serves the single-selection lists; the table
// lists go through SelectedEntries.
std::string SelectedText(const QListWidget& list) {
  const auto selected = list.selectedItems();
  return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

// The selected entries in list order, which is sorted.
std::vector<std::string> SelectedEntries(const QListWidget& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->isSelected()) entries.push_back(list.item(i)->text().toStdString());
  return entries;
}

}  // namespace

TMainForm::TMainForm(const TWizardSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FKorvDB(std::make_unique<TKorvDatabase>(nullptr)),
      FRun(ForeignSession()) {
  // The run opens its own "KorvDB"; a session holds one database of a name, so the
  // pickers' checks use another.
  FKorvDB->SetDatabaseName("KorvDBCheck");
  FKorvDB->SetSessionName("Default");

  Notebook1 = new QStackedWidget(this);
  // The order of these calls fixes the page numbers that ShowPage and the navigation tables use: 0
  // welcome, 1 import source, 2 import destination, 3 transfer, 4 export source, 5 export
  // destination. A page inserted here shifts those after it.
  Notebook1->addWidget(MakeWelcomePage(settings));
  Notebook1->addWidget(MakeImportSourcePage());
  Notebook1->addWidget(MakeImportDestinationPage());
  Notebook1->addWidget(MakeTransferPage());
  Notebook1->addWidget(MakeExportSourcePage());
  Notebook1->addWidget(MakeExportDestinationPage());

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  btnPrev = new QPushButton("< &Back", this);
  btnNext = new QPushButton("&Next >", this);
  btnCancel = new QPushButton("&Cancel", this);
  // Enter is Next wherever the focus is, as Next is the window's default button.
  for (QPushButton* button : {btnPrev, btnNext, btnCancel}) button->setAutoDefault(false);
  btnNext->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnPrev);
  buttons->addWidget(btnNext);
  buttons->addSpacing(12);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  layout->addWidget(Notebook1, 1);
  layout->addWidget(separator);
  layout->addLayout(buttons);

  // The handlers are connected after the widgets exist and before FormCreate, whose first
  // SetDirectory calls rely on them to fill the table and file lists.
  ConnectHandlers();
  FitClientArea();
  // The window is both a child of this form and held by a unique_ptr. Members are destroyed before
  // the QDialog base deletes its children, and a deleted child leaves its parent's list, so it is
  // deleted once.
  FFormProgress = std::make_unique<TFormProgress>(this);
  // Cancel in the progress window takes the same path as the wizard's own Cancel: during a run it
  // becomes a request to stop.
  FFormProgress->OnCancel = [this] { btnCancelClick(); };
  FormCreate();
}

TMainForm::~TMainForm() = default;

// The client area keeps the 527 x 362 of its design in device-independent pixels (Qt
// scales them on a high-density screen); a desktop font taller than the design's grows
// it in proportion so that every text still fits.
void TMainForm::FitClientArea() {
  // A line height of 17 or less gives a scale of 1. A height of 21 gives 21/17, so the window
  // becomes 651 x 447 and the pages 385 high.
  const double scale = std::max(1.0, fontMetrics().height() / kDesignLineHeight);
  setFixedSize(int(std::lround(kClientWidth * scale)), int(std::lround(kClientHeight * scale)));
  Notebook1->setFixedHeight(int(std::lround(kPagesHeight * scale)));
}

QWidget* TMainForm::MakeWelcomePage(const TWizardSettings& settings) {
  // Each page is made without a parent; Notebook1 takes ownership when the constructor adds it.
  auto* page = new QWidget;
  auto* title = Heading("Welcome to Ferrox", page);
  auto* text1 = new QLabel(
      "Ferrox makes it easy to import heterogenous data. This wizard guides you through the "
      "steps to import data from many popular formats supported by BDE.", page);
  text1->setWordWrap(true);
  auto* text2 = new QLabel("Ferrox supports both alias and directories for BDE tables.", page);
  text2->setWordWrap(true);

  auto* action = new QGroupBox("What do you want to do?", page);
  rbImport = new QRadioButton("&Import tables into a KVD database file", action);
  rbExport = new QRadioButton("&Export tables from a KVD database file", action);
  rbImport->setChecked(true);
  rgAction = new QButtonGroup(this);
  rgAction->addButton(rbImport, 0);
  rgAction->addButton(rbExport, 1);
  auto* actionLayout = new QVBoxLayout(action);
  actionLayout->addWidget(rbImport);
  actionLayout->addWidget(rbExport);

  // The label's text is also the link's target: the mouse-down handlers build the address from it,
  // so text added for display would end up in the address.
  hyperlink = new TLinkLabel(QString::fromStdString(settings.ContactEmail), page);
  BreloHLink = new TLinkLabel(QString::fromStdString(settings.ContactWeb), page);
  auto* contact = new QGridLayout;
  contact->addWidget(new QLabel("Feel free to contact us at:", page), 0, 0, 1, 2);
  contact->addWidget(new QLabel("E-mail:", page), 1, 0);
  contact->addWidget(hyperlink, 1, 1);
  contact->addWidget(new QLabel("Web site:", page), 2, 0);
  contact->addWidget(BreloHLink, 2, 1);
  contact->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(title);
  layout->addWidget(text1);
  layout->addWidget(text2);
  layout->addWidget(action);
  layout->addStretch(1);
  layout->addLayout(contact);
  return page;
}

QWidget* TMainForm::MakeImportSourcePage() {
  auto* page = new QWidget;
  rbAlias = new QRadioButton("Import from alias", page);
  rbDir = new QRadioButton("Import from directory", page);
  rbDir->setChecked(true);
  BDESourceAlias = SortedList(page, QAbstractItemView::SingleSelection);
  // The default choice is set before the handlers are connected, so rbDirClick does not run for it
  // and the alias list has to be disabled here.
  BDESourceAlias->setEnabled(false);
  BDESourceDir = new TFolderPicker(page);
  // In this mode a click toggles one table and leaves the others selected, without a modifier key.
  BDESourceTables = SortedList(page, QAbstractItemView::MultiSelection);

  auto* left = new QVBoxLayout;
  left->addWidget(rbAlias);
  left->addWidget(BDESourceAlias, 1);
  left->addWidget(rbDir);
  left->addWidget(BDESourceDir, 2);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Selected tables", page));
  right->addWidget(BDESourceTables, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading("Choose import option and select the tables:", page));
  layout->addLayout(columns, 1);
  return page;
}

QWidget* TMainForm::MakeImportDestinationPage() {
  auto* page = new QWidget;
  DirectoryListBox1 = new TFolderPicker(page);
  TKTDest = SortedList(page, QAbstractItemView::SingleSelection);
  auto* columns = new QHBoxLayout;
  columns->addWidget(DirectoryListBox1, 1);
  columns->addWidget(TKTDest, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      Heading("Choose a destination database: an existing KVD database file.", page));
  layout->addLayout(columns, 1);
  return page;
}

QWidget* TMainForm::MakeTransferPage() {
  auto* page = new QWidget;
  ImportLog = new TLogMemo(page);
  Button1 = new QPushButton("Start", page);
  Button2 = new QPushButton("Save log", page);
  cbAutoIndexes = new QCheckBox("Create AutoIndexes", page);
  auto* note = new QLabel(
      "Auto-indexes slow down transfer process, but you will not have to create indexes "
      "manually for each field.", page);
  note->setWordWrap(true);
  auto* side = new QVBoxLayout;
  side->addWidget(Button1);
  side->addWidget(Button2);
  side->addSpacing(8);
  side->addWidget(cbAutoIndexes);
  side->addWidget(note);
  side->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addWidget(ImportLog, 3);
  columns->addLayout(side, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading("Click on Start button to begin data transfer. ", page));
  layout->addLayout(columns, 1);
  return page;
}

QWidget* TMainForm::MakeExportSourcePage() {
  auto* page = new QWidget;
  TKTSourceDir = new TFolderPicker(page);
  TKTSource = SortedList(page, QAbstractItemView::SingleSelection);
  TKTSourceTables = SortedList(page, QAbstractItemView::MultiSelection);
  auto* files = new QVBoxLayout;
  files->addWidget(TKTSourceDir, 2);
  files->addWidget(TKTSource, 1);
  auto* tables = new QVBoxLayout;
  tables->addWidget(new QLabel("Selected tables", page));
  tables->addWidget(TKTSourceTables, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(files, 1);
  columns->addLayout(tables, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading("Select tables for exporting to BDE from an KVD database.", page));
  layout->addLayout(columns, 1);
  return page;
}

QWidget* TMainForm::MakeExportDestinationPage() {
  auto* page = new QWidget;
  rbDestDir = new QRadioButton("Export to directory", page);
  rbDestAlias = new QRadioButton("Export to alias", page);
  rbDestDir->setChecked(true);
  BDEDestAlias = SortedList(page, QAbstractItemView::SingleSelection);
  // Matches the directory option checked above, as no handler is connected yet to do it.
  BDEDestAlias->setEnabled(false);
  BDEDestDir = new TFolderPicker(page);
  auto* dir = new QVBoxLayout;
  dir->addWidget(rbDestDir);
  dir->addWidget(BDEDestDir, 1);
  auto* alias = new QVBoxLayout;
  alias->addWidget(rbDestAlias);
  alias->addWidget(BDEDestAlias, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(dir, 1);
  columns->addLayout(alias, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Heading(
      "Choose export option: the destination where you want to export tables to.", page));
  layout->addLayout(columns, 1);
  return page;
}

void TMainForm::ConnectHandlers() {
  connect(btnPrev, &QPushButton::clicked, this, [this] { btnPrevClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  // toggled fires for the button that goes off as well as for the one that goes on; the test on
  // "on" runs the handler of the newly chosen option alone.
  connect(rbAlias, &QRadioButton::toggled, this, [this](bool on) { if (on) rbAliasClick(); });
  connect(rbDir, &QRadioButton::toggled, this, [this](bool on) { if (on) rbDirClick(); });
  connect(BDESourceAlias, &QListWidget::itemSelectionChanged, this, [this] { BDESourceAliasClick(); });
  connect(BDESourceDir, &TFolderPicker::DirectoryChanged, this, [this] { BDESourceDirChange(); });
  connect(BDESourceTables, &QListWidget::itemSelectionChanged, this, [this] { BDESourceTablesClick(); });
  connect(DirectoryListBox1, &TFolderPicker::DirectoryChanged, this, [this] { DirectoryListBox1Change(); });
  connect(TKTDest, &QListWidget::itemSelectionChanged, this, [this] { TKTDestChange(); });
  connect(TKTSourceDir, &TFolderPicker::DirectoryChanged, this, [this] { TKTSourceDirChange(); });
  connect(TKTSource, &QListWidget::itemSelectionChanged, this, [this] { TKTSourceChange(); });
  connect(TKTSourceTables, &QListWidget::itemSelectionChanged, this, [this] { TKTSourceTablesClick(); });
  connect(rbDestDir, &QRadioButton::toggled, this, [this](bool on) { if (on) rbDestDirClick(); });
  connect(rbDestAlias, &QRadioButton::toggled, this, [this](bool on) { if (on) rbDestAliasClick(); });
  connect(BDEDestAlias, &QListWidget::itemSelectionChanged, this, [this] { BDEDestAliasClick(); });
  connect(BDEDestDir, &TFolderPicker::DirectoryChanged, this, [this] { BDEDestDirChange(); });
  connect(hyperlink, &TLinkLabel::MouseDown, this, [this] { hyperlinkMouseDown(); });
  connect(BreloHLink, &TLinkLabel::MouseDown, this, [this] { BreloHLinkMouseDown(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TMainForm::FormCreate() {
  setWindowTitle("Ferrox");
  TStringList aliases;
  ForeignSession().GetAliasNames(aliases);
  FillList(*BDESourceAlias, aliases);
  FillList(*BDEDestAlias, aliases);
  // The folder pickers start, as the directory lists did, in the current folder.
  const std::string current = QDir::currentPath().toStdString();
  // Each SetDirectory emits DirectoryChanged, so these calls also list the folder's foreign tables
  // and fill both lists of database files.
  for (TFolderPicker* picker : {BDESourceDir, DirectoryListBox1, TKTSourceDir, BDEDestDir})
    picker->SetDirectory(current);
  // Has to come last: the handlers run by the pickers above have already set Next for pages that
  // are not on show, and ShowPage puts it right for the first page.
  ShowPage(0);
}

// Puts the buttons in their common state first, then lets the page's own case narrow it. Next is
// worked out anew at each visit, so going Back and returning cannot leave it in the state another
// page gave it.
void TMainForm::ShowPage(int index) {
  FPageIndex = index;
  btnNext->setEnabled(true);
  btnNext->setText("&Next >");
  btnNext->setVisible(true);
  btnPrev->setEnabled(index != 0);
  switch (index) {
    case 1:
      btnNext->setEnabled(!BDESourceTables->selectedItems().isEmpty());
      break;
    case 2:
      // Opens the selected file again at each visit, so a file removed or changed since the last
      // check does not leave Next enabled.
      TKTDestChange();
      break;
    case 3:
      // The last page: Next becomes Finish and stays disabled until Button1Click sees a run end.
      // The log starts empty at each visit, and automatic indexes can be chosen for imports alone.
      btnNext->setText("&Finish");
      btnNext->setEnabled(false);
      ImportLog->Clear();
      cbAutoIndexes->setEnabled(Importing());
      break;
    case 4:
      // Looks at the file and the selection without reading the tables again, so tables selected
      // earlier are still selected when the user comes Back.
      btnNext->setEnabled(QFileInfo(QString::fromStdString(SelectedFile(*TKTSource, *TKTSourceDir))).isFile() &&
                          !TKTSourceTables->selectedItems().isEmpty());
      break;
    case 5:
      // Off until the handler of the chosen option approves the destination; for a selected alias
      // that means a new connection test.
      btnNext->setEnabled(false);
      if (rbDestDir->isChecked()) {
        BDEDestDirChange();
      } else {
        BDEDestAliasClick();
      }
      break;
  }
  Notebook1->setCurrentIndex(index);
}

void TMainForm::btnNextClick() {
  // Indexed by the current page. An import goes 0, 1, 2, 3 and an export 0, 4, 5, 3; the direction
  // matters at page 0 alone. The -1 stands for page 3, which returns before the lookup.
  static const int kImportNext[] = {1, 2, 3, -1, 5, 3};
  static const int kExportNext[] = {4, 2, 3, -1, 5, 3};
  if (FPageIndex == 3) {
    EndProgram();
    return;
  }
  ShowPage((Importing() ? kImportNext : kExportNext)[FPageIndex]);
}

void TMainForm::btnPrevClick() {
  // Page 3 is reached from page 2 or page 5, so its way back depends on the direction and is
  // handled before the lookup. The others are fixed: 1 to 0, 2 to 1, 4 to 0, 5 to 4.
  static const int kBack[] = {0, 0, 1, -1, 0, 4};
  if (FPageIndex == 0) return;
  if (FPageIndex == 3) {
    ShowPage(Importing() ? 2 : 5);
    return;
  }
  ShowPage(kBack[FPageIndex]);
}

void TMainForm::btnCancelClick() {
  if (FRun.Running()) {
    // This merely records the request and returns; the run is still on the stack below, and
    // Button1Click finishes the work once Run gives its outcome.
    FRun.RequestCancel();
    return;
  }
  if (UserInterface().MessageBox(kQuitQuestion, "Confirm", TMessageIcon::Question,
                                 mbYes | mbNo) == mbYes)
    EndProgram();
}

// QDialog sends both Escape and the title bar's close button here. Answering No leaves the dialog
// visible, and Qt then ignores the close.
void TMainForm::reject() { btnCancelClick(); }

// done does not go through reject, so the question is not asked again. It emits finished, which
// main connects to the application's quit.
void TMainForm::EndProgram() { done(QDialog::Accepted); }

void TMainForm::rbAliasClick() {
  rbDir->setChecked(false);
  BDESourceDir->setEnabled(false);
  BDESourceAlias->setEnabled(true);
}

void TMainForm::rbDirClick() {
  rbAlias->setChecked(false);
  BDESourceDir->setEnabled(true);
  BDESourceAlias->setEnabled(false);
}

void TMainForm::BDESourceDirChange() {
  // While the alias option is chosen the list belongs to the alias, so a folder change must not
  // replace it.
  if (rbDir->isChecked()) FillForeignTables(BDESourceDir->Directory());
  // The list was refilled with its signals blocked, so Next is brought up to date here.
  BDESourceTablesClick();
}

void TMainForm::BDESourceAliasClick() {
  const std::string alias = SelectedText(*BDESourceAlias);
  if (rbAlias->isChecked() && !alias.empty()) FillForeignTables(alias);
  BDESourceTablesClick();
}

// The listing clears the list first, so a source that cannot be listed leaves it empty.
void TMainForm::FillForeignTables(const std::string& databaseName) {
  TStringList names;
  {
    QSignalBlocker quiet(BDESourceTables);
    BDESourceTables->clear();
  }
  try {
    ForeignSession().GetTableNames(databaseName, "", true, true, names);
  } catch (const std::exception& error) {
    ShowError(error.what());
    // The list is already empty and the caller goes on to BDESourceTablesClick, so a failed
    // listing ends with Next disabled.
    return;
  }
  FillList(*BDESourceTables, names);
}

void TMainForm::BDESourceTablesClick() {
  btnNext->setEnabled(!BDESourceTables->selectedItems().isEmpty());
}

void TMainForm::TKTSourceTablesClick() {
  btnNext->setEnabled(!TKTSourceTables->selectedItems().isEmpty());
}

void TMainForm::DirectoryListBox1Change() {
  FillKvdFiles(*TKTDest, *DirectoryListBox1);
  // The refill has dropped the selection silently; this call sees no file and disables Next until
  // one is picked.
  TKTDestChange();
}

void TMainForm::TKTSourceDirChange() {
  FillKvdFiles(*TKTSource, *TKTSourceDir);
  TKTSourceChange();
}

// The file lists show the "*.kvd" files of their folder (the mask ignores case, as it did).
void TMainForm::FillKvdFiles(QListWidget& list, const TFolderPicker& folder) {
  QSignalBlocker quiet(list);
  list.clear();
  const QDir dir(QString::fromStdString(folder.Directory()));
  for (const QString& name :
       dir.entryList({"*.kvd"}, QDir::Files, QDir::Name | QDir::IgnoreCase))
    list.addItem(name);
}

// Joins the picker's folder and the selected name, "/data" and "a.kvd" to "/data/a.kvd". With
// nothing selected the result is empty, not the folder, so that it cannot pass for a file.
std::string TMainForm::SelectedFile(const QListWidget& list, const TFolderPicker& folder) const {
  const std::string name = SelectedText(list);
  if (name.empty()) return std::string();
  return QDir(QString::fromStdString(folder.Directory())).filePath(QString::fromStdString(name)).toStdString();
}

// Connects KorvDB to file with an empty password; false after "Invalid file selected.".
// A file that does not exist is never connected to, as connecting would create it.
bool TMainForm::OpenKorvDB(const std::string& file) {
  // One database object serves both the import and the export page, so a former connection is
  // dropped before the object is pointed at another file.
  FKorvDB->SetConnected(false);
  FKorvDB->SetDatabaseFileName(file);
  try {
    // On success the connection stays open and closing it is the caller's task; on failure it is
    // closed below before false is returned.
    FKorvDB->SetConnected(true);
    return true;
  } catch (const std::exception&) {
    ShowError("Invalid file selected.");
    FKorvDB->SetConnected(false);
    return false;
  }
}

void TMainForm::TKTDestChange() {
  // Disabled first, so that each early return below leaves Next off.
  btnNext->setEnabled(false);
  const std::string file = SelectedFile(*TKTDest, *DirectoryListBox1);
  if (file.empty() || !QFileInfo(QString::fromStdString(file)).isFile()) return;
  if (!OpenKorvDB(file)) return;
  // The connection was a test of the file; the run opens the database through its own object.
  FKorvDB->SetConnected(false);
  btnNext->setEnabled(true);
}

void TMainForm::TKTSourceChange() {
  btnNext->setEnabled(false);
  {
    QSignalBlocker quiet(TKTSourceTables);
    // Cleared before the file is looked at, so the tables of the previous file do not remain when
    // the new one cannot be opened.
    TKTSourceTables->clear();
  }
  const std::string file = SelectedFile(*TKTSource, *TKTSourceDir);
  if (!file.empty() && QFileInfo(QString::fromStdString(file)).isFile() && OpenKorvDB(file)) {
    try {
      TStringList names;
      FKorvDB->Manager()->GetTableNames(names);
      FillList(*TKTSourceTables, names);
    } catch (const std::exception&) {
      ShowError("Invalid file selected.");
    }
    // Reached after a good listing and after a failed one, as the inner catch does not return.
    FKorvDB->SetConnected(false);
  }
  TKTSourceTablesClick();
}

void TMainForm::rbDestDirClick() {
  rbDestAlias->setChecked(false);
  BDEDestDir->setEnabled(true);
  BDEDestAlias->setEnabled(false);
  // Next still reflects the other option, so it is decided again for the one now chosen.
  BDEDestDirChange();
}

void TMainForm::rbDestAliasClick() {
  rbDestDir->setChecked(false);
  BDEDestDir->setEnabled(false);
  BDEDestAlias->setEnabled(true);
  BDEDestAliasClick();
}

void TMainForm::BDEDestDirChange() {
  // The picker also reports changes made from code, as in FormCreate; they must not touch Next
  // while the alias option is chosen.
  if (!rbDestDir->isChecked()) return;
  btnNext->setEnabled(QFileInfo(QString::fromStdString(BDEDestDir->Directory())).isDir());
}

void TMainForm::BDEDestAliasClick() {
  const std::string alias = SelectedText(*BDEDestAlias);
  if (alias.empty()) {
    // With no alias selected, Next is left alone when the directory option is active, because its
    // state then belongs to the directory.
    if (rbDestAlias->isChecked()) btnNext->setEnabled(false);
    return;
  }
  // Off before the attempt, so an exception leaves it off.
  btnNext->setEnabled(false);
  try {
    TStringList connectionTest;
    // The names are thrown away; the listing serves to show that the alias can be reached.
    ForeignSession().GetTableNames(alias, "", false, false, connectionTest);
    btnNext->setEnabled(true);
  } catch (const std::exception&) {
    ShowError("Can not connect to alias \"" + alias + "\"");
  }
}

void TMainForm::hyperlinkMouseDown() {
  QDesktopServices::openUrl(QUrl("mailto:" + hyperlink->text()));
}

void TMainForm::BreloHLinkMouseDown() {
  // The scheme is added here, so the web setting has to hold the address without one.
  QDesktopServices::openUrl(QUrl("http://" + BreloHLink->text()));
}

// Gathers the run's input from the widgets: pages 1 and 2 plus the index box for an import, pages
// 4 and 5 for an export. The foreign side is the source in the first case and the destination in
// the second.
TTransferChoices TMainForm::Choices() const {
  TTransferChoices choices;
  choices.Direction = Importing() ? TTransferDirection::Import : TTransferDirection::Export;
  if (Importing()) {
    choices.ForeignIsAlias = rbAlias->isChecked();
    choices.ForeignDatabase =
        choices.ForeignIsAlias ? SelectedText(*BDESourceAlias) : BDESourceDir->Directory();
    choices.DatabaseFile = SelectedFile(*TKTDest, *DirectoryListBox1);
    choices.Tables = SelectedEntries(*BDESourceTables);
    choices.AutoIndexes = cbAutoIndexes->isChecked();
  } else {
    // An export does not read the index box, so AutoIndexes keeps the default of TTransferChoices.
    choices.ForeignIsAlias = rbDestAlias->isChecked();
    choices.ForeignDatabase =
        choices.ForeignIsAlias ? SelectedText(*BDEDestAlias) : BDEDestDir->Directory();
    choices.DatabaseFile = SelectedFile(*TKTSource, *TKTSourceDir);
    choices.Tables = SelectedEntries(*TKTSourceTables);
  }
  return choices;
}

// A click while a run is in progress is ignored: the run is never entered twice. Back and
// Finish are disabled meanwhile, since leaving the page or ending the program would leave
// the run going on unseen; Cancel stays live. The progress window appears with the first
// table the run copies and closes when it ends.
void TMainForm::Button1Click() {
  if (FRun.Running()) return;
  btnPrev->setEnabled(false);
  btnNext->setEnabled(false);
  // Taken once before the run starts. Events are processed while it goes on, and a later change in
  // the widgets does not alter this copy.
  const TTransferChoices choices = Choices();
  const std::string caption = choices.Direction == TTransferDirection::Import
                                  ? "Importing tables from BDE ... "
                                  : "Exporting tables to BDE ... ";
  bool progressShown = false;
  ImportLog->Clear();
  FRun.OnLogEntry = [this](const std::string& entry) { ImportLog->Add(entry); };
  FRun.OnTableStart = [&](const std::string& table, int processed, int total) {
    // Prepare runs for the first table alone. If the user cancels from the progress window and it
    // hides, progressShown stays true and the next table does not bring it back.
    if (!progressShown) FFormProgress->Prepare(caption, total);
    progressShown = true;
    FFormProgress->SetProcessed(processed);
    FFormProgress->SetTable(table);
  };
  FRun.OnTableProgress = [this](double percent) { FFormProgress->TableProgress(percent); };
  // Run does not return until the transfer ends, so clicks and repaints depend on calls like this
  // one and the one in TableProgress.
  FRun.OnProcessEvents = [] { QCoreApplication::processEvents(); };
  const TTransferOutcome outcome = FRun.Run(choices);
  FRun.OnTableStart = nullptr;  // it refers to this call's locals
  // Cancel in the progress window has already closed it; the visibility test avoids going through
  // the half-second wait a second time.
  if (progressShown && FFormProgress->isVisible()) FFormProgress->Close();
  // Enabled after Close, which handles events while it waits, so that Back cannot be clicked
  // during that time.
  btnPrev->setEnabled(true);
  switch (outcome) {
    case TTransferOutcome::AllSucceeded:
    case TTransferOutcome::SomeFailed:
      // Finish is offered even when some tables failed; the log remains on the page for the user
      // to read or save.
      btnNext->setEnabled(true);  // "&Finish"
      break;
    case TTransferOutcome::NotStarted:
      // ShowPage sets the buttons again for the page it opens, so nothing more is needed here.
      ReturnToDatabaseFilePage();
      break;
    case TTransferOutcome::Cancelled:
      // Finish stays disabled after a cancelled run; the user can press Start again, go Back, or
      // quit through Cancel.
      break;
  }
}

void TMainForm::ConfigureSaveLogDialog(QFileDialog& dialog) {
  dialog.setWindowTitle("Save log to text file");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);  // the folder must exist
  dialog.setDirectory(QCoreApplication::applicationDirPath());
  dialog.setNameFilters({"Text file (*.txt)", "Any file (*.*)"});
  // A name typed without an extension gets this one: "Log" is saved as "Log.txt".
  dialog.setDefaultSuffix("txt");
  dialog.selectFile("Log.txt");
  // Leaves Qt's question before replacing an existing file switched on; SaveToFile itself
  // truncates without asking.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
}

void TMainForm::Button2Click() {
  QFileDialog dialog(this);
  ConfigureSaveLogDialog(dialog);
  // A dismissed dialog writes nothing and shows no message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  try {
    ImportLog->SaveToFile(dialog.selectedFiles().front().toStdString());
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
}

void TMainForm::ShowError(const std::string& text) {
  UserInterface().MessageBox(text, "Error", TMessageIcon::Error, mbOK);
}

void TMainForm::ReturnToDatabaseFilePage() {
  QListWidget* files = Importing() ? TKTDest : TKTSource;
  {
    QSignalBlocker quiet(files);
    // The selection is cleared silently, because ShowPage below evaluates the page anyway: with no
    // file selected, page 2 and page 4 both come up with Next disabled, and the user has to pick a
    // file again.
    files->clearSelection();
  }
  ShowPage(Importing() ? 2 : 4);
}

}  // namespace ferrox
