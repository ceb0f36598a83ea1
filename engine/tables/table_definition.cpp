// The name rules and the field headers of a new table, with the messages CreateTable
// raises for them.

#include "engine/tables/table_definition.h"

#include "engine/tables/record_layout.h"
#include "platform/system/exception.h"
#include "platform/system/system_info.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

namespace {

// Checks the names of a new table's fields and indexes, and turns field definitions into stored
// field headers plus a record id. The name checks and the building step are separate entry points
// that share no state. Both report a problem by throwing, so a definition that is returned has
// passed the checks of the building step. Storage sizes follow from the field types, and the whole
// record is tested against its limit only once the headers are complete.
const char* const kCreateTable = "Error in TKorvDataManager.CreateTable - ";

void CheckNameLength(const std::string& name, const char* what, const char* kind) {
  // The limit counts ANSI bytes after conversion, not the UTF-8 bytes of name: 253 passes and 254
  // fails. The message still shows the name as it was given.
  if (int32_t(Utf8ToAnsi(name).size()) <= kMaxNameLength) return;
  throw Exception(std::string(what) + " name must have <= " + std::to_string(kMaxNameLength) +
                  " chars. Please shorten " + kind + " name \"" + name + "\"");
}

void CheckNameValid(const std::string& name, const char* what) {
  if (IsValidTableName(Utf8ToAnsi(name))) return;
  throw Exception(std::string("Invalid ") + what + " name \"" + name + "\". " +
                  "Make sure that the name doen't contain a period (.)," +
                  "bracket ([]) leading or trailing space, or non-printable " +
                  "character such as a carriage return");
}

// The storage size of a definition inside the record.
int32_t StorageSize(const TFieldDef& def) {
  switch (def.DataType) {
    case ftString:
      if (int64_t(def.Size) + 1 < 1) throw Exception(std::string(kCreateTable) + "illegal string size !");
      return def.Size + 1;
    case ftWideString:
      if (int64_t(def.Size) + 2 < 1)
        throw Exception(std::string(kCreateTable) + "illegal wide string size !");
      return def.Size + 2;
    case ftBytes:
      if (def.Size < 1) throw Exception(std::string(kCreateTable) + "illegal ftBytes size !");
      return def.Size;
    default:
      // BLOB types are sorted out before the storable check and get size 0, so the unsupported
      // error is left to the other types.
      if (IsBlobFieldType(def.DataType)) return 0;
      if (!IsStorableFieldType(def.DataType))
        throw Exception(std::string(kCreateTable) + "Unsupported DB type!");
      return FixedStorageSize(def.DataType);
  }
}

}  // namespace

bool IsValidTableName(const std::string& name) {
  if (name.find_first_of(".[]") != std::string::npos) return false;
  // An empty name must leave here, as front() and back() need a character. It counts as valid, so
  // emptiness is tested separately: in CheckTableNames for indexes and in BuildTableDefinition for
  // field headers.
  if (name.empty()) return true;
  // Without the cast, a byte above 127 would be negative where char is signed and would count as a
  // blank.
  return uint8_t(name.front()) > 32 && uint8_t(name.back()) > 32;
}

void CheckTableNames(const TFieldDefs& fields, const TIndexDefs& indexes) {
  for (const TFieldDef& field : fields) CheckNameLength(field.Name, "Field", "field");
  for (const TIndexDef& index : indexes) {
    CheckNameLength(index.Name, "Index", "index");
    if (index.Name.empty())
      throw Exception("Index name cannot be not blank. Please set non-blank index name.");
  }
  for (const TFieldDef& field : fields) CheckNameValid(field.Name, "field");
  for (const TIndexDef& index : indexes) CheckNameValid(index.Name, "index");
}

TTableDefinition BuildTableDefinition(const TFieldDefs& fields) {
  TTableDefinition table;
  bool haveRecordId = false;
  for (const TFieldDef& def : fields) {
    if (def.DataType == ftAutoInc && !haveRecordId) {
      haveRecordId = true;
      table.RecordIdName = Utf8ToAnsi(def.Name);
      table.RecordIdVisibility = kRecordIdVisible;
      // The record id gets no header, so the headers after it sit one place lower than their
      // definitions.
      continue;
    }
    TFieldHeader header;
    if (def.DataType == ftAutoInc) {
      header.Type = ftInteger;
      header.Size = 4;
    } else {
      header.Type = def.DataType;
      // Runs before the empty-name check, so a nameless field of an unsupported type raises the
      // type error.
      header.Size = StorageSize(def);
    }
    if (def.Name.empty())
      throw Exception("TKorvDataManager.CreateTable - field name is empty.");
    header.Name = Utf8ToAnsi(def.Name);
    header.Required = def.Required;
    if (IsBlobFieldType(header.Type)) ++table.BlobFieldCount;
    table.FieldHeaders.push_back(std::move(header));
  }
  if (!haveRecordId) {
    table.RecordIdName = "id" + std::to_string(GeneratedNameNumber());
    table.RecordIdVisibility = kRecordIdHidden;
  }
  const TRecordLayout layout = TRecordLayout::Compute(table.FieldHeaders, kCurrentTableVersion);
  if (!layout.FitsRecordLimit())
    throw Exception(std::string(kCreateTable) +
                    "the record is too large: its data size and its size plus 8 must stay "
                    "below 65536 bytes!");
  return table;
}

}  // namespace ferrox
