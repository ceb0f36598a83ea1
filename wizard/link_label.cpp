// The link label's look and its mouse-down.
#include "wizard/link_label.h"

namespace ferrox {

TLinkLabel::TLinkLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setTextFormat(Qt::PlainText);
  setStyleSheet("color: blue; text-decoration: underline;");
  setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  emit MouseDown();
}

}  // namespace ferrox
