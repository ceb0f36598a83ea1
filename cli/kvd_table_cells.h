// Reading one CSV cell in the cell forms of kvd dump (empty for NULL, ISO 8601 dates and
// times, true/false, base64 for bytes, UTF-8 text): into a field for kvd load, or as the
// value of a search for kvd find.
#pragma once

#include <cstdint>

#include "cli/kvd_csv.h"
#include "platform/data/field.h"
#include "platform/system/variant.h"

namespace ferrox {

// Sets field (of a record being appended) from cell. Text the code page cannot hold is
// stored with "?" and the characters replaced are added to replaced. Raises Exception
// with the reason when the cell does not fit the field's type or size.
void SetFieldFromCell(TField& field, const TKvdCsvCell& cell, int64_t& replaced);

// The value cell stands for in field's type, as a search key: Null for an empty unquoted
// cell, numbers, Booleans and dates read as kvd load reads them, any other cell as its
// text. Raises Exception with the reason when the cell does not fit the field's type.
TVariant CellSearchValue(TField& field, const TKvdCsvCell& cell);

}  // namespace ferrox
