// The default index-building progress: the window's calls in order for one build and for
// two datasets of one table, and the rounding of the gauge.
#include "platform/ui/index_build_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/ui/scripted_user_interface.h"

namespace ferrox {
namespace {

using TCallKind = TScriptedUserInterface::TCallKind;

// Checks which window calls a sequence of progress reports leads to, and how percentages are
// rounded. The fixture installs a scripted user interface for the whole process, the tests send
// reports, and Trace turns the recorded calls into one string, so their order is compared too.
class IndexBuildProgressTest : public ::testing::Test {
protected:
  // The interface installed before is kept for TearDown; otherwise later tests would go on using
  // this fixture's recorder.
  void SetUp() override { FPrevious = SetUserInterface(FUi); }
  void TearDown() override { SetUserInterface(FPrevious); }

  // The calls as text: "P" pending events, "B:name", "S:percent", "E".
  std::string Trace() const {
    std::string trace;
    for (const TScriptedUserInterface::TCall& call : FUi->Calls()) {
      switch (call.Kind) {
        case TCallKind::ProcessPendingEvents: trace += "P "; break;
        case TCallKind::BeginIndexProgress: trace += "B:" + call.Caption + " "; break;
        case TCallKind::StepIndexProgress: trace += "S:" + std::to_string(call.Percent) + " "; break;
        case TCallKind::EndIndexProgress: trace += "E "; break;
        // An unexpected kind of call shows up as "?" and fails the comparison instead of
        // vanishing.
        default: trace += "? "; break;
      }
    }
    return trace;
  }

  std::shared_ptr<TScriptedUserInterface> FUi = std::make_shared<TScriptedUserInterface>();
  std::shared_ptr<TUserInterface> FPrevious;
};

TEST_F(IndexBuildProgressTest, OneBuildOpensMovesAndClosesTheWindow) {
  // A local object starts with no window shown, unlike the process-wide instance, which keeps its
  // state between tests.
  TIndexBuildProgress progress;
  progress.Report("Orders", 0, true, false);
  EXPECT_TRUE(progress.Shown());
  progress.Report("Orders", 100.0 / 3, false, false);
  progress.Report("Orders", 200.0 / 3, false, false);
  progress.Report("Orders", 100, false, false);
  progress.Report("Orders", 100, false, true);
  EXPECT_FALSE(progress.Shown());
  EXPECT_EQ(Trace(), "P B:Orders S:0 P S:33 P S:67 P S:100 P S:100 E ");
}

TEST_F(IndexBuildProgressTest, TwoDatasetsOfOneTableShareOneWindow) {
  TIndexBuildProgress progress;
  progress.Report("Orders", 0, true, false);
  // The window is already shown, so this start adds only "P S:0" and no second "B".
  progress.Report("Orders", 0, true, false);
  progress.Report("Orders", 100, false, true);
  // The first finish closed the window, so this one processes pending events and returns, leaving
  // a lone "P".
  progress.Report("Orders", 100, false, true);
  EXPECT_EQ(Trace(), "P B:Orders S:0 P S:0 P S:100 E P ");
}

TEST(RoundPercentTest, RoundsToNearestWithTiesToEven) {
  EXPECT_EQ(RoundPercent(99.5), 100);
  EXPECT_EQ(RoundPercent(98.5), 98);
  EXPECT_EQ(RoundPercent(37.4), 37);
  EXPECT_EQ(RoundPercent(-3), 0);
  EXPECT_EQ(RoundPercent(250), 100);
  // NaN fails the "greater than 0" test and so gives 0.
  EXPECT_EQ(RoundPercent(std::nan("")), 0);
}

}  // namespace
}  // namespace ferrox
