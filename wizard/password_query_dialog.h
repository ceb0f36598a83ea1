// TPasswordQueryDialog: the one-line password prompt of the user interface (a caption, a
// label, a masked edit, OK and Cancel), whose answer leaves it only as a TSecureString.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "platform/system/byte_buffer.h"

namespace ferrox {

// Lives for one question; owns its controls. Main thread only.
class TPasswordQueryDialog : public QDialog {
  Q_OBJECT

public:
  TPasswordQueryDialog(const std::string& caption, const std::string& label,
                       QWidget* parent = nullptr);

  // Shows the dialog modally: the password typed when closed with OK (the edit is emptied
  // then), or std::nullopt on Cancel or Escape.
  std::optional<TSecureString> Ask();

  QLabel* Label;
  QLineEdit* Edit;  // masked
  QPushButton* OkButton;
  QPushButton* CancelButton;
};

}  // namespace ferrox
