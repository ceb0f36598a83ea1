// TLinkLabel: a label drawn as a link (blue, underlined, hand cursor) that reports a
// mouse-down; the main window opens its address with the desktop's default handler.
#pragma once

#include <QLabel>

namespace ferrox {

class TLinkLabel : public QLabel {
  Q_OBJECT

public:
  explicit TLinkLabel(const QString& caption, QWidget* parent = nullptr);

signals:
  void MouseDown();

protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace ferrox
