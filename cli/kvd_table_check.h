// The table part of kvd check: each table of a sound container opened through its
// dataset, every record and value read back, and every stored index array checked.
#pragma once

#include <string>
#include <vector>

#include "cli/kvd_command_line.h"

namespace ferrox {

struct TKvdTableCheck {
  std::vector<std::string> Problems;  // each names the table, the file and, where known, the record
  std::vector<std::string> Skipped;   // encrypted tables checked only with their password
};

TKvdTableCheck CheckKvdTables(const TKvdRequest& request);

}  // namespace ferrox
