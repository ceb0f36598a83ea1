// Multi-row INSERTs executed group by group over buffers bound once, and the single-row
// INSERT over column-wise parameter arrays laid out afresh for each batch.
#include "foreign/odbc/odbc_table_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "foreign/odbc/odbc_sql_text.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Loads rows into a table inside transactions it controls itself. Append keeps rows until a count
// or byte limit is reached, then SendBatch sends them either as multi-row INSERTs (SendGroups) or
// through the single-row INSERT with parameter arrays (SendArrays). If the very first multi-row
// statement fails, the writer changes to the single-row form for good. Auto-commit is off from
// construction until Finish, which sends the rest and commits; without Finish the destructor rolls
// back what was not yet committed. Both forms share SlotWidth, FillColumn and BindSlot to lay out
// and bind values.
TOdbcTableWriter::TOdbcTableWriter(TOdbcConnection& connection, const std::string& table,
                                   const std::vector<TOdbcColumn>& columns,
                                   const std::vector<TFieldType>& fieldTypes,
                                   TOdbcInsertForm form, size_t maxParameters)
    : FConnection(connection),
      FTable(table),
      FStatement(connection, connection.Context().WithTable(table)),
      FColumns(columns),
      FForm(form) {
  for (size_t i = 0; i < columns.size(); ++i) {
    FKinds.push_back(ValueKindOf(fieldTypes[i]));
    FNames.push_back(columns[i].Name);
  }
  // Parameter numbers are 16-bit in ODBC.
  maxParameters = std::min<size_t>(maxParameters, 65535);
  // As many whole rows as the parameter limit allows, from 1 to kBatchRows. A limit of 100 with 30
  // columns gives 3 rows; with 200 columns the division gives 0, which is raised to 1.
  FRowsPerStatement = std::clamp<size_t>(maxParameters / std::max<size_t>(columns.size(), 1), 1,
                                         size_t(kBatchRows));
  if (FRowsPerStatement == 1) FForm = TOdbcInsertForm::SingleRow;
  FConnection.SetAutoCommit(false);
  try {
    // The single-row INSERT is prepared for either form, because SendGroups may fall back to it.
    FStatement.Prepare(InsertSql(table, FNames, connection.QuoteChar(), FStatement.Context()));
  } catch (...) {
    // The destructor does not run when a constructor throws, so auto-commit has to be restored
    // here.
    FConnection.SetAutoCommit(true);
    throw;
  }
}

// Without a completed Finish, rows still kept are dropped and the open transaction is undone.
// Batches that SendBatch has already committed stay in the table.
TOdbcTableWriter::~TOdbcTableWriter() {
  if (FFinished) return;
  // Nothing may escape a destructor; a failed rollback leaves the driver to drop the
  // transaction when the connection closes.
  try {
    FConnection.Rollback();
    FConnection.SetAutoCommit(true);
  } catch (const Exception&) {
  }
}

// A row shorter than the column list is filled up with default values, a longer one is cut. An
// error raised here can concern any row of the batch, not just the one being added.
void TOdbcTableWriter::Append(std::vector<TOdbcValue> row) {
  row.resize(FColumns.size());
  for (const TOdbcValue& value : row) FKeptBytes += value.Bytes.size();
  FRows.push_back(std::move(row));
  if (FRows.size() >= size_t(kBatchRows) || FKeptBytes >= kBatchBytes) SendBatch();
}

// A second call after success does nothing. If the last batch fails, FFinished stays false and the
// destructor rolls back, unless Finish is called again: the failed batch is gone by then, so that
// call commits what remains.
void TOdbcTableWriter::Finish() {
  if (FFinished) return;
  SendBatch();
  FConnection.Commit();
  FConnection.SetAutoCommit(true);
  FFinished = true;
}

namespace {

// The UTF-16LE bytes of a UTF-8 text. Most text is ASCII, whose characters widen
// byte by byte; the rest goes through the full conversion.
std::string Utf16LeOf(const std::string& utf8) {
  // The string starts as zeros and only the even positions are written, which leaves each high
  // byte 0: "Ab" becomes 41 00 62 00.
  std::string wide(utf8.size() * 2, '\0');
  for (size_t i = 0; i < utf8.size(); ++i) {
    // The first non-ASCII byte discards the work so far and converts the whole text again.
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) return Utf8ToUtf16LeBytes(utf8);
    wide[2 * i] = utf8[i];
  }
  return wide;
}

