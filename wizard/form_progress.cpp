// The progress window's layout and its handlers.
#include "wizard/form_progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/index_build_progress.h"

namespace ferrox {

// Lays out the progress window and moves its two gauges while a transfer runs on the same thread.
// Prepare resets and shows the window, SetTable, TableProgress and SetProcessed update it, and
// Close fills both gauges and hides it. Cancel and Escape share one handler, which closes the
// window before it calls OnCancel.
TFormProgress::TFormProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setFixedSize(303, 161);
  Label1 = new QLabel(" ", this);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFixedWidth(253);
  Indicator = new TPercentGauge(this);
  auto* label2 = new QLabel("Overall progress", this);
  label2->setAlignment(Qt::AlignCenter);
  Indicator2 = new TPercentGauge(this);
  CancelBtn = new QPushButton("Cancel", this);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1, 0, Qt::AlignHCenter);
  layout->addWidget(Indicator);
  layout->addWidget(label2);
  layout->addWidget(Indicator2);
  layout->addWidget(CancelBtn, 0, Qt::AlignHCenter);
}

void TFormProgress::Prepare(const std::string& caption, int tableCount) {
  Indicator->setValue(0);
  // A range of 0..0 would make Qt's bar a busy indicator; with no tables it stays at 0 %.
  Indicator2->setRange(0, std::max(tableCount, 1));
  // Close leaves this gauge at 100 of 100, so both its range and its value are set again for each
  // run.
  Indicator2->setValue(0);
  setWindowTitle(QString::fromStdString(caption));
  // Centres the window: with a 1920 x 1080 area at 0,0 the centres are (959, 539) and (151, 80),
  // so it moves to (808, 459).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
}

void TFormProgress::SetTable(const std::string& tableName) {
  Label1->setText(QString::fromStdString(tableName));
}

void TFormProgress::TableProgress(double percentDone) {
  Indicator->setValue(RoundPercent(percentDone));
  // The copy occupies the main thread, so a click on Cancel is handled inside this call.
  QCoreApplication::processEvents();
}

void TFormProgress::SetProcessed(int tableCount) { Indicator2->setValue(tableCount); }

void TFormProgress::Close() {
  // A range of 0..100 lets the gauge be filled without knowing the table count.
  Indicator2->setRange(0, 100);
  Indicator2->setValue(100);
  Indicator->setValue(100);
  // The window stays live for the half second: events keep being handled meanwhile.
  QEventLoop wait;
  QTimer::singleShot(500, &wait, &QEventLoop::quit);
  wait.exec();
  hide();
}

void TFormProgress::reject() { CancelBtnClick(); }

void TFormProgress::CancelBtnClick() {
  // The window is hidden before OnCancel runs, so a question asked there does not appear beneath
  // it.
  Close();
  if (OnCancel) OnCancel();
}

}  // namespace ferrox
