// The progress bar of long kvd commands: drawn on standard error once a command has run
// for a second, and only when standard error is a terminal (scripts and logs never see it).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ferrox {

// Not thread-safe; one per command. Erases its line when destroyed.
class TKvdProgress {
public:
  using TClock = std::chrono::steady_clock;

  explicit TKvdProgress(std::string title);
  // For tests: whether out counts as a terminal, and the clock, are given; out must
  // outlive the object.
  TKvdProgress(std::string title, bool terminal, std::function<TClock::time_point()> now, std::FILE* out);
  ~TKvdProgress();
  TKvdProgress(const TKvdProgress&) = delete;
  TKvdProgress& operator=(const TKvdProgress&) = delete;

  // Reports items done, and the share done (0 to 1) when it is known, else a negative one.
  // Cheap when called for every item: the terminal is written at most ten times a second.
  void Update(int64_t items, double done);

private:
  std::string FTitle;
  bool FTerminal;                 // the output is a terminal
  std::function<TClock::time_point()> FNow;
  std::FILE* FOut;
  bool FDrawn = false;            // a line is on the terminal
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
};

}  // namespace ferrox
