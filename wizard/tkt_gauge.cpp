// The gauge's property rules, its gradient bitmap and its painting.
#include "wizard/tkt_gauge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ferrox {

// Draws a progress bar from a cached gradient image. Changing a colour or the size rebuilds the
// image, while the other setters change their field and request a repaint; paintEvent then
// stretches the image over the done part. SetMin and SetMax keep FMin below FMax, which the
// division in paintEvent relies on.
TTKTGauge::TTKTGauge(QWidget* parent) : QWidget(parent) {
  resize(200, 40);
  PaintGradient();
}

void TTKTGauge::SetBackcolor(const QColor& value) {
  FBackcolor = value;
  update();
}

void TTKTGauge::SetColor1(const QColor& value) {
  FColor1 = value;
  PaintGradient();
}

void TTKTGauge::SetColor2(const QColor& value) {
  FColor2 = value;
  PaintGradient();
}

void TTKTGauge::SetMin(int value) {
  if (value >= FMax) return;
  FMin = value;
  FProgress = std::clamp(FProgress, FMin, FMax);
  update();
}

void TTKTGauge::SetMax(int value) {
  if (value <= FMin) return;
  FMax = value;
  FProgress = std::clamp(FProgress, FMin, FMax);
  // Forced because the progress itself is often unchanged while the caption's maximum is not: at
  // 37, going from 100 to 50 gives "37/50".
  if (FAutocaption) ApplyProgress(FProgress, true);
  update();
}

void TTKTGauge::SetProgress(int value) { ApplyProgress(value, false); }

void TTKTGauge::SetCaption(const QString& value) {
  FCaption = value;
  update();
}

void TTKTGauge::SetAutocaption(bool value) {
  FAutocaption = value;
  if (value) ApplyProgress(FProgress, true);
}

void TTKTGauge::ApplyProgress(int value, bool force) {
  if (!force && (value == FProgress || value > FMax || value < FMin)) return;
  FProgress = value;
  // Written whether or not FAutocaption is set; that flag only adds the forced refreshes.
  FCaption = QString::number(value) + "/" + QString::number(FMax);
  update();
}

// Band k covers rows k*H/256 to (k+1)*H/256 and takes the colour k/255 of the way.
void TTKTGauge::PaintGradient() {
  // At least one pixel each way, since a QImage without area is null and cannot be painted on.
  const int width = std::max(1, this->width());
  const int height = std::max(1, this->height() - 5);
  FGradient = QImage(width, height, QImage::Format_RGB32);
  QPainter painter(&FGradient);
  for (int k = 0; k < 256; ++k) {
    // Multiplying before dividing makes k = 255 land exactly on the end colour; from 255 to 0, k =
    // 51 gives 204.
    const auto part = [k](int from, int to) { return from + k * (to - from) / 255; };
    const QColor colour(part(FColor1.red(), FColor2.red()), part(FColor1.green(), FColor2.green()),
                        part(FColor1.blue(), FColor2.blue()));
    const int top = k * height / 256;
    const int bottom = (k + 1) * height / 256;
    // With fewer than 256 rows some bands are empty: at height 35, bands 0 to 6 cover nothing and
    // band 7 fills row 0.
    if (bottom > top) painter.fillRect(0, top, width, bottom - top, colour);
  }
  update();
}

void TTKTGauge::resizeEvent(QResizeEvent*) { PaintGradient(); }

void TTKTGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w0 = width();
  const int h0 = height();
  painter.fillRect(0, 0, w0, h0, Qt::black);  // the 2-pixel frame (and the seam column)
  const int percent =
      int(std::nearbyint(double(FProgress - FMin) / double(FMax - FMin) * 100.0));
  // For range 1 to 100, progress 37 and width 200, percent is 36 and done is 70: gradient in
  // columns 2 to 70, black seam at 71, background from 72 to 197.
  const int done = (w0 - 3) * percent / 100;
  // Rectangles run from (left, top) to (right, bottom) with the far edges left out.
  if (done > 0) painter.drawImage(QRect(2, 2, done - 1, h0 - 4), FGradient);
  // At 100 percent the width here would be -1, and the gradient already reaches the frame.
  if (percent < 100) painter.fillRect(done + 2, 2, w0 - 2 - (done + 2), h0 - 4, FBackcolor);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}

}  // namespace ferrox
