// The transfer commands of ferrox-cli: import (a foreign database into a KVD database
// file) and export (back). Each answers the exit code and raises when it cannot start.
#pragma once

#include "cli/ferrox_cli_command_line.h"

namespace ferrox {

int CliImport(const TFerroxCliRequest& request);
int CliExport(const TFerroxCliRequest& request);

}  // namespace ferrox
