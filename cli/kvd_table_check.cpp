// Checking tables for kvd check. Opening a table checks its header and field headers;
// reading every field of every record checks the record checksums of an encrypted table
// and the checksum and decompression of every BLOB value; each index array read from the
// ".idx" file must be a permutation of the records in the index's order.
#include "cli/kvd_table_check.h"

#include <cstring>

#include "cli/kvd_table_database.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/index_file.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/string_list.h"

namespace ferrox {
namespace {

void ReadEveryValue(TKorvTable& table, std::vector<std::string>& problems) {
  const std::string prefix = "table \"" + table.TableName() + "\": ";
  int32_t recNo = 0;
  try {
    for (table.First(); !table.Eof(); table.Next(), ++recNo) {
      for (int i = 0; i < table.FieldCount(); ++i) {
        TField* field = table.Fields()[i];
        const std::string file = table.TableName() + (field->IsBlob() ? ".bdf" : ".dat");
        try {
          (void)field->AsString();
        } catch (const Exception& error) {
          problems.push_back(prefix + file + ": record " + std::to_string(recNo) + ", field \"" +
                             field->FieldName() + "\": " + error.what());
        }
      }
    }
  } catch (const Exception& error) {
    problems.push_back(prefix + table.TableName() + ".dat: record " + std::to_string(recNo) + ": " +
                       error.what());
  }
}

// The arrays the ".idx" file holds (read from the file itself: the engine quietly
// rebuilds arrays it cannot use) must each hold every record once, in the index's order.
void CheckIndexFile(const std::vector<uint8_t>& bytes, TKorvDataManager& manager,
                    const std::string& tableName, std::vector<std::string>& problems) {
  const std::string where = "table \"" + tableName + "\": " + tableName + ".idx: ";
  const TIndexFileDefinitions definitions = ParseIndexDefinitions(bytes, manager);
  if (!definitions.Usable) {
    problems.push_back(where + "the index definitions cannot be read");
    return;
  }
  const int32_t count = manager.RecordCount();
  // A file older than the records holds no arrays worth checking: they are rebuilt.
  if (definitions.ChangeCounter != manager.ChangeCounter() || count == 0) return;
  const auto arrays = ParseIndexArrays(bytes, definitions.ArraysOffset,
                                       int32_t(definitions.Headers.size()), count);
  if (!arrays) {
    problems.push_back(where + "an index array is not a permutation of the " + std::to_string(count) +
                       " records");
    return;
  }
  std::vector<uint8_t> previous(size_t(manager.RecordSize()));
  for (size_t indexNo = 0; indexNo < arrays->size(); ++indexNo) {
    const TIndexHeader& header = definitions.Headers[indexNo];
    const std::vector<int32_t>& entries = (*arrays)[indexNo];
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint8_t* record = manager.RecordPointer(entries[i]);
      if (i > 0 && CompareRecordsByIndex(header, manager, previous.data(), record) > 0) {
        problems.push_back(where + "index \"" + header.Name + "\": record " +
                           std::to_string(entries[i]) + " at entry " + std::to_string(i) +
                           " is out of order");
        break;
      }
      std::memcpy(previous.data(), manager.RecordPointer(entries[i]), previous.size());
    }
  }
}

void CheckTable(TKvdTableDatabase& database, const std::string& name, TKvdTableCheck& check) {
  std::vector<std::string>& problems = check.Problems;
  std::unique_ptr<TKorvTable> table = database.Table(name);
  std::vector<uint8_t> indexFile;
  try {
    if (table->IsTableEncrypted() && !database.HasTablePassword()) {
      check.Skipped.push_back("table \"" + name + "\": encrypted, not checked without --table-password-file");
      return;
    }
    // Read while the table is closed: the open table holds its index file.
    indexFile = database.ReadTableFile(name + ".idx");
    table->Open();
  } catch (const Exception& error) {
    problems.push_back("table \"" + name + "\": " + name + ".dat: " + error.what());
    return;
  }
  try {
    CheckIndexFile(indexFile, *table->DataManager(), name, problems);
  } catch (const Exception& error) {
    problems.push_back("table \"" + name + "\": " + name + ".idx: " + error.what());
  }
  ReadEveryValue(*table, problems);
}

}  // namespace

TKvdTableCheck CheckKvdTables(const TKvdRequest& request) {
  TKvdTableDatabase database(request, TKvdAccess::Read);
  TStringList names;
  database.Table("x")->GetTableNames(names);
  TKvdTableCheck check;
  for (int i = 0; i < names.Count(); ++i) CheckTable(database, names[i], check);
  return check;
}

}  // namespace ferrox
