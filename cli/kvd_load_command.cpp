// kvd load: a new table made from the --fields and --index definitions and filled with
// the rows of a CSV file. A bad row stops the load and the new table is deleted, so that
// no half table is left behind; the other tables are not touched.
#include <cstdio>
#include <map>
#include <memory>

#include "cli/kvd_csv.h"
#include "cli/kvd_progress.h"
#include "cli/kvd_table_cells.h"
#include "cli/kvd_table_commands.h"
#include "cli/kvd_table_database.h"
#include "cli/kvd_table_spec.h"

namespace ferrox {
namespace {

TCompressionLevel CompressionLevel(const std::string& name) {
  static const std::map<std::string, TCompressionLevel> kLevels = {
      {"none", clNone}, {"fastest", clFastest}, {"default", clDefault}, {"max", clMax}};
  return kLevels.at(name);
}

// The CSV input, closed on every exit unless it is standard input.
class TCsvInput {
public:
  explicit TCsvInput(const std::string& path) {
    FFile = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (FFile == nullptr) throw EKvdExit(kKvdExitFailure, "cannot open the CSV file " + path);
    if (FFile != stdin && std::fseek(FFile, 0, SEEK_END) == 0) {
      FSize = std::ftell(FFile);
      std::rewind(FFile);
    }
  }
  ~TCsvInput() {
    if (FFile != stdin) std::fclose(FFile);
  }
  TCsvInput(const TCsvInput&) = delete;
  TCsvInput& operator=(const TCsvInput&) = delete;
  std::FILE* File() const { return FFile; }
  // The share of the file that reader has taken; negative for standard input or a pipe.
  double Done(const TKvdCsvReader& reader) const {
    if (FSize <= 0) return -1;
    return double(reader.BytesConsumed()) / double(FSize);
  }

private:
  std::FILE* FFile;
  long FSize = -1;  // bytes of a regular file
};

void DefineTable(const TKvdRequest& request, TKorvTable& table) {
  const TKvdTableRequest& options = request.Table;
  ParseFieldSpec(options.FieldSpec, table.FieldDefs());
  for (const std::string& index : options.Indexes) ParseIndexSpec(index, table.IndexDefs());
  if (options.BlockSize <= 0) throw EKvdUsageError("--block-size must be a positive number of bytes");
  if (options.Encrypt && options.TablePasswordFile.empty())
    throw EKvdUsageError("--encrypt needs the table's password in --table-password-file");
  table.SetAutoIndexes(options.AutoIndexes);
  table.SetBLOBCompression(CompressionLevel(options.Compression));
  table.SetBLOBBlockSize(options.BlockSize);
  table.SetEncrypted(options.Encrypt);
}

// The field of each CSV column, from the header row; fields without a column stay NULL.
std::vector<TField*> ColumnFields(TKorvTable& table, const std::vector<TKvdCsvCell>& header) {
  std::vector<TField*> fields;
  for (const TKvdCsvCell& cell : header) {
    TField* field = table.FindField(cell.Text);
    if (field == nullptr) throw Exception("the column \"" + cell.Text + "\" is no field of --fields");
    for (TField* earlier : fields)
      if (earlier == field) throw Exception("a second column \"" + cell.Text + "\"");
    fields.push_back(field);
  }
  return fields;
}

struct TLoadResult {
  int64_t Records = 0;
  int64_t Replaced = 0;  // characters stored as "?"
};

void AppendRows(TKorvTable& table, const TCsvInput& input, TKvdCsvReader& reader,
                TLoadResult& result) {
  TKvdProgress progress("loading \"" + table.TableName() + "\"");
  std::vector<TKvdCsvCell> cells;
  if (!reader.ReadRow(cells)) throw Exception("the CSV input has no header row");
  const std::vector<TField*> fields = ColumnFields(table, cells);
  while (reader.ReadRow(cells)) {
    if (cells.size() != fields.size())
      throw Exception(std::to_string(cells.size()) + " cells where the header has " +
                      std::to_string(fields.size()));
    table.Append();
    try {
      for (size_t i = 0; i < fields.size(); ++i) SetFieldFromCell(*fields[i], cells[i], result.Replaced);
      table.Post();
    } catch (...) {
      table.Cancel();
      throw;
    }
    ++result.Records;
    progress.Update(result.Records, input.Done(reader));
  }
}

}  // namespace

int KvdLoad(const TKvdRequest& request) {
  TKvdTableDatabase database(request, TKvdAccess::Change);
  std::unique_ptr<TKorvTable> table = database.Table(request.Table.TableName);
  DefineTable(request, *table);
  if (table->Exists() && !request.Table.Replace)
    throw EKvdExit(kKvdExitFailure, "table \"" + request.Table.TableName + "\" exists in " +
                                        request.Database + " (--replace replaces it)");
  TCsvInput input(request.Table.CsvFile);
  TKvdCsvReader reader(input.File());
  table->CreateTable();
  TLoadResult result;
  try {
    table->Open();
    // The ids of a dumped table come back as they were.
    table->SetAllowRecordIdWrite(true);
    AppendRows(*table, input, reader, result);
    table->Close();
  } catch (const Exception& error) {
    table->Close();
    table->DeleteTable();
    const std::string where = reader.RowLine() > 0 ? "line " + std::to_string(reader.RowLine()) + ": " : "";
    throw EKvdExit(kKvdExitFailure, where + error.what() + " (table \"" + request.Table.TableName +
                                        "\" not loaded)");
  }
  std::printf("%lld records loaded into \"%s\"\n", static_cast<long long>(result.Records),
              request.Table.TableName.c_str());
  if (result.Replaced > 0)
    std::printf("%lld characters outside the code page stored as \"?\"\n",
                static_cast<long long>(result.Replaced));
  return kKvdExitSuccess;
}

}  // namespace ferrox
