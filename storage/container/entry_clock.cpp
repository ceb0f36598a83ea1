// The entry clock: a stamp is kept only when the clock second did not change while it was
// computed, so a kept stamp is always the one a fresh computation would give.
#include "storage/container/entry_clock.h"

#include <time.h>

#include "platform/system/date_time.h"

namespace ferrox {
namespace {

// The clock that the local time of the stamp is read from, to the second.
int64_t ClockSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec);
}

}  // namespace

int64_t TEntryClock::Now() {
  const int64_t before = ClockSecond();
  if (before == FSecond) return FStamp;
  const int64_t stamp = FileTimeNowInTwoSecondSteps();
  if (ClockSecond() == before) {
    FSecond = before;
    FStamp = stamp;
  }
  return stamp;
}

}  // namespace ferrox
