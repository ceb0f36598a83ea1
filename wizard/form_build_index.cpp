// The index-building window's layout: fixed 242 x 76, label and gauge where the window
// was drawn, at the desktop's own font so that the name stays readable.
#include "wizard/form_build_index.h"

namespace ferrox {

TFormBuildIndex::TFormBuildIndex(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle("Building indexes...");
  setFixedSize(242, 76);
  lbTable = new QLabel(this);
  lbTable->setObjectName("lbTable");
  lbTable->setAlignment(Qt::AlignCenter);
  lbTable->setGeometry(46, 13, 163, 20);
  Gauge = new TTKTGauge(this);
  Gauge->setObjectName("Gauge");
  Gauge->setGeometry(46, 49, 162, 27);
  Gauge->SetColor1(Qt::white);
  Gauge->SetColor2(Qt::blue);
}

}  // namespace ferrox
