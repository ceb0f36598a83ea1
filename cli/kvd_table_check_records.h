// kvd check's own reading of a table's record file: the table header and field headers
// checked as the engine would refuse them, the record count against the file's size, and,
// given the table password, every encrypted record against its checksum slot. Done on the
// file's bytes, so that a fault is named with its record rather than failing the open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/kvd_table_check_problems.h"
#include "cli/kvd_table_database.h"
#include "engine/tables/field_header.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_header.h"

namespace ferrox {

// What the headers of a record file say, once they make sense.
struct TKvdRecordFile {
  TTableHeader Header;
  TFieldHeaderList Fields;
  TRecordLayout Layout;
  int64_t HeaderSize = 0;       // H: where record 0 starts
  int32_t PresentRecords = 0;   // records the file holds whole (the header's count at most)
};

// Reads and checks the headers of file (the table's ".dat", named datName in problems).
// nullopt, with the reason in problems, when they cannot be used; a file too short for its
// records is a problem naming the first missing record, and the rest is still usable.
std::optional<TKvdRecordFile> CheckRecordFileHeaders(TKvdTableFile& file, const std::string& datName,
                                                     TKvdTableProblems& problems);

enum class TKvdRecordCheck { Checked, WrongPassword };

// Called once for each item check looks at, to move its progress bar.
using TKvdCheckStep = std::function<void()>;

// Deciphers every record the file holds with password (UTF-8) and compares it with its
// checksum slot; each mismatch names its record. When no record matches, the password is
// taken to be wrong and nothing is reported. Takes the engine's delay of a password check.
// step is called for each record.
TKvdRecordCheck CheckEncryptedRecords(TKvdTableFile& file, const TKvdRecordFile& records,
                                      const std::string& password, const std::string& datName,
                                      TKvdTableProblems& problems, const TKvdCheckStep& step);

}  // namespace ferrox
