// TEntryClock: the time stamps of directory entries (now, in two-second steps, as UTC
// FILETIME). Turning the local time into UTC consults the time zone's rules, which the C
// library re-reads on every call; the stamp is therefore computed once per clock second.
#pragma once

#include <cstdint>

namespace ferrox {

// Not locked: one thread at a time, as the directory that owns it.
class TEntryClock {
public:
  int64_t Now();

private:
  int64_t FSecond = -1;  // the clock second FStamp was computed in; -1 before the first
  int64_t FStamp = 0;    // FileTimeNowInTwoSecondSteps of that second
};

}  // namespace ferrox
