// The two directions between ODBC column types and the data-access field types: the
// field definition a column is reported as, and the column type (from the driver's own
// type list) a field definition is created as.
#pragma once

#include <string>
#include <vector>

#include "foreign/odbc/odbc_catalog.h"
#include "platform/data/field_defs.h"

namespace ferrox {

// The field type and size a column is shown as. Text is Unicode (ftWideString, Size in
// bytes of UTF-16), long text ftMemo, long or variable binary ftBlob; a type without a
// near field type gives ftUnknown, which the transfer skips.
TFieldDef FieldDefForColumn(const TOdbcColumn& column);

// The type text ("varchar(30)", "bigint") for a field definition, chosen from the
// driver's type list by the SQL types that can hold the field, in order of preference.
// Raises EOdbcError naming context when the driver has none of them.
std::string ColumnTypeFor(const TFieldDef& field, const std::vector<TOdbcTypeInfo>& types,
                          const TOdbcContext& context);

}  // namespace ferrox
