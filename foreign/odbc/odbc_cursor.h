// TOdbcCursor: one table of an alias opened for the foreign table: its definitions from
// the catalog, its rows read forward by a SELECT, and the rows appended through the
// table writer's batched INSERTs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_driver.h"
#include "foreign/odbc/odbc_source.h"

namespace ferrox {

// Positions are 0-based row numbers in the order the SELECT returns them. Reading goes
// forward; asking for an earlier row runs the SELECT again (after sending the appended
// rows, so that they are seen). Owns its own connection to the alias. Text is UTF-8
// (CodePage 0). Appended rows are committed by Flush; a cursor destroyed before Flush
// rolls back what was not yet committed.
class TOdbcCursor : public TForeignCursor {
public:
  TOdbcCursor(const std::string& alias, const std::string& table);

  void GetFieldDefs(TFieldDefs& defs) override;
  void GetIndexDefs(TIndexDefs& defs) override;
  int CodePage() override { return 0; }
  int RecordCount() override;
  int64_t NextRecord(int64_t position) override;
  int64_t PriorRecord(int64_t position) override;
  void ReadRecord(int64_t position, TForeignRow& row) override;
  std::string ReadBlob(int column, int64_t reference) override;
  int64_t AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) override;
  void Flush() override;

private:
  // Puts the reader on the row at position; false when there is no such row.
  bool SeekTo(int64_t position);
  // The values of the row at position (the last appended one is kept in memory).
  const std::vector<TOdbcValue>& ValuesAt(int64_t position);
  std::vector<TOdbcValue> ValuesOf(const TForeignRow& row, const std::vector<std::string>& blobs);

  std::string FTable;
  TOdbcSource FSource;
  TFieldDefs FFieldDefs;
  TIndexDefs FIndexDefs;
  int64_t FCount = 0;                        // rows at open plus rows appended since
  std::unique_ptr<TOdbcTableReader> FReader;  // open while reading
  int64_t FReaderPosition = -1;              // the position of FRow, -1 before the first
  std::vector<TOdbcValue> FRow;              // the reader's current row
  std::unique_ptr<TOdbcTableWriter> FWriter;  // open while appending
  int64_t FAppendedPosition = -1;            // position of FAppended, -1 none
  std::vector<TOdbcValue> FAppended;         // the last row appended
};

}  // namespace ferrox
