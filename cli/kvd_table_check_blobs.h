// kvd check's own reading of a table's BLOB index: the ".bif" image parsed header by
// header, so that a value whose runs leave the ".bdf" or share blocks with another value
// is named with its record and field (the engine refuses such an index as a whole).
#pragma once

#include <string>

#include "cli/kvd_table_check_problems.h"
#include "cli/kvd_table_check_records.h"
#include "cli/kvd_table_database.h"

namespace ferrox {

// Checks the ".bif" and ".bdf" of table, whose record file records describes.
void CheckBlobIndex(TKvdTableDatabase& database, const std::string& table,
                    const TKvdRecordFile& records, TKvdTableProblems& problems);

}  // namespace ferrox
