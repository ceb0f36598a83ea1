// kvd tables, schema, dump and drop: listings of a container's tables and their
// definitions, the records as CSV (in an index's order, filtered), and the deletion of a table.
#include "cli/kvd_table_commands.h"

#include <cstdio>

#include "cli/kvd_record_csv.h"
#include "cli/kvd_table_database.h"
#include "cli/kvd_table_spec.h"
#include "cli/kvd_table_view.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/data/field_factory.h"
#include "platform/system/string_list.h"

namespace ferrox {
namespace {

// A short write raises, so a full disk or closed pipe ends the command with an error. Empty text
// passes, since 0 bytes written equals its size.
void WriteOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    throw Exception("cannot write to standard output");
}

// Standard output is buffered, so WriteOut can succeed for text that never reaches its target.
// Call this after the last WriteOut and before returning success, or a late write error goes
// unnoticed.
void FinishOutput() {
  if (std::fflush(stdout) != 0) throw Exception("cannot write to standard output");
}

// The level itself is the index into kNames, so the names must stay in the order of
// TCompressionLevel with "max" at clMax.
const char* CompressionName(TCompressionLevel level) {
  static const char* const kNames[] = {"none", "fastest", "default", "max"};
  return level <= clMax ? kNames[level] : "unknown";
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += char(c);
    }
  }
  return quoted + "\"";
}

// The auto-increment field that shows the record id, or nullptr when none shows it.
const TFieldDef* RecordIdField(TKorvTable& table) {
  for (const TFieldDef& def : table.FieldDefs())
    if (def.DataType == ftAutoInc) return &def;
  return nullptr;
}

// Yields an empty name for a table without a data manager.
std::string RecordIdName(TKorvTable& table) {
  return table.DataManager() != nullptr ? table.DataManager()->RecordIdName() : "";
}

// Needs an open table, because the data manager is used without a check. The two decimals give
// "4.50", which SchemaJson writes unquoted as a number.
std::string FormatVersion(TKorvTable& table) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", table.DataManager()->TableVersion());
  return text;
}

// The first column says what a line describes. Optional columns are left out rather than left
// empty, so lines of the same kind can differ in their number of columns.
std::string SchemaLines(TKorvTable& table) {
  std::string text;
  for (const TFieldDef& def : table.FieldDefs()) {
    text += "field\t" + def.Name + "\t" + FieldTypeName(def.DataType) + "\t" +
            std::to_string(def.Size) + (def.Required ? "\trequired" : "") + "\n";
  }
  text += "record id\t" + RecordIdName(table) + "\t" + (RecordIdField(table) ? "shown" : "hidden") + "\n";
  for (const TIndexDef& def : table.IndexDefs()) {
    text += "index\t" + def.Name + "\t" + def.Fields;
    const std::string options = IndexOptionWords(def.Options, "+");
    if (!options.empty()) text += "\t" + options;
    if (!def.DescFields.empty()) text += "\tdescending fields: " + def.DescFields;
    if (!def.CaseInsFields.empty()) text += "\tcase-insensitive fields: " + def.CaseInsFields;
    text += "\n";
  }
  text += "version\t" + FormatVersion(table) + "\n";
  text += std::string("compression\t") + CompressionName(table.BLOBCompression()) + "\n";
  text += "BLOB block size\t" + std::to_string(table.BLOBBlockSize()) + "\n";
  text += std::string("encrypted\t") + YesNo(table.Encrypted()) + "\n";
  return text;
}

std::string SchemaJson(TKorvTable& table) {
  std::string text = "{\"table\":" + JsonString(table.TableName()) + ",\"fields\":[";
  // Empty before the first item and "," after it, so the array gets no trailing comma.
  const char* comma = "";
  for (const TFieldDef& def : table.FieldDefs()) {
    text += std::string(comma) + "{\"name\":" + JsonString(def.Name) +
            ",\"type\":" + JsonString(FieldTypeName(def.DataType)) +
            ",\"size\":" + std::to_string(def.Size) +
            ",\"required\":" + (def.Required ? "true" : "false") + "}";
    comma = ",";
  }
  text += "],\"recordId\":{\"name\":" + JsonString(RecordIdName(table)) +
          ",\"shown\":" + (RecordIdField(table) ? "true" : "false") + "},\"indexes\":[";
  // Reset for the second array, which would otherwise begin with a comma.
  comma = "";
  for (const TIndexDef& def : table.IndexDefs()) {
    text += std::string(comma) + "{\"name\":" + JsonString(def.Name) +
            ",\"fields\":" + JsonString(def.Fields) + ",\"options\":[";
    // The separator closes one JSON string and opens the next; the outer quotes are added only
    // when there are words. Two options give ["unique","case-insensitive"], none gives [].
    const std::string words = IndexOptionWords(def.Options, "\",\"");
    if (!words.empty()) text += "\"" + words + "\"";
    text += "],\"descendingFields\":" + JsonString(def.DescFields) +
            ",\"caseInsensitiveFields\":" + JsonString(def.CaseInsFields) + "}";
    comma = ",";
  }
  text += "],\"version\":" + FormatVersion(table) + ",\"compression\":" +
          JsonString(CompressionName(table.BLOBCompression())) +
          ",\"blobBlockSize\":" + std::to_string(table.BLOBBlockSize()) +
          ",\"encrypted\":" + (table.Encrypted() ? "true" : "false") + "}\n";
  return text;
}

}  // namespace

