// The values of one raw Paradox record, decoded into a foreign row and encoded from one
// through pxlib's field functions, with Paradox's dates and times converted: a date is
// days since 1 January 0001 (day 1), a time milliseconds since midnight, a timestamp
// milliseconds since the same day 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foreign/foreign_row.h"
#include "foreign/paradox/paradox_document.h"

namespace ferrox {

// Fills row from record (every non-BLOB field; a BLOB field gets reference, or NULL when
// it holds no value). Text stays in the table's code page.
void DecodeParadoxRecord(TParadoxDocument& document, const uint8_t* record, int64_t reference,
                         TForeignRow& row);

// The offset of each field in a record.
std::vector<int> ParadoxFieldOffsets(const TParadoxHeader& header);

// Writes row into record (RecordSize bytes, zeroed first: zero is Paradox's NULL) and
// the BLOB values of blobs through the document's BLOB file.
void EncodeParadoxRecord(TParadoxDocument& document, const TForeignRow& row,
                         const std::vector<std::string>& blobs, uint8_t* record);

// Whether a field type keeps its value in the BLOB file.
bool IsParadoxBlobType(uint8_t type);

TDateTime ParadoxDateToDateTime(int32_t days);
int32_t DateTimeToParadoxDate(TDateTime value);

}  // namespace ferrox
