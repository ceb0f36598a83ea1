// Copying one field's value into a field of another dataset, by the target's type: the
// part that import and export share.
#pragma once

#include "platform/data/field.h"

namespace ferrox {

// Copies a text, integer, Boolean, floating-point, date or time value (64-bit integers
// whole) and answers true; answers false for any other target type, which the caller
// copies itself.
bool CopyScalarFieldValue(TField& source, TField& target);

}  // namespace ferrox
