// The field class that shows each field type, as a dataset makes its default fields, and
// the type names that messages use.
#pragma once

#include <memory>

#include "platform/data/field.h"
#include "platform/data/field_type.h"

namespace ferrox {

// A new field of the class for type, or nullptr for a type no field class shows
// (ftUnknown, ftCursor and the kinds after ftLargeint).
std::unique_ptr<TField> CreateFieldForType(TFieldType type);

// "String", "Integer", ... ; "Unknown" for a value outside the list.
const char* FieldTypeName(TFieldType type);

}  // namespace ferrox
