// The table definition of kvd load as written on its command line: the --fields SPEC
// (Name:Type[:Size][:required] items joined by ",") and each --index
// (NAME:FIELDS[:OPTIONS], fields joined by ";", options by "+").
#pragma once

#include <string>

#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace ferrox {

// Appends the fields of spec to defs; raises EKvdUsageError naming the item at fault.
void ParseFieldSpec(const std::string& spec, TFieldDefs& defs);

// Appends the index of text to defs; raises EKvdUsageError naming what is wrong.
void ParseIndexSpec(const std::string& text, TIndexDefs& defs);

// The option words of kvd: "primary", "unique", "descending", "case-insensitive", and
// "expression" and "non-maintained" for stored indexes that have them.
std::string IndexOptionWords(TIndexOptions options, const char* separator);

}  // namespace ferrox
