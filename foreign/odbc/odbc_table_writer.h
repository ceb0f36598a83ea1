// TOdbcTableWriter: appends rows to one table with prepared INSERTs whose values are all
// bound as parameters, in a transaction that is committed every 10,000 rows and at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foreign/odbc/odbc_catalog.h"
#include "foreign/odbc/odbc_statement.h"
#include "foreign/odbc/odbc_value.h"

namespace ferrox {

// How rows travel. MultiRow: one INSERT with a VALUES list of many rows, executed once per
// group of rows (PostgreSQL's driver runs a parameter array as one statement a row, each
// in its own savepoint). SingleRow: an INSERT of one row bound to parameter arrays.
enum class TOdbcInsertForm { MultiRow, SingleRow };

// Rows are kept until a batch is full (kBatchRows rows, or kBatchBytes bytes of text and
// binary values) and then sent group by group, so a failing row is reported when its
// batch is sent, naming the rows of its group (the batch's other groups still go). A
// driver that refuses the first multi-row INSERT (its syntax, or too many parameters)
// gets the single-row form for the rest of the writer: the refusal comes before anything
// else of the transaction, which is rolled back and the rows sent again. In the
// single-row form a batch whose binary values differ in length is sent one row at a time:
// the SQLite driver takes the first value's length for every binary value of an array.
// The connection must outlive the writer and must not run other statements while the
// writer is open (its transaction is the writer's). Destroying a writer without Finish
// rolls back what was not committed.
class TOdbcTableWriter {
public:
  static constexpr int kBatchRows = 1000;
  static constexpr int kCommitRows = 10000;
  static constexpr size_t kBatchBytes = size_t(16) << 20;
  // Parameters of one multi-row INSERT: SQLite's default limit, below PostgreSQL's 65,535.
  static constexpr size_t kMaxStatementParameters = 32766;
  // Bytes of one column's slots: beyond, a group binds its values where they lie, and
  // the single-row form sends shorter arrays.
  static constexpr size_t kMaxSlotBytes = size_t(16) << 20;

  // columns are the table's columns that receive values, with the field type each value
  // comes in (a value kind of None is not written). form is the form tried first;
  // maxParameters caps the parameters of one multi-row INSERT.
  TOdbcTableWriter(TOdbcConnection& connection, const std::string& table,
                   const std::vector<TOdbcColumn>& columns,
                   const std::vector<TFieldType>& fieldTypes,
                   TOdbcInsertForm form = TOdbcInsertForm::MultiRow,
                   size_t maxParameters = kMaxStatementParameters);
  ~TOdbcTableWriter();
  TOdbcTableWriter(const TOdbcTableWriter&) = delete;
  TOdbcTableWriter& operator=(const TOdbcTableWriter&) = delete;

  // One row, a value per column given to the constructor.
  void Append(std::vector<TOdbcValue> row);
  // Sends what is kept and commits; the connection returns to autocommit.
  void Finish();
  int64_t RowsWritten() const { return FRowsSent; }
  // The form in use: MultiRow until a driver refused it.
  TOdbcInsertForm Form() const { return FForm; }
  // Rows of one multi-row INSERT; the last group of a batch may hold fewer.
  size_t RowsPerStatement() const { return FRowsPerStatement; }

private:
  // The values of one column for a run of rows, laid out as an array of Width-byte slots.
  struct TParameterColumn {
    std::vector<uint8_t> Data;     // Rows x Width bytes
    std::vector<SQLLEN> Lengths;   // per row: length or SQL_NULL_DATA
    size_t Width = 0;
    size_t Bound = 0;              // the width the slots are bound with, 0 when not bound
  };
  // A prepared multi-row INSERT with its buffers, bound once and again only when a
  // column's longest value outgrows its slots.
  struct TGroupInsert {
    std::unique_ptr<TOdbcStatement> Statement;
    size_t Rows = 0;
    std::vector<TParameterColumn> Columns;
  };

  void SendBatch();
  void SendGroups();
  void SendGroup(size_t first, size_t last);
  TGroupInsert& GroupInsertFor(size_t rows);
  // Binds rows [first, last) of FRows as parameter arrays of the single-row INSERT and
  // executes them once.
  void SendArrays();
  void SendRows(size_t first, size_t last);
  bool BinaryLengthsDiffer() const;
  // The longest slot a text or binary value of row needs.
  size_t LongestSlot(size_t row) const;
  // Binds the values of column for the rows of group where they lie (the bytes, or texts).
  void BindValuesInPlace(TGroupInsert& group, size_t column, size_t first,
                         const std::vector<std::string>& texts);
  SQLUSMALLINT ParameterNumber(size_t row, size_t column) const {
    return SQLUSMALLINT(row * FColumns.size() + column + 1);
  }
  // The UTF-16 texts of a text column for rows [first, last), and the slot width its
  // values need.
  size_t SlotWidth(size_t column, size_t first, size_t last, std::vector<std::string>& texts) const;
  void FillColumn(size_t column, size_t first, size_t last, const std::vector<std::string>& texts,
                  TParameterColumn& buffer) const;
  // Binds parameter number (1-based) of statement, a value of column, to width bytes at
  // data with its length (or SQL_NULL_DATA) at length.
  void BindSlot(TOdbcStatement& statement, SQLUSMALLINT number, size_t column,
                const uint8_t* data, size_t width, SQLLEN* length);

  TOdbcConnection& FConnection;
  std::string FTable;
  std::vector<std::string> FNames;          // column names, for the INSERT texts
  TOdbcStatement FStatement;                // the single-row INSERT
  std::vector<TOdbcColumn> FColumns;
  std::vector<TOdbcValueKind> FKinds;       // per column
  TOdbcInsertForm FForm;
  bool FFormSettled = false;                // the first multi-row INSERT has been tried
  size_t FRowsPerStatement = 1;
  TGroupInsert FFullGroup;                  // FRowsPerStatement rows
  TGroupInsert FShortGroup;                 // the last group of a batch, when shorter
  std::vector<std::vector<TOdbcValue>> FRows;  // kept until the batch is sent
  size_t FKeptBytes = 0;
  int64_t FRowsSent = 0;                    // rows of batches sent whole
  int64_t FRowsGiven = 0;                   // rows of batches sent, whole or not, for naming rows
  int64_t FRowsSinceCommit = 0;
  bool FFinished = false;
};

}  // namespace ferrox
