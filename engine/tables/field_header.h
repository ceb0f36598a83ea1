// The column description of a stored table: the field header kept in the record file and
// the rules of which field types a table can store, how many record bytes each takes and
// which of them an index key may use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/field_type.h"

namespace ferrox {

// One stored column, in field order. The name holds the engine's ANSI bytes as they stand
// in the record file (at most 255 of them); Size is the storage size inside the record,
// not the declared size of the definition.
struct TFieldHeader {
  std::string Name;        // ANSI, compared ignoring case
  TFieldType Type = ftUnknown;
  int32_t Size = 0;        // bytes of the record the column occupies
  bool Required = false;   // the definition's Required flag
};

using TFieldHeaderList = std::vector<TFieldHeader>;

// The types a table stores, as a column of its record; ftAutoInc is not among them (it
// becomes the record id or an ftInteger column).
bool IsStorableFieldType(TFieldType type);
// ftBlob, ftMemo, ftGraphic and ftFmtMemo: values kept in the BLOB files.
bool IsBlobFieldType(TFieldType type);
// Types an index key may name: ordinals 1 to 11, 24 and 25.
bool IsIndexableFieldType(TFieldType type);
// The storage size of the fixed-size types (2, 4 or 8); 0 for the others.
int32_t FixedStorageSize(TFieldType type);
// Whether a field header of a stored type carries a size such a column can have (a record
// file from outside may say anything).
bool PlausibleFieldSize(const TFieldHeader& header);

}  // namespace ferrox
