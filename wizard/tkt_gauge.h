// TTKTGauge: the gradient gauge of the index-building window. A bar stretched from a
// gradient bitmap over the done part, a background colour over the rest, a black frame
// and a caption such as "37/100" drawn over the whole control.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace ferrox {

// A plain widget; its parent owns it. Main thread only.
class TTKTGauge : public QWidget {
  Q_OBJECT

public:
  explicit TTKTGauge(QWidget* parent = nullptr);

  QColor Backcolor() const { return FBackcolor; }
  void SetBackcolor(const QColor& value);
  QColor Color1() const { return FColor1; }
  void SetColor1(const QColor& value);  // repaints the gradient
  QColor Color2() const { return FColor2; }
  void SetColor2(const QColor& value);  // repaints the gradient
  int Min() const { return FMin; }
  void SetMin(int value);  // only when it stays below Max; clamps Progress
  int Max() const { return FMax; }
  void SetMax(int value);  // only when it stays above Min; clamps Progress
  int Progress() const { return FProgress; }
  // A value equal to the current one or outside Min..Max does nothing; otherwise the
  // caption becomes "Progress/Max".
  void SetProgress(int value);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  bool Autocaption() const { return FAutocaption; }
  void SetAutocaption(bool value);  // switching it on refreshes the caption once
  // The gradient bitmap: width x (height - 5), 256 bands from Color1 to Color2.
  const QImage& Gradient() const { return FGradient; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void ApplyProgress(int value, bool force);
  void PaintGradient();

  QColor FBackcolor = Qt::white;
  QColor FColor1 = Qt::white;
  QColor FColor2 = Qt::yellow;
  int FMin = 1;
  int FMax = 100;
  int FProgress = 1;
  QString FCaption = "TKTGauge";
  bool FAutocaption = false;
  QImage FGradient;  // painted whenever a colour or the size changes
};

}  // namespace ferrox
