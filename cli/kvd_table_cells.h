// Writing one CSV cell of kvd load into a field, in the cell forms of kvd dump: empty for
// NULL, ISO 8601 dates and times, true/false, base64 for bytes, UTF-8 text.
#pragma once

#include <cstdint>

#include "cli/kvd_csv.h"
#include "platform/data/field.h"

namespace ferrox {

// Sets field (of a record being appended) from cell. Text the code page cannot hold is
// stored with "?" and the characters replaced are added to replaced. Raises Exception
// with the reason when the cell does not fit the field's type or size.
void SetFieldFromCell(TField& field, const TKvdCsvCell& cell, int64_t& replaced);

}  // namespace ferrox
