// TPercentGauge: the progress windows' bar gauge, white with a blue bar and the percentage
// centred over it, drawn white where the bar lies under it and black elsewhere, so that
// the figure stays readable as the bar passes beneath it.
#pragma once

#include <QProgressBar>

namespace ferrox {

// A QProgressBar that paints itself; value, range and text are QProgressBar's. Main thread only.
class TPercentGauge : public QProgressBar {
  Q_OBJECT

public:
  explicit TPercentGauge(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ferrox
