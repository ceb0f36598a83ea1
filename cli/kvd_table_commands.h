// The kvd commands on the tables of a container: tables, schema, load, dump, find and drop.
// Each reads and writes records through TKorvTable, takes the parsed request and returns
// the exit code; failures are raised.
#pragma once

#include "cli/kvd_command_line.h"

namespace ferrox {

int KvdTables(const TKvdRequest& request);
int KvdSchema(const TKvdRequest& request);
int KvdDump(const TKvdRequest& request);
int KvdDrop(const TKvdRequest& request);
int KvdLoad(const TKvdRequest& request);  // in kvd_load_command.cpp
int KvdFind(const TKvdRequest& request);  // in kvd_find_command.cpp

}  // namespace ferrox
