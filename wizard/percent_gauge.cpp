// The gauge's painting: frame, bar, and the text in two colours split at the bar's end.
#include "wizard/percent_gauge.h"

#include <QPainter>

namespace ferrox {

TPercentGauge::TPercentGauge(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void TPercentGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  painter.fillRect(rect(), Qt::gray);  // the frame
  painter.fillRect(inside, Qt::white);
  const int span = maximum() - minimum();
  const int filled = span > 0 ? int(qint64(inside.width()) * (value() - minimum()) / span) : 0;
  const QRect bar(inside.left(), inside.top(), filled, inside.height());
  painter.fillRect(bar, Qt::blue);
  if (!isTextVisible()) return;
  const QString shown = text();
  painter.setClipRect(inside);
  painter.setPen(Qt::black);
  painter.drawText(inside, Qt::AlignCenter, shown);
  painter.setClipRect(bar);
  painter.setPen(Qt::white);
  painter.drawText(inside, Qt::AlignCenter, shown);
}

}  // namespace ferrox
