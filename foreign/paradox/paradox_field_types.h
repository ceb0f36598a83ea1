// Paradox field types and the data-access field types, both ways: what a table's field
// is shown as, and what a field definition is created as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/field_defs.h"

namespace ferrox {

// The field definition of a Paradox field (type byte and size byte as in the header):
// alpha ftString of its size, bytes ftBytes, BCD ftBCD with its decimals, and so on.
TFieldDef ParadoxFieldDef(const std::string& name, uint8_t type, int size);

// The Paradox type and size byte a field definition is created as. A string longer than
// 255 characters becomes a memo and a large integer a number; *changed, when given,
// receives a note of such a change for the caller's messages. Raises Exception naming
// the field when no Paradox type can hold it.
struct TParadoxFieldSpec {
  uint8_t Type = 0;
  int Size = 0;  // the size byte (for BLOB kinds 10 + the bytes kept in the record)
};
TParadoxFieldSpec ParadoxFieldSpecFor(const TFieldDef& field, std::string* changed = nullptr);

}  // namespace ferrox