// "A to B" of rows counted from 1 over the writer's life.
std::string RowRange(int64_t first, int64_t last) {
  return std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

void TOdbcTableWriter::SendBatch() {
  if (FRows.empty()) return;
  size_t rows = FRows.size();
  try {
    if (FForm == TOdbcInsertForm::MultiRow) {
      SendGroups();
    } else {
      SendArrays();
    }
  } catch (EOdbcError&) {
    // Refused rows still count as given, so that row numbers in later messages match the order of
    // the Append calls. The batch is dropped, so the next Append starts an empty one.
    FRowsGiven += int64_t(rows);
    FRows.clear();
    FKeptBytes = 0;
    throw;
  }
  // Raised only after sending, because the error messages number the batch's rows from FRowsGiven
  // + 1.
  FRowsGiven += int64_t(rows);
  FRowsSent += int64_t(rows);
  FRowsSinceCommit += int64_t(rows);
  FRows.clear();
  FKeptBytes = 0;
  // Checked between batches, so a transaction can run somewhat over kCommitRows but never ends
  // inside a batch.
  if (FRowsSinceCommit >= kCommitRows) {
    FConnection.Commit();
    FRowsSinceCommit = 0;
  }
}

// Splits the batch into statements of FRowsPerStatement rows and a shorter last one: 10 rows at 4
// each go as 4, 4 and 2. Once one statement has succeeded, a refused group does not stop the
// others, and one error at the end names all refused ranges.
void TOdbcTableWriter::SendGroups() {
  std::optional<EOdbcError> failure;
  std::string failedRows;
  for (size_t first = 0; first < FRows.size(); first += FRowsPerStatement) {
    size_t last = std::min(FRows.size(), first + FRowsPerStatement);
    try {
      SendGroup(first, last);
    } catch (EOdbcError& error) {
      if (!FFormSettled) {
        // The first statement of the transaction failed: nothing is lost by rolling back,
        // and the single-row form tells a refused form from a refused row.
        FFormSettled = true;
        FForm = TOdbcInsertForm::SingleRow;
        // SendArrays sends the whole batch again, including this group, so the transaction is
        // emptied first. Preparing happens inside SendGroup, so a form refused at that step also
        // ends up here.
        FConnection.Rollback();
        SendArrays();
        return;
      }
      // The other groups still go: only the refused group's rows are lost.
      if (!failure) failure = error;
      if (!failedRows.empty()) failedRows += ", ";
      failedRows += RowRange(FRowsGiven + int64_t(first) + 1, FRowsGiven + int64_t(last));
      continue;
    }
    FFormSettled = true;
  }
  if (failure) {
    // With no earlier rows and 4 rows per statement, failures of the second and fourth groups add
    // " (rows 5 to 8, 13 to 16)".
    failure->SetMessage(failure->Message() + " (rows " + failedRows + ")");
    throw *failure;
  }
}

TOdbcTableWriter::TGroupInsert& TOdbcTableWriter::GroupInsertFor(size_t rows) {
  // Two prepared statements are kept: one for full groups and one for the last short size used. A
  // short group of another size replaces the second.
  TGroupInsert& group = rows == FRowsPerStatement ? FFullGroup : FShortGroup;
  if (group.Statement != nullptr && group.Rows == rows) return group;
  // The old statement is freed before its buffers are replaced, because its bindings point into
  // them.
  group.Statement.reset();
  group.Columns.assign(FColumns.size(), TParameterColumn{});
  group.Statement = std::make_unique<TOdbcStatement>(FConnection, FStatement.Context());
  group.Rows = rows;
  group.Statement->Prepare(
      InsertSql(FTable, FNames, FConnection.QuoteChar(), FStatement.Context(), rows));
  return group;
}

// Sends the kept rows from first up to, not including, last as one INSERT. The driver reads the
// bound memory only at Execute, so refilling the same buffers is enough for the next group as long
// as the slot width stays the same.
void TOdbcTableWriter::SendGroup(size_t first, size_t last) {
  TGroupInsert& group = GroupInsertFor(last - first);
  std::vector<std::vector<std::string>> texts(FColumns.size());  // kept until the execution
  for (size_t column = 0; column < FColumns.size(); ++column) {
    TParameterColumn& buffer = group.Columns[column];
    size_t width = SlotWidth(column, first, last, texts[column]);
    // A single value of 1,000,000 bytes in a group of 100 rows would otherwise need 100,000,000
    // bytes of slots.
    if (width * group.Rows > kMaxSlotBytes) {
      // One long value would blow every slot up to its size: each value is bound where it
      // lies, for this execution only.
      BindValuesInPlace(group, column, first, texts[column]);
      continue;
    }
    if (width > buffer.Width) {
      // Room to grow, so that a few longer values do not rebind the column each time.
      buffer.Width = buffer.Width == 0 ? width : std::max(width, buffer.Width * 2);
      if (buffer.Width * group.Rows > kMaxSlotBytes) buffer.Width = width;
      buffer.Data.assign(group.Rows * buffer.Width, 0);
      buffer.Lengths.assign(group.Rows, SQL_NULL_DATA);
    }
    FillColumn(column, first, last, texts[column], buffer);
    // Both drivers take a binary value's length when it is bound, not when it is sent.
    if (buffer.Bound != buffer.Width || FKinds[column] == TOdbcValueKind::Binary) {
      buffer.Bound = buffer.Width;
      for (size_t row = 0; row < group.Rows; ++row) {
        BindSlot(*group.Statement, ParameterNumber(row, column), column, buffer.Data.data() +
                 row * buffer.Width, buffer.Width, buffer.Lengths.data() + row);
      }
    }
  }
  group.Statement->Execute();
}

// Binds each row's parameter straight to the value's own bytes. The pointers lead into FRows and
// into the texts held by SendGroup, so neither may change before that method's Execute.
void TOdbcTableWriter::BindValuesInPlace(TGroupInsert& group, size_t column, size_t first,
                                         const std::vector<std::string>& texts) {
  TParameterColumn& buffer = group.Columns[column];
  buffer.Width = 0;  // the next group binds the slots again
  buffer.Bound = 0;
  buffer.Data.clear();
  buffer.Lengths.assign(group.Rows, SQL_NULL_DATA);
  for (size_t row = 0; row < group.Rows; ++row) {
    const TOdbcValue& value = FRows[first + row][column];
    const std::string& bytes = FKinds[column] == TOdbcValueKind::Text ? texts[row] : value.Bytes;
    if (!value.Null && FKinds[column] != TOdbcValueKind::None) {
      buffer.Lengths[row] = SQLLEN(bytes.size());
    }
    BindSlot(*group.Statement, ParameterNumber(row, column), column,
             reinterpret_cast<const uint8_t*>(bytes.data()), std::max<size_t>(bytes.size(), 1),
             buffer.Lengths.data() + row);
  }
}

// Sends the batch through the single-row INSERT, with as many rows per execution as the slot limit
// allows. On failure the message gives the range of the whole batch, not of the array that failed.
void TOdbcTableWriter::SendArrays() {
  try {
    if (BinaryLengthsDiffer()) {
      // An array shares one binding per column, which cannot carry binary values of different
      // lengths, so each row is executed alone.
      for (size_t row = 0; row < FRows.size(); ++row) SendRows(row, row + 1);
      return;
    }
    // Arrays as long as their slots stay within kMaxSlotBytes: one long value would make
    // every slot of its array as long.
    for (size_t first = 0; first < FRows.size();) {
      size_t widest = LongestSlot(first);
      // The first row is taken without a check, so a row over the limit still goes out alone and
      // the loop advances. With a limit of 100 and slots of 10, 10, 10 and 60, the fourth row
      // would need 60 * 4 = 240, so the array ends after three.
      size_t last = first + 1;
      for (; last < FRows.size(); ++last) {
        size_t wider = std::max(widest, LongestSlot(last));
        if (wider * (last + 1 - first) > kMaxSlotBytes) break;
        widest = wider;
      }
      SendRows(first, last);
      first = last;
    }
  } catch (EOdbcError& error) {
    error.SetMessage(error.Message() + " (rows " +
                     RowRange(FRowsGiven + 1, FRowsGiven + int64_t(FRows.size())) + ")");
    throw;
  }
}

bool TOdbcTableWriter::BinaryLengthsDiffer() const {
  for (size_t column = 0; column < FColumns.size(); ++column) {
    if (FKinds[column] != TOdbcValueKind::Binary) continue;
    for (const auto& row : FRows) {
      // NULLs are skipped except in row 0, whose Bytes size is the measure in any case. Lengths
      // 16, 16, NULL count as equal; 16, 16, 20 do not.
      if (!row[column].Null && row[column].Bytes.size() != FRows[0][column].Bytes.size()) {
        return true;
      }
    }
  }
  return false;
}

// Estimates from the UTF-8 size without converting, so the result may be too high but not too low:
// a two-byte "é" counts as 6 bytes and needs 4. Rows with only fixed-size kinds give 0 and never
// end an array.
size_t TOdbcTableWriter::LongestSlot(size_t row) const {
  size_t longest = 0;
  for (size_t column = 0; column < FColumns.size(); ++column) {
    // Text travels as UTF-16: up to twice its UTF-8 bytes, and a terminator.
    size_t bytes = FRows[row][column].Bytes.size();
    if (FKinds[column] == TOdbcValueKind::Text) longest = std::max(longest, 2 * bytes + 2);
    if (FKinds[column] == TOdbcValueKind::Binary) longest = std::max(longest, bytes);
  }
  return longest;
}

void TOdbcTableWriter::SendRows(size_t first, size_t last) {
  std::vector<TParameterColumn> buffers(FColumns.size());
  SQLULEN processed = 0;
  std::vector<SQLUSMALLINT> status(last - first);
  SQLHSTMT handle = FStatement.Handle();
  // Bindings from the previous call point at that call's local buffers, which no longer exist.
  FStatement.Check(SQLFreeStmt(handle, SQL_RESET_PARAMS), "resetting the parameters");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_TYPE,
                                  reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
                   "binding parameters by column");
  // The number of rows travels in the pointer argument itself, not through an address.
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE,
                                  reinterpret_cast<SQLPOINTER>(SQLULEN(last - first)), 0),
                   "setting the parameter array size");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0),
                   "setting the processed-rows counter");
  FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0),
                   "setting the row status array");
  // One list can serve all columns, because FillColumn copies the text into the buffer before the
  // next column overwrites it.
  std::vector<std::string> texts;
  for (size_t column = 0; column < FColumns.size(); ++column) {
    TParameterColumn& buffer = buffers[column];
    buffer.Width = SlotWidth(column, first, last, texts);
    buffer.Data.assign((last - first) * buffer.Width, 0);
    buffer.Lengths.assign(last - first, SQL_NULL_DATA);
    FillColumn(column, first, last, texts, buffer);
    BindSlot(FStatement, SQLUSMALLINT(column + 1), column, buffer.Data.data(), buffer.Width,
             buffer.Lengths.data());
  }
  FStatement.Execute();
  // The counters live on this frame: the statement must not keep their addresses.
  SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
}

