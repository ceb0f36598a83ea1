// The default index-building progress over the installed user interface.
#include "platform/ui/index_build_progress.h"

#include <cmath>

#include "platform/ui/user_interface.h"

namespace ferrox {

void TIndexBuildProgress::Report(const std::string& tableName, double percentDone, bool start,
                                 bool finish) {
  TUserInterface& ui = UserInterface();
  ui.ProcessPendingEvents();
  if (start && !FShown) {
    ui.BeginIndexProgress(tableName);
    FShown = true;
  }
  if (!FShown) return;
  ui.StepIndexProgress(RoundPercent(percentDone));
  if (finish) {
    FShown = false;
    ui.EndIndexProgress();
  }
}

TIndexBuildProgress& IndexBuildProgress() {
  static TIndexBuildProgress progress;
  return progress;
}

int RoundPercent(double percentDone) {
  if (!(percentDone > 0)) return 0;  // also a percentage that is not a number
  if (percentDone >= 100) return 100;
  return static_cast<int>(std::nearbyint(percentDone));
}

}  // namespace ferrox
