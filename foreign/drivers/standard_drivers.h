// The drivers every program of the system uses, installed into a foreign session once
// at start: dBASE directories first; each new kind of source adds its driver here.
#pragma once

#include "foreign/foreign_session.h"

namespace ferrox {

void AddStandardDrivers(TForeignSession& session);

}  // namespace ferrox
