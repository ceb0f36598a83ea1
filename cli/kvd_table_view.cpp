// kvd dump's --index, --index-fields, --filter and --filter-options. The dataset raises the
// messages; kvd only tells a wrong option (exit 2) from a failure while reading (exit 1).
#include "cli/kvd_table_view.h"

#include "engine/dataset/search_conditions.h"

namespace ferrox {
namespace {

TFilterOptions FilterOptionsOf(const std::vector<std::string>& words) {
  TFilterOptions options = 0;
  for (const std::string& word : words)
    options |= word == "case-insensitive" ? foCaseInsensitive : foNoPartialCompare;
  return options;
}

// The index exists beforehand, so a failure of the selection is one of reading the table.
void SelectIndex(const TKvdTableRequest& request, TKorvTable& table) {
  if (!request.IndexName.empty()) {
    const bool exists = table.IndexDefs().IndexOf(request.IndexName) >= 0;
    try {
      table.SetIndexName(request.IndexName);
    } catch (const Exception& error) {
      if (!exists) throw EKvdUsageError(std::string("--index: ") + error.what());
      throw;
    }
  } else if (!request.IndexFieldNames.empty()) {
    const bool exists = FindIndexForFields(*table.DataManager(), request.IndexFieldNames, "*", true) >= 0;
    try {
      table.SetIndexFieldNames(request.IndexFieldNames);
    } catch (const Exception& error) {
      if (!exists) throw EKvdUsageError(std::string("--index-fields: ") + error.what());
      throw;
    }
  }
}

// SetFiltered puts Filtered back when the text does not parse; when it stays set, the
// failure came later, from reading the records.
void SwitchFilterOn(const TKvdTableRequest& request, TKorvTable& table) {
  table.SetFilterOptions(FilterOptionsOf(request.FilterOptions));
  table.SetFilter(request.Filter);
  try {
    table.SetFiltered(true);
  } catch (const Exception& error) {
    if (!table.Filtered()) throw EKvdUsageError(std::string("--filter: ") + error.what());
    throw;
  }
}

}  // namespace

void ApplyTableView(const TKvdTableRequest& request, TKorvTable& table) {
  SelectIndex(request, table);
  if (!request.Filter.empty()) SwitchFilterOn(request, table);
}

}  // namespace ferrox
