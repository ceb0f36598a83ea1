// The commands of ferrox-cli that look into foreign databases through the foreign
// interface: aliases, tables, schema and dump. Each answers the exit code and raises
// on failure.
#pragma once

#include "cli/ferrox_cli_command_line.h"

namespace ferrox {

int CliAliases(const TFerroxCliRequest& request);
int CliTables(const TFerroxCliRequest& request);
int CliSchema(const TFerroxCliRequest& request);
int CliDump(const TFerroxCliRequest& request);

}  // namespace ferrox
