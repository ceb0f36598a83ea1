// The values of dBASE columns: which data-access type each column type shows as, and
// the conversion of a column's bytes in a record to and from a TForeignRow value, for
// every type of every level (C N F L D M B G P I O @ + T Y V Q W).
#pragma once

#include <cstdint>

#include "foreign/dbase/dbase_header.h"
#include "foreign/foreign_row.h"

namespace ferrox::dbase {

// The type a column shows and its size (characters for strings, 0 otherwise).
TFieldType ShownFieldType(const TDBaseField& field, const TDBaseHeader& header, int& size);

// Whether the column holds a memo block number (its value is in the memo file).
bool IsMemoColumn(const TDBaseField& field, const TDBaseHeader& header);

// Fills column of row from the record's bytes (the record starts with its deletion flag).
// A memo column gets the block number as its BLOB reference, or NULL when it has none.
void DecodeField(const TDBaseField& field, const TDBaseHeader& header, const uint8_t* record,
                 TForeignRow& row, int column);

// Writes column of row into the record's bytes; memoBlock is the block a memo column's
// value was stored at (0: none). Raises when the value does not fit the column.
void EncodeField(const TDBaseField& field, const TDBaseHeader& header, const TForeignRow& row,
                 int column, uint32_t memoBlock, uint8_t* record);

// The sortable encodings of dBASE 7 (big-endian, sign bit flipped), shared with the tests.
int32_t DecodeLevel7Integer(const uint8_t* bytes);
void EncodeLevel7Integer(int32_t value, uint8_t* bytes);
double DecodeLevel7Double(const uint8_t* bytes);
void EncodeLevel7Double(double value, uint8_t* bytes);

// Julian day numbers of TDateTime days (2415019 is 30 December 1899).
constexpr int32_t kJulianDayOfDateTimeZero = 2415019;

}  // namespace ferrox::dbase
