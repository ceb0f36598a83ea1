// Creating a dBASE table from field and index definitions: the column type of each field
// type, the lowest level that holds them all (dBASE III+ while names and types allow it,
// then 5 for binary memos, then 7), names cut to the level and made unique, and the
// production .mdx of the index definitions over fields.
#pragma once

#include <string>
#include <vector>

#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace ferrox::dbase {

struct TDBaseCreateRequest {
  int Level = 0;     // 3, 4, 5 or 7; 0 takes the lowest that holds the table
  int CodePage = 0;  // of the text; 0 takes the engine's code page
};

// Creates path (".dbf") with its memo file and .mdx as needed. Raises when a table is
// there already, a field type has no dBASE column, or the asked level cannot hold the
// fields; then no file is left behind. messages receives every name that was cut and
// every index that could not be written.
void CreateDBaseTable(const std::string& path, const TFieldDefs& fieldDefs,
                      const TIndexDefs& indexDefs, const TDBaseCreateRequest& request,
                      std::vector<std::string>& messages);

}  // namespace ferrox::dbase
