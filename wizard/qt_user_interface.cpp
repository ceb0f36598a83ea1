// The Qt forms of the interactive services.
#include "wizard/qt_user_interface.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "wizard/password_query_dialog.h"

namespace ferrox {
namespace {

// Translates the program's own message icons and button flags into Qt's, runs the modal prompts,
// and keeps the index-building window between Begin and End. The button table serves both
// directions: flags to Qt buttons when a box is built, and the pressed Qt button back to a flag
// for the answer. Prompts are created on the stack for one question, while the index window lives
// in FBuildIndex across calls.
QString DisplayText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // The pair must go first: replacing lone CRs first would turn each CR LF into two line breaks.
  // "a\rb\r\nc" thus becomes three lines.
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

QMessageBox::Icon QtIcon(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Information: return QMessageBox::Information;
    case TMessageIcon::Warning: return QMessageBox::Warning;
    case TMessageIcon::Error: return QMessageBox::Critical;
    case TMessageIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QString DefaultCaption(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Information: return "Information";
    case TMessageIcon::Warning: return "Warning";
    case TMessageIcon::Error: return "Error";
    case TMessageIcon::Question: return "Confirm";
  }
  return "Ferrox";
}

// Our buttons and Qt's, in the order the box shows them.
constexpr std::pair<TMessageButton, QMessageBox::StandardButton> kButtons[] = {
    {mbYes, QMessageBox::Yes}, {mbNo, QMessageBox::No}, {mbAll, QMessageBox::YesToAll},
    {mbOK, QMessageBox::Ok}, {mbCancel, QMessageBox::Cancel}};

// Expects a single flag; a combination such as mbYes | mbNo matches no entry and gives NoButton.
QMessageBox::StandardButton QtButton(TMessageButton button) {
  for (const auto& [ours, qt] : kButtons)
    if (ours == button) return qt;
  return QMessageBox::NoButton;
}

}  // namespace

TMessageButton TQtUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                            TMessageIcon icon, TMessageButtons buttons) {
  // An empty set would leave the box without a button to answer with.
  if (buttons == 0) buttons = mbOK;
  QMessageBox box(QtIcon(icon),
                  caption.empty() ? DefaultCaption(icon) : QString::fromStdString(caption),
                  DisplayText(text), QMessageBox::NoButton, QApplication::activeWindow());
  for (const auto& [ours, qt] : kButtons) {
    if (!(buttons & ours)) continue;
    QPushButton* button = box.addButton(qt);
    // Qt's own wording for YesToAll is replaced; the button keeps its identity, so the lookup
    // after exec still finds mbAll.
    if (ours == mbAll) button->setText("&All");
  }
  // Escape (or closing the box) answers Cancel, else No, else OK: never a Yes.
  const TMessageButton escape = (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK;
  box.setEscapeButton(QtButton(escape));
  box.exec();
  // Mapped back through the table, and accepted only if the caller offered that button. With mbYes
  // | mbNo, pressing No yields QMessageBox::No and so mbNo; a box closed without a matching button
  // falls through to the escape answer.
  const auto pressed = box.standardButton(box.clickedButton());
  for (const auto& [ours, qt] : kButtons)
    if (qt == pressed && (buttons & ours)) return ours;
  return escape;
}

std::optional<std::string> TQtUserInterface::InputQuery(const std::string& caption,
                                                        const std::string& label,
                                                        const std::string& initial) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(label));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(QString::fromStdString(initial));
  // An accepted empty line comes back as an empty string, so callers can tell it from a cancelled
  // prompt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

std::optional<TSecureString> TQtUserInterface::PasswordQuery(const std::string& caption,
                                                             const std::string& label) {
  TPasswordQueryDialog dialog(caption, label, QApplication::activeWindow());
  return dialog.Ask();
}

// Handlers of waiting events run inside this call, so a caller in the middle of long work can be
// re-entered from the user interface.
void TQtUserInterface::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TQtUserInterface::BeginIndexProgress(const std::string& caption) {
  // No parent: the window is ours alone, so closing another window never deletes it.
  FBuildIndex = std::make_unique<TFormBuildIndex>();
  FBuildIndex->lbTable->setText(QString::fromStdString(caption));
  FBuildIndex->show();
}

// A step outside Begin and End is ignored. The gauge starts at a minimum of 1, so a step of 0
// leaves its caption as it was, while 37 shows "37/100".
void TQtUserInterface::StepIndexProgress(int percent) {
  if (FBuildIndex) FBuildIndex->Gauge->SetProgress(percent);
}

// Destroys the window, after which BuildIndexWindow returns null; calling it with no window open
// does nothing.
void TQtUserInterface::EndIndexProgress() { FBuildIndex.reset(); }

}  // namespace ferrox
