// Copying one field's value into a field of another dataset, by the target's type: the
// part that import and export share, and the copy of native bytes for the pairs whose
// native form is one and the same on both sides.
#pragma once

#include "platform/data/field.h"

namespace ferrox {

// Copies a text, integer, Boolean, floating-point, date or time value (64-bit integers
// whole) and answers true; answers false for any other target type, which the caller
// copies itself.
bool CopyScalarFieldValue(TField& source, TField& target);

// Copies the value as the native bytes both fields carry, when source and target have the
// same integer, Boolean, floating-point, date or time type, or both hold text of one size
// (datasets hand text over in the engine's code page): the bytes stored are those the
// accessors of CopyScalarFieldValue leave, without their conversions to and from text,
// doubles and dates. A NULL source writes nothing. Answers false, doing nothing, for any
// other pair.
bool CopyNativeFieldValue(TField& source, TField& target);

}  // namespace ferrox
