// TFolderPicker: what stands on Linux where the wizard had a drive box over a directory
// list. A box of roots (the file system's root, the home folder, mounted volumes) over
// the list of the current folder's subfolders; opening one (double click or Enter) or
// choosing a root changes the folder.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QWidget>
#include <string>
#include <vector>

namespace ferrox {

struct TFolderRoot {
  std::string Caption;  // as the box shows it
  std::string Path;
};

// "/", the home folder, then every mounted volume that a user would open: mount points
// of devices and network shares that are folders, except system ones (/boot, /proc, ...).
std::vector<TFolderRoot> FolderRoots();

// Owns its box and list; disabling the picker disables both. Main thread only.
class TFolderPicker : public QWidget {
  Q_OBJECT

public:
  explicit TFolderPicker(QWidget* parent = nullptr);

  const std::string& Directory() const { return FDirectory; }
  // Changes to path when it is a folder (emits DirectoryChanged); otherwise does nothing.
  void SetDirectory(const std::string& path);

  QComboBox* Drive;       // the roots
  QListWidget* Folders;   // ".." and the subfolders of Directory, sorted

signals:
  void DirectoryChanged();

protected:
  // Enter in the folder list opens the current folder and goes no further: in a dialog it
  // would otherwise also press the default button (the wizard's Next).
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OpenFolder(const QListWidgetItem& item);
  void FillFolders();
  void SelectRootOf(const std::string& path);

  std::string FDirectory;  // absolute, without a trailing '/' except for the root
  QLabel* FPathLabel;      // the folder shown
};

}  // namespace ferrox