size_t TOdbcTableWriter::SlotWidth(size_t column, size_t first, size_t last,
                                   std::vector<std::string>& texts) const {
  // Starting at 1 keeps slots from having no width when every value is empty or NULL.
  size_t width = 1;
  switch (FKinds[column]) {
    case TOdbcValueKind::Integer: return sizeof(SQLBIGINT);
    case TOdbcValueKind::Float: return sizeof(double);
    case TOdbcValueKind::Date: return sizeof(SQL_DATE_STRUCT);
    case TOdbcValueKind::Time: return sizeof(SQL_TIME_STRUCT);
    case TOdbcValueKind::DateTime: return sizeof(SQL_TIMESTAMP_STRUCT);
    case TOdbcValueKind::Text:
      // Text travels as UTF-16, converted once here for the fill.
      texts.assign(last - first, std::string());
      width = sizeof(SQLWCHAR);
      for (size_t row = first; row < last; ++row) {
        const TOdbcValue& value = FRows[row][column];
        std::string& text = texts[row - first];
        if (!value.Null) text = Utf16LeOf(value.Bytes);
        // Adds room for a terminator: "abc" takes 6 bytes of UTF-16 and needs a slot of 8.
        width = std::max(width, text.size() + sizeof(SQLWCHAR));
      }
      return width;
    case TOdbcValueKind::Binary:
    case TOdbcValueKind::None:
      for (size_t row = first; row < last; ++row) {
        width = std::max(width, FRows[row][column].Bytes.size());
      }
      return width;
  }
  return width;
}

