// AddStandardDrivers: the one place that names the drivers of the programs.
#include "foreign/drivers/standard_drivers.h"

#include "foreign/dbase/dbase_driver.h"
#include "foreign/odbc/odbc_driver.h"
#include "foreign/paradox/paradox_driver.h"

namespace ferrox {

void AddStandardDrivers(TForeignSession& session) {
  session.AddDriver(std::make_unique<TDBaseDriver>());
  session.AddDriver(std::make_unique<TParadoxDriver>());
  session.AddDriver(std::make_unique<TOdbcDriver>());
}

}  // namespace ferrox
