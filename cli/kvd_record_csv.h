// The CSV lines of kvd dump and kvd find: the header of field names and one line per
// record, every field of the dataset in its order, cells in the forms of dump_cells.h.
#pragma once

#include <string>
#include <vector>

#include "platform/data/dataset.h"

namespace ferrox {

// The dataset's fields in the order the lines show them; valid while it stays open.
std::vector<TField*> CsvLineFields(TDataSet& dataset);
// The names of fields as one CSV line, with its line feed.
std::string CsvHeaderLine(const std::vector<TField*>& fields);
// Replaces line by the current record's cells of fields, with its line feed.
void MakeCsvRecordLine(std::string& line, const std::vector<TField*>& fields);

}  // namespace ferrox
