// kvd find: the first record, in the table's order, whose key fields have the given values,
// found by the dataset's Locate and printed as one CSV row in kvd dump's cell forms.
#include <cstdio>
#include <memory>

#include "cli/kvd_csv.h"
#include "cli/kvd_record_csv.h"
#include "cli/kvd_table_cells.h"
#include "cli/kvd_table_commands.h"
#include "cli/kvd_table_database.h"
#include "engine/dataset/search_conditions.h"

namespace ferrox {
namespace {

// The cells of --values, read as one RFC 4180 row; an empty text is one NULL cell.
std::vector<TKvdCsvCell> ValueCells(const std::string& text) {
  if (text.empty()) return {TKvdCsvCell{}};
  std::FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (input == nullptr) throw Exception("cannot read --values");
  std::vector<TKvdCsvCell> cells;
  std::vector<TKvdCsvCell> more;
  try {
    TKvdCsvReader reader(input);
    reader.ReadRow(cells);
    if (reader.ReadRow(more)) throw EKvdCsvError("more than one row");
  } catch (const EKvdCsvError& error) {
    std::fclose(input);
    throw EKvdUsageError(std::string("--values: ") + error.what());
  }
  std::fclose(input);
  return cells;
}

// The key values for Locate: one value for one field, else an array of them.
TVariant KeyValues(TKorvTable& table, const TKvdTableRequest& request) {
  const std::vector<std::string> names = SplitFieldList(request.KeyFields);
  if (names.empty()) throw EKvdUsageError("--fields names no field");
  const std::vector<TKvdCsvCell> cells = ValueCells(request.KeyValues);
  if (cells.size() != names.size())
    throw EKvdUsageError("--values holds " + std::to_string(cells.size()) + " values where --fields names " +
                         std::to_string(names.size()));
  TVariant values = VarArrayCreate(0, int32_t(names.size()) - 1, varVariant);
  for (size_t i = 0; i < names.size(); ++i) {
    TField* field = table.FindField(names[i]);
    if (field == nullptr)
      throw EKvdUsageError("--fields: no field \"" + names[i] + "\" in table \"" + table.TableName() + "\"");
    try {
      values.SetElement(int32_t(i), CellSearchValue(*field, cells[i]));
    } catch (const EKvdUsageError&) {
      throw;
    } catch (const Exception& error) {
      throw EKvdUsageError(std::string("--values: ") + error.what());
    }
  }
  return names.size() == 1 ? values.GetElement(0) : values;
}

}  // namespace

int KvdFind(const TKvdRequest& request) {
  const TKvdTableRequest& options = request.Table;
  TKvdTableDatabase database(request, TKvdAccess::Read);
  std::unique_ptr<TKorvTable> table = database.Table(options.TableName);
  database.OpenTable(*table);
  const TVariant keyValues = KeyValues(*table, options);
  TLocateOptions locate = 0;
  if (options.CaseInsensitive) locate |= loCaseInsensitive;
  if (options.PartialKey) locate |= loPartialKey;
  if (!table->Locate(options.KeyFields, keyValues, locate))
    throw EKvdExit(kKvdExitFailure, "no record of table \"" + options.TableName + "\" has these values");
  std::string line;
  MakeCsvRecordLine(line, CsvLineFields(*table));
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
    throw Exception("cannot write to standard output");
  return kKvdExitSuccess;
}

}  // namespace ferrox
