// The kvd commands on a container as a whole: create, info and check. Each takes the
// parsed request and returns the exit code; failures are raised.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cli/kvd_command_line.h"

namespace ferrox {

struct TKvdGeometry {
  int32_t PagesPerExtent;
  int32_t PageSize;
};

// The page geometry of each --mode of kvd create, by mode name.
const std::map<std::string, TKvdGeometry>& KvdModes();

int KvdCreate(const TKvdRequest& request);
int KvdInfo(const TKvdRequest& request);
int KvdCheck(const TKvdRequest& request);
// kvd check --repair and kvd recover (kvd_repair_command.cpp).
int KvdRepair(const TKvdRequest& request);
int KvdRecover(const TKvdRequest& request);

}  // namespace ferrox
