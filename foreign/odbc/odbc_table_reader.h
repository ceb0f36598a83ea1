// TOdbcTableReader: the rows of one table, read forward once with a SELECT of its
// columns, each cell in the form of the column's field type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foreign/odbc/odbc_statement.h"
#include "foreign/odbc/odbc_value.h"
#include "platform/data/field_defs.h"

namespace ferrox {

// The connection must outlive the reader. fields gives, per column, the name and the
// field type it is read as (FieldDefForColumn); ftUnknown columns are not selected and
// stay NULL.
class TOdbcTableReader {
public:
  TOdbcTableReader(TOdbcConnection& connection, const std::string& table,
                   const TFieldDefs& fields);

  // The next row into row (one value per field); false after the last row.
  bool Next(std::vector<TOdbcValue>& row);

private:
  void ReadCell(int column, TFieldType type, TOdbcValue& value);

  TOdbcStatement FStatement;
  std::vector<int> FFieldIndexes;  // per selected column, the field it fills
  std::vector<TFieldType> FTypes;  // per field
};

}  // namespace ferrox
