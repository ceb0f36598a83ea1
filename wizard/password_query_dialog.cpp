// The password prompt's layout and its modal question.
#include "wizard/password_query_dialog.h"

#include <QGridLayout>

#include "wizard/secure_text.h"

namespace ferrox {

// Builds a masked one-line prompt whose two buttons close it through accept and reject. Ask then
// runs it modally and turns the outcome into an optional password, so the caller needs only the
// constructor followed by Ask.
TPasswordQueryDialog::TPasswordQueryDialog(const std::string& caption, const std::string& label,
                                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromStdString(caption));
  Label = new QLabel(QString::fromStdString(label), this);
  Edit = new QLineEdit(this);
  Edit->setEchoMode(QLineEdit::Password);
  OkButton = new QPushButton("OK", this);
  // Enter pressed in the edit triggers the default button and so accepts.
  OkButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QGridLayout(this);
  layout->addWidget(Label, 0, 0, 1, 3);
  layout->addWidget(Edit, 1, 0, 1, 3);
  // The empty first column takes the spare width, which keeps both buttons at the right.
  layout->setColumnStretch(0, 1);
  layout->addWidget(OkButton, 2, 1);
  layout->addWidget(CancelButton, 2, 2);
  setMinimumWidth(300);
}

std::optional<TSecureString> TPasswordQueryDialog::Ask() {
  const bool accepted = exec() == QDialog::Accepted;
  TSecureString typed = TakeSecureText(*Edit);  // the edit is emptied on Cancel too
  // OK with nothing typed still returns a value, an empty password, which differs from Cancel's
  // std::nullopt.
  if (!accepted) return std::nullopt;
  return typed;
}

}  // namespace ferrox
