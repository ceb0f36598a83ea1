// The password dialog's layout and its modal question.
#include "wizard/pass_dialog.h"

#include <QGridLayout>

#include "wizard/secure_text.h"

namespace ferrox {

// Lays out a small fixed-size dialog whose buttons end the modal loop through accept and reject.
// AskTablePassword builds one on the stack for each question, runs it, and moves the typed text
// out before the dialog is destroyed.
TPassDialog::TPassDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Table authentication");
  setFixedSize(216, 118);
  lbName = new QLabel(this);
  lbName->setAlignment(Qt::AlignCenter);
  auto* label1 = new QLabel("Password:", this);
  Pass = new QLineEdit(this);
  Pass->setEchoMode(QLineEdit::Password);
  // The limit counts UTF-16 units, not bytes: 255 letters such as é become 510 bytes in the UTF-8
  // password.
  Pass->setMaxLength(255);
  cbOk = new QPushButton("OK", this);
  cbOk->setDefault(true);
  cbCancel = new QPushButton("Cancel", this);
  connect(cbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QGridLayout(this);
  layout->addWidget(lbName, 0, 0, 1, 2);
  layout->addWidget(label1, 1, 0, 1, 2);
  layout->addWidget(Pass, 2, 0, 1, 2);
  layout->addWidget(cbOk, 3, 0);
  layout->addWidget(cbCancel, 3, 1);
}

std::optional<TSecureString> TPassDialog::AskTablePassword(const std::string& tableName,
                                                           QWidget* parent) {
  TPassDialog dialog(parent);
  dialog.Pass->clear();
  dialog.lbName->setText(QString::fromStdString(tableName));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Taken before the result is looked at, so that a cancelled password is also cleared from the
  // edit.
  TSecureString password = TakeSecureText(*dialog.Pass);
  if (!accepted) return std::nullopt;
  return password;
}

}  // namespace ferrox
