// The progress window, the index-building window with its gauge, the password dialog and
// the Qt forms of the message box and the input prompt, each driven through its widgets.
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/index_build_progress.h"
#include "wizard/form_progress.h"
#include "wizard/pass_dialog.h"
#include "wizard/password_query_dialog.h"
#include "wizard/percent_gauge.h"
#include "wizard/qt_user_interface.h"
#include "wizard/secure_text.h"
#include "wizard/tkt_gauge.h"

namespace ferrox {
namespace {

TEST(FormProgress, ShowsTablesAndRoundsPercentagesToEven) {
  TFormProgress progress;
  progress.Prepare("Importing tables from BDE ... ", 4);
  EXPECT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.windowTitle(), "Importing tables from BDE ... ");
  EXPECT_EQ(progress.Indicator->value(), 0);
  EXPECT_EQ(progress.Indicator2->maximum(), 4);
  EXPECT_EQ(progress.Label1->text(), " ");
  progress.SetTable("orders");
  EXPECT_EQ(progress.Label1->text(), "orders");
  const std::pair<double, int> cases[] = {{99.5, 100}, {98.5, 98}, {37.4, 37}, {0, 0}, {100, 100}};
  for (const auto& [percent, shown] : cases) {
    progress.TableProgress(percent);
    EXPECT_EQ(progress.Indicator->value(), shown) << percent;
  }
  progress.SetProcessed(3);
  EXPECT_EQ(progress.Indicator2->value(), 3);
  progress.hide();
}

// Half full, the figure straddles the bar's end: white where the blue bar lies under it,
// black over the white rest, so that it can be read at every percentage.
TEST(PercentGauge, TheFigureIsWhiteOverTheBarAndBlackBesideIt) {
  TPercentGauge gauge;
  gauge.resize(120, 24);
  gauge.setValue(50);
  const QImage image = gauge.grab().toImage();
  const int middle = 1 + (120 - 2) / 2;  // where the bar ends
  int whiteOnBar = 0, darkOnBar = 0, darkBeside = 0, blueBeside = 0;
  for (int y = 2; y < 22; ++y) {
    for (int x = 2; x < 118; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const bool onBar = x < middle - 1, beside = x > middle;
      if (onBar && pixel.red() > 200) ++whiteOnBar;
      if (onBar && pixel.blue() < 100) ++darkOnBar;
      if (beside && pixel.red() < 60) ++darkBeside;
      if (beside && pixel.blue() > 200 && pixel.red() < 60) ++blueBeside;
    }
  }
  EXPECT_EQ(gauge.text(), "50%");
  EXPECT_GT(whiteOnBar, 0);  // the "5" in white
  EXPECT_EQ(darkOnBar, 0);   // no black text on the blue bar
  EXPECT_GT(darkBeside, 0);  // the "%" in black
  EXPECT_EQ(blueBeside, 0);  // the bar stops at half
}

// Closing shows both gauges full while the window stays up for its half second; events
// keep being handled meanwhile.
TEST(FormProgress, ClosingShowsBothGaugesFullBeforeHiding) {
  TFormProgress progress;
  progress.Prepare("Exporting tables to BDE ... ", 0);
  EXPECT_EQ(progress.Indicator2->value(), 0);
  progress.TableProgress(12);
  bool seenDuringClose = false;
  QTimer::singleShot(50, [&] {
    seenDuringClose = true;
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.Indicator->value(), 100);
    EXPECT_EQ(progress.Indicator2->value(), 100);
    EXPECT_EQ(progress.Indicator2->maximum(), 100);
  });
  progress.Close();
  EXPECT_TRUE(seenDuringClose);
  EXPECT_FALSE(progress.isVisible());
}

