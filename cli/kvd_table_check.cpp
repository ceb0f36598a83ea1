// Checking tables for kvd check. kvd reads each table's files itself first, so that every
// fault is named with its record; only a table whose record file and BLOB index are sound
// is then opened through the engine, to read every BLOB value (checksum and decompression)
// and to check that each index array of the ".idx" is a permutation in the index's order.
#include "cli/kvd_table_check.h"

#include <cstring>
#include <optional>

#include "cli/kvd_progress.h"
#include "cli/kvd_table_check_blobs.h"
#include "cli/kvd_table_check_problems.h"
#include "cli/kvd_table_check_records.h"
#include "cli/kvd_table_database.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/index_file.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/stream.h"
#include "platform/system/string_list.h"

namespace ferrox {
namespace {

// Every BLOB value by record number and field, through the engine's own read (which
// deciphers, decompresses and compares the value's checksum).
void ReadEveryBlobValue(TKorvDataManager& manager, const std::string& table, TKvdTableProblems& problems,
                        const TKvdCheckStep& step) {
  const std::string bdf = table + ".bdf";
  TMemoryStream value;
  for (int32_t recNo = 0; recNo < manager.RecordCount(); ++recNo) {
    for (int32_t fieldNo = 0; fieldNo < manager.FieldCount(); ++fieldNo) {
      if (!IsBlobFieldType(manager.FieldType(fieldNo))) continue;
      try {
        step();
        manager.kwReadBLOBValue(&value, fieldNo, recNo);
      } catch (const Exception& error) {
        problems.AddRecord(bdf, recNo, error.what(), ", field \"" + manager.FieldName(fieldNo) + "\"");
      }
    }
  }
}

// The arrays the ".idx" file holds (read from the file itself: the engine quietly
// rebuilds arrays it cannot use) must each hold every record once, in the index's order.
void CheckIndexFile(const std::vector<uint8_t>& bytes, TKorvDataManager& manager,
                    const std::string& table, TKvdTableProblems& problems, const TKvdCheckStep& step) {
  const std::string idx = table + ".idx";
  const TIndexFileDefinitions definitions = ParseIndexDefinitions(bytes, manager);
  if (!definitions.Usable) {
    problems.Add(idx, "the index definitions cannot be read");
    return;
  }
  const int32_t count = manager.RecordCount();
  // A file older than the records holds no arrays worth checking: they are rebuilt.
  if (definitions.ChangeCounter != manager.ChangeCounter() || count == 0) return;
  const auto arrays = ParseIndexArrays(bytes, definitions.ArraysOffset,
                                       int32_t(definitions.Headers.size()), count);
  if (!arrays) {
    problems.Add(idx, "an index array is not a permutation of the " + std::to_string(count) + " records");
    return;
  }
  std::vector<uint8_t> previous(size_t(manager.RecordSize()));
  for (size_t indexNo = 0; indexNo < arrays->size(); ++indexNo) {
    const TIndexHeader& header = definitions.Headers[indexNo];
    const std::vector<int32_t>& entries = (*arrays)[indexNo];
    for (size_t i = 0; i < entries.size(); ++i) {
      step();
      const uint8_t* record = manager.RecordPointer(entries[i]);
      if (i > 0 && CompareRecordsByIndex(header, manager, previous.data(), record) > 0) {
        problems.AddRecord(idx, entries[i], "out of order at entry " + std::to_string(i),
                           ", index \"" + header.Name + "\"");
        break;
      }
      std::memcpy(previous.data(), manager.RecordPointer(entries[i]), previous.size());
    }
  }
}

// kvd's own reading of the record file and the BLOB index; answers whether the table
// can be opened for the rest, or why not.
enum class TFileCheck { Sound, Damaged, NoPassword, WrongPassword };

TFileCheck CheckTableFiles(TKvdTableDatabase& database, const std::string& table,
                           TKvdTableProblems& problems, const TKvdCheckStep& step) {
  const std::string dat = table + ".dat";
  std::optional<TKvdRecordFile> records;
  {
    TKvdTableFile file(database, dat);
    records = CheckRecordFileHeaders(file, dat, problems);
    if (records && records->Header.Encrypted) {
      if (!database.HasTablePassword()) return TFileCheck::NoPassword;
      if (CheckEncryptedRecords(file, *records, database.TablePassword(), dat, problems, step) ==
          TKvdRecordCheck::WrongPassword)
        return TFileCheck::WrongPassword;
    }
  }
  if (records && records->Layout.HasBlobs) CheckBlobIndex(database, table, *records, problems);
  return problems.Any() ? TFileCheck::Damaged : TFileCheck::Sound;
}

void CheckTable(TKvdTableDatabase& database, const std::string& name, TKvdTableCheck& check) {
  TKvdTableProblems problems(name);
  // Each record deciphered, index entry compared and BLOB value read is one step; the
  // total is not known before the table is open, so the bar shows the count alone.
  TKvdProgress progress("checking \"" + name + "\"");
  int64_t steps = 0;
  const TKvdCheckStep step = [&] { progress.Update(++steps, -1); };
  try {
    switch (CheckTableFiles(database, name, problems, step)) {
      case TFileCheck::NoPassword:
        check.Skipped.push_back("table \"" + name + "\": encrypted, not checked without --table-password-file");
        return;
      case TFileCheck::WrongPassword:
        check.Skipped.push_back("table \"" + name + "\": the table password does not open it, not checked");
        check.WrongPassword.push_back(name);
        return;
      case TFileCheck::Damaged:
        break;
      case TFileCheck::Sound: {
        // Read while the table is closed: the open table holds its index file.
        const std::vector<uint8_t> indexFile = database.ReadTableFile(name + ".idx");
        std::unique_ptr<TKorvTable> table = database.Table(name);
        table->Open();
        CheckIndexFile(indexFile, *table->DataManager(), name, problems, step);
        ReadEveryBlobValue(*table->DataManager(), name, problems, step);
        break;
      }
    }
  } catch (const Exception& error) {
    problems.Add(name + ".dat", error.what());
  }
  const std::vector<std::string> lines = problems.Lines();
  check.Problems.insert(check.Problems.end(), lines.begin(), lines.end());
  check.ProblemCount += problems.Count();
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
