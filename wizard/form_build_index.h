// TFormBuildIndex: the small window the engine shows while it builds a table's indexes
// for a dataset without its own progress handler: the table's name over a gradient gauge.
#pragma once

#include <QDialog>
#include <QLabel>

#include "wizard/tkt_gauge.h"

namespace ferrox {

// Shown without being modal; owns its label and gauge. Main thread only.
class TFormBuildIndex : public QDialog {
  Q_OBJECT

public:
  explicit TFormBuildIndex(QWidget* parent = nullptr);

  QLabel* lbTable;      // the table being indexed
  TTKTGauge* Gauge;     // white to blue, percentage of indexes built
};

}  // namespace ferrox
