// Opening the container that a kvd command names: for reading or for changing it, with
// its password when it is encrypted (from --password-file, else asked on the terminal).
#pragma once

#include <memory>
#include <string>

#include "cli/kvd_command_line.h"
#include "cli/kvd_database_probe.h"
#include "cli/kvd_password.h"
#include "storage/container/cofra_store.h"

namespace ferrox {

// Raises EKvdExit with the cause for a missing, locked, read-only, foreign or damaged file
// (see kvd_database_probe.h), and "wrong password for DB". Files with a password of their own are asked for on the terminal.
// The password that opened it is kept in keptPassword when one is passed.
std::unique_ptr<TCofraStore> OpenKvdStore(const TKvdRequest& request, TKvdAccess access,
                                          TKvdPassword* keptPassword = nullptr);

// The password of the container: the first line of --password-file when one is named,
// else asked on the terminal when the container is encrypted; empty otherwise.
void ObtainKvdPassword(const TKvdRequest& request, bool encrypted, TKvdPassword& password);

// Raises "wrong password for DB" unless password opens the encrypted container database.
void RequireKvdPassword(const std::string& database, const TKvdPassword& password);

// The geometry that opening passes in; the container's own stored geometry is what counts.
constexpr int32_t kKvdOpenExtentPages = 8;
constexpr int32_t kKvdOpenPageSize = 4096;

}  // namespace ferrox
