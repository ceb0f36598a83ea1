// AddStandardDrivers: the one place that names the drivers of the programs.
#include "foreign/drivers/standard_drivers.h"

namespace ferrox {

void AddStandardDrivers(TForeignSession& session) { (void)session; }

}  // namespace ferrox
