// TFormProgress: the transfer's progress window, with a gauge for the current table, a
// gauge for the tables processed, the table's name and a Cancel button that asks the
// main window to stop after the table in progress.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

#include <string>

#include "wizard/percent_gauge.h"

namespace ferrox {

// Made once with the main window and only shown and hidden. OnCancel is the main window's
// Cancel; it must stay callable while the window lives. Main thread only.
class TFormProgress : public QDialog {
  Q_OBJECT

public:
  explicit TFormProgress(QWidget* parent = nullptr);

  std::function<void()> OnCancel;  // the main window's Cancel button

  // Both gauges to 0, the overall maximum to tableCount, the caption; shown, not modal.
  void Prepare(const std::string& caption, int tableCount);
  void SetTable(const std::string& tableName);
  // The upper gauge shows percentDone rounded to the nearest (ties to even); pending
  // events are processed, which is where Cancel is serviced while records are copied.
  void TableProgress(double percentDone);
  void SetProcessed(int tableCount);
  void Close();  // FormClose: both gauges full for 500 ms, then hidden

  QLabel* Label1;           // the current table's name
  QProgressBar* Indicator;  // inside the current table, 0..100
  QProgressBar* Indicator2; // tables processed
  QPushButton* CancelBtn;

protected:
  void reject() override;  // Escape is the Cancel button

private:
  void CancelBtnClick();
};

}  // namespace ferrox
