// The table part of kvd check: each table's files read and checked by kvd itself (headers,
// record count against the file's size, encrypted records, BLOB runs), then, when those are
// sound, the table opened through its dataset for every BLOB value and every stored index
// array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/kvd_command_line.h"

namespace ferrox {

struct TKvdTableCheck {
  std::vector<std::string> Problems;   // lines shown: each names the table, the file and, where known, the record
  int64_t ProblemCount = 0;            // problems found, those not shown included
  std::vector<std::string> Skipped;    // encrypted tables not checked, and why
  std::vector<std::string> WrongPassword;  // tables the table password does not open
};

TKvdTableCheck CheckKvdTables(const TKvdRequest& request);

}  // namespace ferrox
