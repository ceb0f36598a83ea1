// The text of a line edit moved into a TSecureString.
#include "wizard/secure_text.h"

#include <QByteArray>
#include <QString>

namespace ferrox {

TSecureString TakeSecureText(QLineEdit& edit) {
  QString text = edit.text();  // shares the edit's buffer
  // Emptying the edit drops its undo history too, which holds the typed characters;
  // afterwards our copy is the buffer's only owner, so writing into it does not detach.
  edit.setText(QString());
  QByteArray utf8 = text.toUtf8();  // a buffer of its own, so data() does not copy it
  TSecureString secret(std::string_view(utf8.constData(), size_t(utf8.size())));
  SecureZero(utf8.data(), size_t(utf8.size()));
  SecureZero(text.data(), size_t(text.size()) * sizeof(QChar));
  return secret;
}

}  // namespace ferrox