TEST(FormProgress, CancelAndEscapeCloseTheWindowAndCallTheMainCancel) {
  TFormProgress progress;
  int cancels = 0;
  progress.OnCancel = [&] {
    EXPECT_FALSE(progress.isVisible());  // closed first
    ++cancels;
  };
  progress.Prepare("Importing tables from BDE ... ", 2);
  QTest::mouseClick(progress.CancelBtn, Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  progress.Prepare("Importing tables from BDE ... ", 2);
  QTest::keyClick(&progress, Qt::Key_Escape);
  EXPECT_EQ(cancels, 2);
  EXPECT_EQ(progress.CancelBtn->text(), "Cancel");
}

TEST(TKTGauge, ProgressMinAndMaxFollowTheirRules) {
  TTKTGauge gauge;
  EXPECT_EQ(gauge.size(), QSize(200, 40));
  EXPECT_EQ(gauge.Caption(), "TKTGauge");
  gauge.SetProgress(0);  // below Min 1: ignored, caption kept
  EXPECT_EQ(gauge.Progress(), 1);
  EXPECT_EQ(gauge.Caption(), "TKTGauge");
  gauge.SetProgress(37);
  EXPECT_EQ(gauge.Caption(), "37/100");
  gauge.SetProgress(101);  // above Max: ignored
  EXPECT_EQ(gauge.Progress(), 37);
  gauge.SetMax(1);  // not above Min: refused
  EXPECT_EQ(gauge.Max(), 100);
  gauge.SetMax(20);  // clamps the progress, the caption stays without Autocaption
  EXPECT_EQ(gauge.Progress(), 20);
  EXPECT_EQ(gauge.Caption(), "37/100");
  gauge.SetAutocaption(true);
  EXPECT_EQ(gauge.Caption(), "20/20");
  gauge.SetMax(50);
  EXPECT_EQ(gauge.Caption(), "20/50");
  gauge.SetMin(60);  // not below Max: refused
  EXPECT_EQ(gauge.Min(), 1);
  gauge.SetMin(30);
  EXPECT_EQ(gauge.Progress(), 30);
}

// The gradient's bands laid out by hand: band k of a 256-row bitmap is row k, coloured
// Color1 + k * (Color2 - Color1) / 255 per part.
TEST(TKTGauge, GradientBandsAndPaintedAreas) {
  TTKTGauge gauge;
  gauge.resize(103, 261);  // bitmap 103 x 256: one row a band
  gauge.SetColor1(QColor(0, 0, 0));
  gauge.SetColor2(QColor(255, 100, 10));
  const QImage& gradient = gauge.Gradient();
  ASSERT_EQ(gradient.size(), QSize(103, 256));
  const std::pair<int, QColor> bands[] = {
      {0, QColor(0, 0, 0)}, {1, QColor(1, 0, 0)}, {128, QColor(128, 50, 5)}, {255, QColor(255, 100, 10)}};
  for (const auto& [row, colour] : bands) EXPECT_EQ(gradient.pixelColor(50, row), colour) << row;

  gauge.SetColor1(Qt::blue);
  gauge.SetColor2(Qt::blue);
  gauge.SetBackcolor(Qt::green);
  gauge.SetCaption("");
  gauge.SetProgress(51);  // (51 - 1) / 99 -> 51 %; done width (103 - 3) * 51 / 100 = 51
  QImage painted = gauge.grab().toImage();
  EXPECT_EQ(painted.pixelColor(0, 100), QColor(Qt::black));   // frame
  EXPECT_EQ(painted.pixelColor(1, 100), QColor(Qt::black));
  EXPECT_EQ(painted.pixelColor(2, 100), QColor(Qt::blue));    // bar from x = 2 ...
  EXPECT_EQ(painted.pixelColor(51, 100), QColor(Qt::blue));   // ... to w = 51
  EXPECT_EQ(painted.pixelColor(53, 100), QColor(Qt::green));  // background from w + 2
  EXPECT_EQ(painted.pixelColor(100, 100), QColor(Qt::green));
  EXPECT_EQ(painted.pixelColor(101, 100), QColor(Qt::black));

  gauge.SetProgress(100);  // nothing left for the background
  painted = gauge.grab().toImage();
  for (int x = 2; x < 100; ++x) ASSERT_EQ(painted.pixelColor(x, 100), QColor(Qt::blue)) << x;
}

// The engine's default index-building progress, through the Qt user interface: the
// window appears with the table's name, its gauge first reads "TKTGauge", then 37/100,
// and the finish closes it.
TEST(QtUserInterface, ShowsAndClosesTheIndexBuildingWindow) {
  auto ui = std::make_shared<TQtUserInterface>();
  SetUserInterface(ui);
  IndexBuildProgress().Report("orders", 0, true, false);
  TFormBuildIndex* window = ui->BuildIndexWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Building indexes...");
  EXPECT_EQ(window->lbTable->text(), "orders");
  EXPECT_EQ(window->Gauge->Caption(), "TKTGauge");
  IndexBuildProgress().Report("orders", 37.2, false, false);
  EXPECT_EQ(window->Gauge->Caption(), "37/100");
  IndexBuildProgress().Report("orders", 100, false, true);
  EXPECT_EQ(ui->BuildIndexWindow(), nullptr);
  SetUserInterface(nullptr);
}

// Runs act on the modal window that opens next.
template <typename TWindow>
void WhenModal(const std::function<void(TWindow&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    act(*window);
  });
}

