// The cursor of an alias table: positions over a forward SELECT, and conversions between
// the foreign row and the ODBC layer's values.
#include "foreign/odbc/odbc_cursor.h"

namespace ferrox {

// The definitions and the row count are read once, at opening. From then on FCount changes only
// through AppendRecord, so rows that others add meanwhile are not counted.
TOdbcCursor::TOdbcCursor(const std::string& alias, const std::string& table)
    : FTable(table), FSource(alias) {
  FSource.DescribeTable(table, FFieldDefs, FIndexDefs);
  FCount = FSource.RecordCount(table);
}

void TOdbcCursor::GetFieldDefs(TFieldDefs& defs) {
  defs.Clear();
  for (const TFieldDef& def : FFieldDefs) defs.Add(def.Name, def.DataType, def.Size, def.Required);
}

void TOdbcCursor::GetIndexDefs(TIndexDefs& defs) {
  defs.Clear();
  for (const TIndexDef& def : FIndexDefs) {
    // Add takes only name, fields and options, so the two field lists are copied separately.
    TIndexDef& added = defs.Add(def.Name, def.Fields, def.Options);
    added.DescFields = def.DescFields;
    added.CaseInsFields = def.CaseInsFields;
  }
}

int TOdbcCursor::RecordCount() { return int(FCount); }

// A negative position means before the first record, so -1 leads to 0. The row is actually
// fetched, so the end is found by the SELECT running out and not by FCount.
int64_t TOdbcCursor::NextRecord(int64_t position) {
  int64_t next = position < 0 ? 0 : position + 1;
  return SeekTo(next) ? next : -1;
}

// Pure arithmetic, with no row read: from before the start it gives the last position, and from 0
// it gives -1, meaning none. An empty table gives -1 as well.
int64_t TOdbcCursor::PriorRecord(int64_t position) {
  if (position < 0) return FCount - 1;
  return position - 1;
}

// The reader only moves forward. Going from position 5 to 3 opens a new SELECT and reads rows 0 to
// 3 again, while asking for the current position reads nothing.
bool TOdbcCursor::SeekTo(int64_t position) {
  if (position == FAppendedPosition) return true;
  if (FReader == nullptr || position < FReaderPosition) {
    // A writer still at work is finished before the SELECT opens, because its transaction holds
    // the connection.
    if (FWriter != nullptr) FWriter->Finish();
    FWriter.reset();
    FReader.reset();
    FReader = FSource.OpenReader(FTable, FFieldDefs);
    FReaderPosition = -1;
  }
  while (FReaderPosition < position) {
    if (!FReader->Next(FRow)) {
      // The exhausted reader is dropped, so the next seek starts from a fresh SELECT.
      FReader.reset();
      FReaderPosition = -1;
      return false;
    }
    // Counted only once the row has arrived, so FRow always belongs to FReaderPosition while a
    // reader is open.
    ++FReaderPosition;
  }
  return true;
}

// The reference points into FRow or FAppended, so it holds only until the next seek or append
// overwrites them.
const std::vector<TOdbcValue>& TOdbcCursor::ValuesAt(int64_t position) {
  if (position == FAppendedPosition) return FAppended;
  if (!SeekTo(position)) {
    OdbcFail(FSource.Connection().Context().WithTable(FTable),
             "row " + std::to_string(position + 1) + " is no longer there");
  }
  return FRow;
}

void TOdbcCursor::ReadRecord(int64_t position, TForeignRow& row) {
  const std::vector<TOdbcValue>& values = ValuesAt(position);
  row.Clear();
  for (int column = 0; column < row.ColumnCount(); ++column) {
    const TOdbcValue& value = values[size_t(column)];
    if (value.Null) continue;
    TFieldType type = row.Layout().Type(column);
    if (row.Layout().IsBlob(column)) {
      // The row keeps only the record's position in place of the data; ReadBlob gets it back as
      // its reference and seeks there.
      row.SetBlobReference(column, position);
      continue;
    }
    switch (ValueKindOf(type)) {
      case TOdbcValueKind::Integer:
        if (type == ftBoolean) {
          row.SetBoolean(column, value.Integer != 0);
        } else {
          row.SetInteger(column, value.Integer);
        }
        break;
      case TOdbcValueKind::Float:
        row.SetFloat(column, value.Float);
        break;
      case TOdbcValueKind::Date:
      case TOdbcValueKind::Time:
      case TOdbcValueKind::DateTime:
        row.SetDateTime(column, value.Float);
        break;
      case TOdbcValueKind::Text:
        if (type == ftWideString) {
          row.SetWideText(column, value.Bytes);
        } else {
          row.SetText(column, value.Bytes);
        }
        break;
      case TOdbcValueKind::Binary:
        row.SetBytes(column, value.Bytes);
        break;
      case TOdbcValueKind::None:
        break;
    }
  }
}

// A reference to a record behind the reader restarts the SELECT, so reading BLOBs in record order
// is much cheaper.
std::string TOdbcCursor::ReadBlob(int column, int64_t reference) {
  return ValuesAt(reference)[size_t(column)].Bytes;
}

// The reverse of ReadRecord. Each value starts out as NULL and is filled only if the row has data;
// blobs is indexed by column number and may be shorter than the row, the missing entries counting
// as NULL.
std::vector<TOdbcValue> TOdbcCursor::ValuesOf(const TForeignRow& row,
                                              const std::vector<std::string>& blobs) {
  std::vector<TOdbcValue> values(size_t(row.ColumnCount()));
  for (int column = 0; column < row.ColumnCount(); ++column) {
    TOdbcValue& value = values[size_t(column)];
    TFieldType type = row.Layout().Type(column);
    if (row.Layout().IsBlob(column)) {
      // A NULL BLOB comes as an empty value.
      value.Null = size_t(column) >= blobs.size() || blobs[size_t(column)].empty();
      if (!value.Null) value.Bytes = blobs[size_t(column)];
      continue;
    }
    if (row.IsNull(column)) continue;
    value.Null = false;
    switch (ValueKindOf(type)) {
      case TOdbcValueKind::Integer:
        value.Integer = type == ftBoolean ? int64_t(row.Boolean(column)) : row.Integer(column);
        break;
      case TOdbcValueKind::Float:
        value.Float = row.Float(column);
        break;
      case TOdbcValueKind::Date:
      case TOdbcValueKind::Time:
      case TOdbcValueKind::DateTime:
        value.Float = row.DateTime(column);
        break;
      case TOdbcValueKind::Text:
        value.Bytes = type == ftWideString ? row.WideText(column) : std::string(row.Text(column));
        break;
      case TOdbcValueKind::Binary:
        value.Bytes = std::string(row.Bytes(column));
        break;
      case TOdbcValueKind::None:
        value.Null = true;
        break;
    }
  }
  return values;
}

int64_t TOdbcCursor::AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) {
  // The writer's transaction holds the connection: a reader is not kept beside it.
  FReader.reset();
  FReaderPosition = -1;
  // The writer stays open across appends, so a run of them shares one, until Flush or a seek that
  // needs a new reader finishes it.
  if (FWriter == nullptr) FWriter = FSource.OpenWriter(FTable, FFieldDefs);
  // The values are kept so that the new record can be read back at once without a reader, which
  // would end the writer. Only the latest append is held this way.
  FAppended = ValuesOf(row, blobs);
  FWriter->Append(FAppended);
  // Reached only if the append did not raise. With three records the new one gets position 3 and
  // the count becomes 4.
  FAppendedPosition = FCount++;
  return FAppendedPosition;
}

// Does nothing when no append is pending, so it may be called repeatedly.
void TOdbcCursor::Flush() {
  if (FWriter == nullptr) return;
  FWriter->Finish();
  FWriter.reset();
}

}  // namespace ferrox
