// TPassDialog: the "Table authentication" dialog, asking for one table's password with
// the typed characters masked.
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
class TPassDialog : public QDialog {
  Q_OBJECT

public:
  explicit TPassDialog(QWidget* parent = nullptr);

  // Shows the dialog modally for tableName; the password typed when closed with OK, or
  // std::nullopt on Cancel (the table then stays unopened). The edit is emptied either way.
  static std::optional<TSecureString> AskTablePassword(const std::string& tableName,
                                                     QWidget* parent = nullptr);

  QLabel* lbName;       // the table's name
  QLineEdit* Pass;      // masked, at most 255 characters
  QPushButton* cbOk;
  QPushButton* cbCancel;
};

}  // namespace ferrox
