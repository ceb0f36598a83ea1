// The records kvd dump shows: the order of --index or --index-fields and the restriction
// of --filter with --filter-options, set through the table dataset's own properties so that
// what the user sees is what the dataset does.
#pragma once

#include "cli/kvd_command_line.h"
#include "engine/dataset/korv_dataset.h"

namespace ferrox {

// Selects the ordering index and switches the filter on for table, which must be open.
// An option the table cannot take (no such index, a filter that does not parse or names
// no field) raises EKvdUsageError with the dataset's message; other failures pass through.
void ApplyTableView(const TKvdTableRequest& request, TKorvTable& table);

}  // namespace ferrox