// Expects a buffer whose Width came from SlotWidth over the same rows or is larger, since the
// copies below do not check the size. Bytes left in a slot by an earlier group do no harm, because
// the length entry tells the driver how many count.
void TOdbcTableWriter::FillColumn(size_t column, size_t first, size_t last,
                                  const std::vector<std::string>& texts,
                                  TParameterColumn& buffer) const {
  TOdbcValueKind kind = FKinds[column];
  for (size_t row = 0; row < last - first; ++row) {
    const TOdbcValue& value = FRows[first + row][column];
    uint8_t* slot = buffer.Data.data() + row * buffer.Width;
    SQLLEN& length = buffer.Lengths[row];
    // Set first for every row, so NULL values and columns of kind None are sent as NULL even when
    // a reused buffer held a length.
    length = SQL_NULL_DATA;
    if (value.Null || kind == TOdbcValueKind::None) continue;
    switch (kind) {
      case TOdbcValueKind::Integer: {
        SQLBIGINT number = value.Integer;
        // Slots lie in a plain byte array at multiples of Width, so values are copied in rather
        // than assigned through a typed pointer.
        std::memcpy(slot, &number, sizeof(number));
        length = sizeof(number);
        break;
      }
      case TOdbcValueKind::Float:
        std::memcpy(slot, &value.Float, sizeof(double));
        length = sizeof(double);
        break;
      case TOdbcValueKind::Date: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        // Only the date part is sent; the time of day in the value is left out.
        SQL_DATE_STRUCT date{stamp.year, stamp.month, stamp.day};
        std::memcpy(slot, &date, sizeof(date));
        length = sizeof(date);
        break;
      }
      case TOdbcValueKind::Time: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        SQL_TIME_STRUCT time{stamp.hour, stamp.minute, stamp.second};
        std::memcpy(slot, &time, sizeof(time));
        length = sizeof(time);
        break;
      }
      case TOdbcValueKind::DateTime: {
        SQL_TIMESTAMP_STRUCT stamp = ToSqlTimestamp(value.Float);
        std::memcpy(slot, &stamp, sizeof(stamp));
        length = sizeof(stamp);
        break;
      }
      case TOdbcValueKind::Text:
        std::memcpy(slot, texts[row].data(), texts[row].size());
        // The length is in bytes and leaves out the terminator.
        length = SQLLEN(texts[row].size());
        break;
      case TOdbcValueKind::Binary:
        std::memcpy(slot, value.Bytes.data(), value.Bytes.size());
        length = SQLLEN(value.Bytes.size());
        break;
      case TOdbcValueKind::None:
        break;
    }
  }
}