TEST(QtUserInterface, MessageBoxesShowTheirTextAndAnswerTheButtonPressed) {
  TQtUserInterface ui;
  WhenModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.text(), "first\nsecond\nthird");
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    EXPECT_EQ(box.windowTitle(), "Confirm");
    QAbstractButton* all = box.button(QMessageBox::YesToAll);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), "&All");
    QTest::mouseClick(all, Qt::LeftButton);
  });
  EXPECT_EQ(ui.MessageBox("first\rsecond\r\nthird", "", TMessageIcon::Question, mbYes | mbNo | mbAll),
            mbAll);
  WhenModal<QMessageBox>([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  EXPECT_EQ(ui.MessageBox("Exit?", "Confirm", TMessageIcon::Question, mbYes | mbNo), mbNo);
  WhenModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), "Error");
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
  EXPECT_EQ(ui.MessageBox("Invalid file selected.", "Error", TMessageIcon::Error, mbOK), mbOK);
}

TEST(QtUserInterface, TheInputPromptGivesWhatIsTypedAndCancelNothing) {
  TQtUserInterface ui;
  WhenModal<QInputDialog>([](QInputDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Name");
    EXPECT_EQ(dialog.labelText(), "Name: ");
    EXPECT_EQ(dialog.textEchoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.textValue(), "start");
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_End);  // the initial text is selected at first
    QTest::keyClicks(edit, "ed");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(ui.InputQuery("Name", "Name: ", "start"), std::optional<std::string>("started"));
  WhenModal<QInputDialog>([](QInputDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(ui.InputQuery("Name", "Name: ", "start"), std::nullopt);
}

// The password prompt: our own dialog, masked, its answer a TSecureString; Escape cancels.
TEST(QtUserInterface, ThePasswordPromptGivesASecureStringAndCancelNothing) {
  TQtUserInterface ui;
  WhenModal<TPasswordQueryDialog>([](TPasswordQueryDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Table \"orders\" authentification");
    EXPECT_EQ(dialog.Label->text(), "Enter password: ");
    EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog.Edit, "s3cr");
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00e9"));
    QApplication::sendEvent(dialog.Edit, &accented);  // QTest types ASCII only
    QTest::keyClicks(dialog.Edit, "t");
    QTest::keyClick(dialog.Edit, Qt::Key_Return);
  });
  const std::optional<TSecureString> typed =
      ui.PasswordQuery("Table \"orders\" authentification", "Enter password: ");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->View(), "s3cr\xC3\xA9t");  // UTF-8
  WhenModal<TPasswordQueryDialog>([](TPasswordQueryDialog& dialog) {
    QTest::keyClicks(dialog.Edit, "abc");
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(ui.PasswordQuery("Table \"orders\" authentification", "Enter password: "),
            std::nullopt);
}

// Taking the text leaves the edit empty with nothing to undo: an undo step would give the
// typed characters back.
TEST(SecureText, TakingTheTextEmptiesTheEditAndItsUndoHistory) {
  QLineEdit edit;
  edit.setEchoMode(QLineEdit::Password);
  edit.show();
  QTest::keyClicks(&edit, "s3cret");
  ASSERT_TRUE(edit.isUndoAvailable());
  const TSecureString taken = TakeSecureText(edit);
  EXPECT_EQ(taken.View(), "s3cret");
  EXPECT_TRUE(edit.text().isEmpty());
  EXPECT_FALSE(edit.isUndoAvailable());
  edit.undo();
  EXPECT_TRUE(edit.text().isEmpty());
}

TEST(PassDialog, OkGivesThePasswordAndCancelNothing) {
  WhenModal<TPassDialog>([](TPassDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Table authentication");
    EXPECT_EQ(dialog.lbName->text(), "orders");
    EXPECT_EQ(dialog.Pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.Pass->maxLength(), 255);
    QTest::keyClicks(dialog.Pass, "abc");
    QTest::mouseClick(dialog.cbOk, Qt::LeftButton);
  });
  const std::optional<TSecureString> typed = TPassDialog::AskTablePassword("orders");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->View(), "abc");
  WhenModal<TPassDialog>([](TPassDialog& dialog) {
    QTest::keyClicks(dialog.Pass, "abc");
    QTest::mouseClick(dialog.cbCancel, Qt::LeftButton);
  });
  EXPECT_EQ(TPassDialog::AskTablePassword("orders"), std::nullopt);
}

}  // namespace
}  // namespace ferrox
