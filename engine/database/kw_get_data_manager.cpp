// The look-up of table engine objects in the process-wide registry.

#include "engine/database/kw_get_data_manager.h"

#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_data_manager_list.h"
#include "platform/system/exception.h"

namespace ferrox {

// Searches the registry and, on a miss, creates the table's manager under one hold of
// kwDataManagerLock, so two threads cannot both miss and make two managers for one table.
TKorvDataManager* kwGetDataManager(const std::string& tableName,
                                   TKorvDatabaseManager* databaseManager) {
  TCriticalSectionGuard guard(kwDataManagerLock());
  if (databaseManager == nullptr)
    throw Exception("kwGetDataManager - nil pointer to DatabaseManager.");
  TKorvDataManagerList& managers = kwDataManagers();
  if (TKorvDataManager* found = managers.Find(tableName, databaseManager)) return found;
  // The new object receives the list at construction, which is how a later call finds it.
  return new TKorvDataManager(tableName, databaseManager, &managers);
}

}  // namespace ferrox
