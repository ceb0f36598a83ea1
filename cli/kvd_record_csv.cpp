// The header and record lines shared by kvd dump and kvd find.
#include "cli/kvd_record_csv.h"

#include "cli/dump_cells.h"

namespace ferrox {

// Builds CSV lines by walking a list of field pointers. Header and record lines match column for
// column when given the same list.
std::vector<TField*> CsvLineFields(TDataSet& dataset) {
  std::vector<TField*> fields;
  for (int i = 0; i < dataset.FieldCount(); ++i) fields.push_back(dataset.Fields()[i]);
  return fields;
}

std::string CsvHeaderLine(const std::vector<TField*>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    AppendCsvText(line, fields[i]->FieldName());
  }
  return line + '\n';
}

void MakeCsvRecordLine(std::string& line, const std::vector<TField*>& fields) {
  // The string may be reused from record to record, so the previous line has to go first.
  line.clear();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    AppendFieldCell(line, *fields[i]);
  }
  line += '\n';
}

}  // namespace ferrox