// Binds one parameter with the C type of the value's kind and the SQL type of the target column.
// The driver keeps both addresses until execution, so data and length must stay in place until
// then.
void TOdbcTableWriter::BindSlot(TOdbcStatement& statement, SQLUSMALLINT number, size_t column,
                                const uint8_t* data, size_t width, SQLLEN* length) {
  const TOdbcColumn& target = FColumns[column];
  SQLSMALLINT cType = SQL_C_BINARY;
  SQLSMALLINT sqlType = target.SqlType;
  SQLULEN size = SQLULEN(std::max<int64_t>(target.ColumnSize, 1));
  SQLSMALLINT digits = SQLSMALLINT(target.DecimalDigits);
  switch (FKinds[column]) {
    case TOdbcValueKind::Integer: cType = SQL_C_SBIGINT; break;
    case TOdbcValueKind::Float: cType = SQL_C_DOUBLE; break;
    case TOdbcValueKind::Date: cType = SQL_C_TYPE_DATE; break;
    case TOdbcValueKind::Time: cType = SQL_C_TYPE_TIME; break;
    case TOdbcValueKind::DateTime:
      cType = SQL_C_TYPE_TIMESTAMP;
      // ODBC counts the size of a timestamp in characters, 20 plus the fraction digits, so 3
      // digits make 23.
      size = 23;
      digits = 3;
      break;
    case TOdbcValueKind::Text:
      cType = SQL_C_WCHAR;
      // Width is in bytes, the size in UTF-16 units. A column of 10 with a slot of 62 bytes is
      // declared as 31, so the declared size covers the slot.
      size = std::max<SQLULEN>(size, width / sizeof(SQLWCHAR));
      break;
    case TOdbcValueKind::Binary:
    case TOdbcValueKind::None:
      size = std::max<SQLULEN>(size, width);
      break;
  }
  // Without a known column type, text is declared as wide varchar and everything else as
  // varbinary.
  if (sqlType == SQL_UNKNOWN_TYPE) sqlType = cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARBINARY;
  // The cast only satisfies the ODBC signature; the driver does not write to an input parameter.
  SQLRETURN result = SQLBindParameter(statement.Handle(), number, SQL_PARAM_INPUT, cType, sqlType, size,
                                      digits, const_cast<uint8_t*>(data), SQLLEN(width), length);
  statement.Check(result, "binding the value of column \"" + target.Name + "\"");
}

}  // namespace ferrox
