// The terminal progress line of kvd: "\r" redraws it in place, a final erase clears it.
#include "cli/kvd_progress.h"

#include <unistd.h>

#include <cstdio>

namespace ferrox {

TKvdProgress::TKvdProgress(std::string title)
    : TKvdProgress(std::move(title), isatty(STDERR_FILENO) == 1, TClock::now, stderr) {}

// FStart is set by calling FNow, so FNow must stay declared before it in the class: members are
// initialised in declaration order.
TKvdProgress::TKvdProgress(std::string title, bool terminal, std::function<TClock::time_point()> now,
                           std::FILE* out)
    : FTitle(std::move(title)), FTerminal(terminal), FNow(std::move(now)), FOut(out), FStart(FNow()),
      FLastDraw(FStart) {}

TKvdProgress::~TKvdProgress() {
  if (FDrawn) {
    std::fputs("\r\033[K", FOut);
    std::fflush(FOut);
  }
}

void TKvdProgress::Update(int64_t items, double done) {
  // The count is tested before the clock is read, which keeps most calls cheap; a caller whose
  // counts step past the multiples of 1024 never draws.
  if (!FTerminal || (items & 1023) != 0) return;
  const TClock::time_point now = FNow();
  if (now - FStart < std::chrono::seconds(1) || now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;
  constexpr int kWidth = 30;
  char bar[kWidth + 1] = {};
  if (done >= 0) {
    // Rounded down: 0.5 gives 15 marks, 0.99 gives 29.
    const int filled = int(done * kWidth);
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    std::fprintf(FOut, "\r%s [%s] %3d%% %lld", FTitle.c_str(), bar, int(done * 100),
                 static_cast<long long>(items));
  } else {
    std::fprintf(FOut, "\r%s %lld", FTitle.c_str(), static_cast<long long>(items));
  }
  // The line has no newline, so a buffered stream could hold it back without the flush.
  std::fflush(FOut);
  FDrawn = true;
}

}  // namespace ferrox
