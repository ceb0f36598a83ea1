// Telling apart why a KVD database file cannot be used: missing, a folder or another kind
// of file, held by another process, read-only, not a KVD file at all, or damaged. Each
// cause has its own message and exit code, so that a script can tell "locked" from "damaged".
#pragma once

#include <functional>
#include <string>

#include "cli/kvd_command_line.h"

namespace ferrox {

enum class TKvdAccess { Read, Change };

// Raises EKvdExit when the database cannot be opened with access for a reason that shows
// before its bytes are read: missing, a folder, not a regular file, locked, read-only.
void ProbeKvdDatabase(const std::string& database, TKvdAccess access);

// Raises the EKvdExit of a file that is empty or holds no part signature anywhere: such a
// file never was a KVD database file, whatever else is wrong with it.
void RequireKvdSignature(const std::string& database);

// Runs open; an Exception it raises (other than an EKvdExit) is raised again as the
// EKvdExit of its cause: not a KVD database file, or damaged, keeping the library's message.
void DiagnoseKvdOpen(const std::string& database, const std::function<void()>& open);

}  // namespace ferrox
