// kwGetDataManager: the table engine object of a table of a database, shared by every
// dataset of that database that opens the same table name.
#pragma once

#include <string>

namespace ferrox {

class TKorvDataManager;
class TKorvDatabaseManager;

// Under kwDataManagerLock: the listed manager whose table name equals tableName ignoring
// case and whose store is databaseManager, searching from the most recently made; else a
// new one, listed in kwDataManagers until it is destroyed. Raises "kwGetDataManager - nil
// pointer to DatabaseManager." without a database manager.
TKorvDataManager* kwGetDataManager(const std::string& tableName,
                                   TKorvDatabaseManager* databaseManager);

}  // namespace ferrox
