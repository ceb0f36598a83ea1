// The kvd commands on the files inside a container: files (list), put, get and rm (put
// lives in kvd_put_command.cpp), and compact. Each takes the parsed request and returns the exit code;
// failures are raised.
#pragma once

#include "cli/kvd_command_line.h"

namespace ferrox {

int KvdFiles(const TKvdRequest& request);
int KvdPut(const TKvdRequest& request);
int KvdGet(const TKvdRequest& request);
int KvdRm(const TKvdRequest& request);
int KvdCompact(const TKvdRequest& request);  // in kvd_compact_command.cpp

}  // namespace ferrox