// An encrypted table whose password was not given is listed without what only opening
// it tells.
int KvdTables(const TKvdRequest& request) {
  TKvdTableDatabase database(request, TKvdAccess::Read);
  TStringList names;
  // The name "x" only serves to get a dataset bound to this database; no such table has to exist,
  // as the dataset is not opened.
  database.Table("x")->GetTableNames(names);
  std::string text = "name\trecords\tfields\tindexes\tencrypted\tcompression\n";
  for (int i = 0; i < names.Count(); ++i) {
    std::unique_ptr<TKorvTable> table = database.Table(names[i]);
    const bool encrypted = table->IsTableEncrypted();
    text += names[i] + "\t";
    // Skipping the table here keeps OpenTable from prompting for a password in the middle of a
    // listing.
    if (encrypted && !database.HasTablePassword()) {
      text += "-\t-\t-\tyes\t-\n";
      continue;
    }
    // A given password that does not open an encrypted table ends the whole listing. Nothing has
    // been printed by then, because the text is written only after the loop.
    database.OpenTable(*table);
    text += std::to_string(table->RecordCount()) + "\t" + std::to_string(table->FieldDefs().Count()) +
            "\t" + std::to_string(table->IndexDefs().Count()) + "\t" + YesNo(encrypted) + "\t" +
            CompressionName(table->BLOBCompression()) + "\n";
    table->Close();
  }
  WriteOut(text);
  FinishOutput();
  return kKvdExitSuccess;
}

int KvdSchema(const TKvdRequest& request) {
  TKvdTableDatabase database(request, TKvdAccess::Read);
  std::unique_ptr<TKorvTable> table = database.Table(request.Table.TableName);
  database.OpenTable(*table);
  // The text is complete before the first byte is written, so a failure while reading the
  // definitions leaves no partial output.
  WriteOut(request.Table.Json ? SchemaJson(*table) : SchemaLines(*table));
  FinishOutput();
  return kKvdExitSuccess;
}

// One line is built and written at a time, so memory does not grow with the table.
int KvdDump(const TKvdRequest& request) {
  TKvdTableDatabase database(request, TKvdAccess::Read);
  std::unique_ptr<TKorvTable> table = database.Table(request.Table.TableName);
  database.OpenTable(*table);
  // The view needs the open table and has to be in place before the loop starts at First. An error
  // up to this point leaves standard output empty, since the header line comes later.
  ApplyTableView(request.Table, *table);
  const std::vector<TField*> fields = CsvLineFields(*table);
  WriteOut(CsvHeaderLine(fields));
  // Declared outside the loop so that its memory can be reused from record to record.
  std::string line;
  for (table->First(); !table->Eof(); table->Next()) {
    MakeCsvRecordLine(line, fields);
    WriteOut(line);
  }
  FinishOutput();
  return kKvdExitSuccess;
}

int KvdDrop(const TKvdRequest& request) {
  // Change access is what makes the dataset writable; with Read, Table would hand it out
  // read-only.
  TKvdTableDatabase database(request, TKvdAccess::Change);
  std::unique_ptr<TKorvTable> table = database.Table(request.Table.TableName);
  // The table is not opened before its deletion, so OpenTable's check for a missing table does not
  // run and is made here.
  if (!table->Exists())
    throw EKvdExit(kKvdExitFailure, "no table \"" + request.Table.TableName + "\" in " + request.Database);
  table->DeleteTable();
  return kKvdExitSuccess;
}

}  // namespace ferrox
