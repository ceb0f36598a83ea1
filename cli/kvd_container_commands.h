// The kvd commands on a container as a whole: create, info and check. Each takes the
// parsed request and returns the exit code; failures are raised.
#pragma once

#include "cli/kvd_command_line.h"

namespace ferrox {

int KvdCreate(const TKvdRequest& request);
int KvdInfo(const TKvdRequest& request);
int KvdCheck(const TKvdRequest& request);

}  // namespace ferrox
