// TKorvSessionManager: the per-session object made current whenever its session is
// locked. One exists per active session; the default session's is process-wide.
#pragma once

#include "platform/system/string_list.h"

namespace ferrox {

class TKorvSessionManager {
public:
  TStringList& Strings() { return FStrings; }

private:
  TStringList FStrings;  // kept for the engine's helpers; nothing in this system reads it
};

}  // namespace ferrox
