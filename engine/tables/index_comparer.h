// The comparison rules of an index: how two records (or a record and a sought key) order
// under an index definition. They fix the order of every index array and of key searches.
#pragma once

#include <cstdint>

#include "engine/tables/field_header.h"
#include "engine/tables/index_header.h"
#include "engine/tables/index_record_source.h"

namespace ferrox {

// Negative when record a comes before record b under index, 0 for the same key, positive
// after. a and b point at whole records of table's layout. With partialKey, string parts
// compare only as many characters as b holds (b is the key sought); caseInsensitive makes
// every string part ignore case. Parts: the record id as unsigned, never reversed; NULL
// before any value; then by type; a descending part reverses its result.
int CompareRecordsByIndex(const TIndexHeader& index, const TIndexRecordSource& table,
                          const uint8_t* a, const uint8_t* b, bool partialKey = false,
                          bool caseInsensitive = false);

// Whether column fieldNo of record is NULL.
bool IsFieldNull(const TIndexRecordSource& table, const uint8_t* record, int32_t fieldNo);

}  // namespace ferrox
