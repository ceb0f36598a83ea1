// What a new table is made of: the name rules checked before anything is written, and the
// field headers and record id built from the field definitions. CreateTable of the data
// manager uses both; nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/tables/field_header.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace ferrox {

inline constexpr int32_t kMaxNameLength = 253;        // field and index names
inline constexpr int32_t kOldLayoutNameLength = 20;   // names of versions up to 4.49
inline constexpr uint8_t kRecordIdVisible = 0xF0;     // shown as an ftAutoInc field
inline constexpr uint8_t kRecordIdHidden = 0xFC;

// The columns and record id of a table to be created.
struct TTableDefinition {
  TFieldHeaderList FieldHeaders;  // stored columns, in field order
  std::string RecordIdName;       // ANSI
  uint8_t RecordIdVisibility = kRecordIdHidden;
  int32_t BlobFieldCount = 0;
};

// A name is valid when it holds none of ".[]" and trimming the characters up to 32 from
// both ends leaves it unchanged. name holds ANSI bytes.
bool IsValidTableName(const std::string& name);

// The checks in their order: field name lengths, each index name's length and emptiness,
// field name validity, index name validity. Raises the first failure's message.
void CheckTableNames(const TFieldDefs& fields, const TIndexDefs& indexes);

// The record id (the first ftAutoInc definition, else a hidden "id" plus a generated
// number) and one field header per other definition. Raises for an unsupported type, an
// illegal size, an empty name, and a record that would reach 65536 bytes.
TTableDefinition BuildTableDefinition(const TFieldDefs& fields);

}  // namespace ferrox
