// The folder picker: the roots it offers, opening subfolders and going up, and a choice
// of root.
#include "wizard/folder_picker.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

// Checks the picker against the real mount table and against temporary folders, driving it with
// the mouse and key events a user would produce. The first test looks at FolderRoots by itself;
// the others set a directory, open entries, and compare Directory, the list and the number of
// DirectoryChanged signals. The last one puts the picker in a dialog with a default button to
// check where Enter ends up.
TEST(FolderPicker, OffersTheRootTheHomeFolderAndUserVolumes) {
  const std::vector<TFolderRoot> roots = FolderRoots();
  ASSERT_GE(roots.size(), 1u);
  EXPECT_EQ(roots[0].Path, "/");
  for (const auto& root : roots) {
    EXPECT_TRUE(std::filesystem::is_directory(root.Path)) << root.Path;
    for (const char* system : {"/proc", "/sys", "/dev", "/boot"})
      EXPECT_NE(root.Path.rfind(system, 0), 0u) << root.Path;
  }
  if (QDir::homePath() != "/") {
    EXPECT_EQ(roots[1].Path, QDir::homePath().toStdString());
  }
}

TEST(FolderPicker, OpensSubfoldersAndGoesUp) {
  TTempFolder folder;
  std::filesystem::create_directories(folder.File("b-data/inner"));
  std::filesystem::create_directories(folder.File("A-backup"));
  std::filesystem::create_directories(folder.File("c"));
  TFolderPicker picker;
  picker.show();
  // The spy exists before the first SetDirectory, so that call is counted: it, the double click
  // and ".." make the 3 expected below.
  QSignalSpy changes(&picker, &TFolderPicker::DirectoryChanged);
  picker.SetDirectory(folder.Path());
  EXPECT_EQ(picker.Directory(), folder.Path());
  std::vector<std::string> shown;
  for (int i = 0; i < picker.Folders->count(); ++i)
    shown.push_back(picker.Folders->item(i)->text().toStdString());
  // "A-backup" before "b-data" fits the sort that ignores case, and ".." is put ahead of the
  // sorted names.
  EXPECT_EQ(shown, (std::vector<std::string>{"..", "A-backup", "b-data", "c"}));

  // Mouse events go to the viewport, and visualItemRect gives the row's place in the viewport's
  // coordinates. Row 2 is "b-data", after ".." and "A-backup".
  const QPoint data = picker.Folders->visualItemRect(picker.Folders->item(2)).center();
  QTest::mouseClick(picker.Folders->viewport(), Qt::LeftButton, {}, data);  // a double click's
  QTest::mouseDClick(picker.Folders->viewport(), Qt::LeftButton, {}, data);  // press, then double
  EXPECT_EQ(picker.Directory(), folder.File("b-data"));
  picker.Folders->setCurrentRow(0);  // ".."
  QTest::keyClick(picker.Folders, Qt::Key_Return);
  EXPECT_EQ(picker.Directory(), folder.Path());
  EXPECT_EQ(changes.count(), 3);

  picker.SetDirectory(folder.File("missing"));  // not a folder: nothing changes
  EXPECT_EQ(picker.Directory(), folder.Path());
  EXPECT_EQ(changes.count(), 3);

  picker.Drive->setCurrentIndex(0);
  // setCurrentIndex does not emit activated, so the test emits it to stand for the user's choice.
  emit picker.Drive->activated(0);  // the user picks the root "/"
  EXPECT_EQ(picker.Directory(), "/");
  // The root has no parent folder, so its list carries no ".." entry.
  EXPECT_EQ(picker.Folders->findItems("..", Qt::MatchExactly).size(), 0);
}

// In a dialog, Enter on a folder opens it and does not also press the default button.
TEST(FolderPicker, EnterOpensTheFolderWithoutPressingTheDefaultButton) {
  TTempFolder folder;
  std::filesystem::create_directories(folder.File("inner"));
  QDialog dialog;
  auto* picker = new TFolderPicker(&dialog);
  auto* next = new QPushButton("Next", &dialog);
  next->setDefault(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(picker);
  layout->addWidget(next);
  QSignalSpy pressed(next, &QPushButton::clicked);
  dialog.show();
  picker->SetDirectory(folder.Path());
  picker->Folders->setFocus();
  // Row 0 is "..", so the single subfolder stands at row 1.
  picker->Folders->setCurrentRow(1);  // "inner"
  QTest::keyClick(picker->Folders, Qt::Key_Return);
  EXPECT_EQ(picker->Directory(), folder.File("inner"));
  // The event filter returns true for Enter, which keeps the key from travelling up to the dialog
  // and its default button.
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace ferrox
