// The folder picker: roots from /proc/self/mounts, subfolders listed with QDir.
#include "wizard/folder_picker.h"

#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

namespace ferrox {
namespace {

// Mount points in /proc/self/mounts write space, tab, newline and backslash as \ooo.
std::string DecodeMountPath(const std::string& field) {
  // Builds the decoded path one character at a time. "/mnt/My\040Disk" gives the digits "040",
  // which is 32 in octal, a space, so the result is "/mnt/My Disk".
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three more characters after the backslash; a shorter tail or a non-octal digit leaves
    // the backslash in the path as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        path += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

// Adding "/" to the prefix makes the match stop at a whole folder name: "/var" and "/var/lib" are
// system mounts, "/variety" is not. Paths below /run/media/ match "/run" but are let through,
// since desktops mount removable volumes there.
bool IsSystemMount(const std::string& path) {
  for (const char* prefix : {"/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/var", "/usr",
                             "/etc", "/tmp"}) {
    const std::string p = prefix;
    if (path == p || path.rfind(p + "/", 0) == 0) {
      return !(path.rfind("/run/media/", 0) == 0);
    }
  }
  return false;
}

// A network share's device field names a server rather than a /dev/ node, so shares are recognised
// by their file system type.
bool IsUserVolume(const std::string& device, const std::string& type) {
  if (device.rfind("/dev/", 0) == 0) return true;
  for (const char* network : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"})
    if (type == network) return true;
  return false;
}

}  // namespace

std::vector<TFolderRoot> FolderRoots() {
  // The root goes in first and unconditionally, so the list has at least one entry; SelectRootOf
  // relies on index 0 as its fallback.
  std::vector<TFolderRoot> roots = {{"/", "/"}};
  const std::string home = QDir::homePath().toStdString();
  if (home != "/") roots.push_back({"Home (" + home + ")", home});
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, where, type;
    if (!(fields >> device >> where >> type)) continue;
    const std::string path = DecodeMountPath(where);
    if (path == "/" || path == home || IsSystemMount(path) || !IsUserVolume(device, type)) continue;
    if (!QDir(QString::fromStdString(path)).exists()) continue;  // bind-mounted files
    bool known = false;
    // One folder can be the mount point of several mounts; it is offered once.
    for (const auto& root : roots) known = known || root.Path == path;
    if (!known) roots.push_back({path, path});
  }
  return roots;
}

TFolderPicker::TFolderPicker(QWidget* parent) : QWidget(parent) {
  Drive = new QComboBox(this);
  for (const auto& root : FolderRoots())
    Drive->addItem(QString::fromStdString(root.Caption), QString::fromStdString(root.Path));
  FPathLabel = new QLabel(this);
  FPathLabel->setTextFormat(Qt::PlainText);
  // Overrides the label's text-based minimum, so that a long path does not widen the picker.
  FPathLabel->setMinimumWidth(10);
  Folders = new QListWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(Drive);
  layout->addWidget(FPathLabel);
  layout->addWidget(Folders, 1);
  // Qt emits activated for the user's choice but not for setCurrentIndex, so SelectRootOf can move
  // the box without starting another change.
  connect(Drive, &QComboBox::activated, this,
          [this](int index) { SetDirectory(Drive->itemData(index).toString().toStdString()); });
  connect(Folders, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenFolder(*item); });
  Folders->installEventFilter(this);
}

bool TFolderPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Folders || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (QListWidgetItem* current = Folders->currentItem()) OpenFolder(*current);
  return true;
}

void TFolderPicker::OpenFolder(const QListWidgetItem& item) {
  // The target is worked out before SetDirectory, whose refill deletes the item. cleanPath
  // resolves "..": from "/data/in" it gives "/data".
  const QString target = QDir(QString::fromStdString(FDirectory)).filePath(item.text());
  SetDirectory(QDir::cleanPath(target).toStdString());
}

void TFolderPicker::SetDirectory(const std::string& path) {
  const QDir dir(QString::fromStdString(path));
  if (!dir.exists()) return;
  // FDirectory is set before FillFolders, which reads it, and the signal comes last so that
  // listeners see the new folder and its list.
  FDirectory = QDir::cleanPath(dir.absolutePath()).toStdString();
  FPathLabel->setText(QString::fromStdString(FDirectory));
  FPathLabel->setToolTip(QString::fromStdString(FDirectory));
  SelectRootOf(FDirectory);
  FillFolders();
  emit DirectoryChanged();
}

void TFolderPicker::FillFolders() {
  Folders->clear();
  const QDir dir(QString::fromStdString(FDirectory));
  if (FDirectory != "/") Folders->addItem("..");
  for (const QString& name :
       dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
    Folders->addItem(name);
}

// The box shows the longest root that holds path.
void TFolderPicker::SelectRootOf(const std::string& path) {
  int best = 0;
  size_t bestLength = 0;
  for (int i = 0; i < Drive->count(); ++i) {
    const std::string root = Drive->itemData(i).toString().toStdString();
    const bool holds = root == "/" || path == root || path.rfind(root + "/", 0) == 0;
    // With the roots "/" and "/mnt/disk", the path "/mnt/disk/a" matches both with lengths 1 and
    // 9, and the second is shown; "/mnt/disk2" matches "/" alone.
    if (holds && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  Drive->setCurrentIndex(best);
}

}  // namespace ferrox
