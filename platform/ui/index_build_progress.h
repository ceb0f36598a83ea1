// The engine's default index-building progress: what a table shows while it builds its
// indexes for a dataset without an OnBuildIndexesProgress handler. It drives the
// index-building window of the installed user interface.
#pragma once

#include <string>

namespace ferrox {

// One window for the whole process, as the engine keeps one reference to it: a start
// while it is shown (a second dataset of the same table) only moves its gauge, and a
// finish while none is shown does nothing. Main thread only.
class TIndexBuildProgress {
public:
  // One report of a build: start at 0 per cent, after each index, finish at 100.
  // Pending events are processed first; the gauge shows the percentage rounded to
  // the nearest integer (ties to even).
  void Report(const std::string& tableName, double percentDone, bool start, bool finish);

  bool Shown() const { return FShown; }

private:
  bool FShown = false;  // the window is on screen
};

// The process-wide instance the engine reports to.
TIndexBuildProgress& IndexBuildProgress();

// A percentage as the progress gauges show it: 99.5 -> 100, 98.5 -> 98, clamped to 0..100.
int RoundPercent(double percentDone);

}  // namespace ferrox
