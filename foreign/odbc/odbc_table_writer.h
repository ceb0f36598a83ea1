// TOdbcTableWriter: appends rows to one table with a prepared INSERT whose parameters
// are bound as arrays, in a transaction that is committed every 10,000 rows and at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foreign/odbc/odbc_catalog.h"
#include "foreign/odbc/odbc_statement.h"
#include "foreign/odbc/odbc_value.h"

namespace ferrox {

// Rows are kept until an array is full (kBatchRows rows, or kBatchBytes bytes of text and
// binary values) and then sent in one execution, so a failing row is reported when its
// array is sent, naming the rows of that array. An array whose binary values differ in
// length is sent one row at a time: the SQLite driver takes the first value's length
// for every binary value of an array. The connection must outlive the writer
// and must not run other statements while the writer is open (its transaction is the
// writer's). Destroying a writer without Finish rolls back what was not committed.
class TOdbcTableWriter {
public:
  static constexpr int kBatchRows = 1000;
  static constexpr int kCommitRows = 10000;
  static constexpr size_t kBatchBytes = size_t(16) << 20;

  // columns are the table's columns that receive values, with the field type each value
  // comes in (a value kind of None is not written).
  TOdbcTableWriter(TOdbcConnection& connection, const std::string& table,
                   const std::vector<TOdbcColumn>& columns,
                   const std::vector<TFieldType>& fieldTypes);
  ~TOdbcTableWriter();
  TOdbcTableWriter(const TOdbcTableWriter&) = delete;
  TOdbcTableWriter& operator=(const TOdbcTableWriter&) = delete;

  // One row, a value per column given to the constructor.
  void Append(std::vector<TOdbcValue> row);
  // Sends what is kept and commits; the connection returns to autocommit.
  void Finish();
  int64_t RowsWritten() const { return FRowsSent; }

private:
  // One bound parameter column of the array being sent.
  struct TParameterColumn {
    std::vector<uint8_t> Data;     // Rows x Width bytes
    std::vector<SQLLEN> Lengths;   // per row: length or SQL_NULL_DATA
    size_t Width = 0;
  };

  void SendBatch();
  // Binds rows [first, last) of FRows as arrays and executes them once.
  void SendRows(size_t first, size_t last);
  bool BinaryLengthsDiffer() const;
  void BindColumn(size_t column, TParameterColumn& buffer);
  void FillColumn(size_t column, size_t first, size_t last, TParameterColumn& buffer);

  TOdbcConnection& FConnection;
  TOdbcStatement FStatement;
  std::vector<TOdbcColumn> FColumns;
  std::vector<TOdbcValueKind> FKinds;       // per column
  std::vector<std::vector<TOdbcValue>> FRows;  // kept until the array is sent
  size_t FKeptBytes = 0;
  int64_t FRowsSent = 0;
  int64_t FRowsSinceCommit = 0;
  bool FFinished = false;
};

}  // namespace ferrox
