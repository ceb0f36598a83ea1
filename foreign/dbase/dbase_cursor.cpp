// TDBaseCursor: the foreign-interface view of a dBASE table file.
#include "foreign/dbase/dbase_cursor.h"

#include "foreign/dbase/dbase_field_codec.h"
#include "foreign/dbase/dbase_format.h"
#include "foreign/dbase/dbase_language_driver.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox::dbase {

// Presents a dBASE file as rows and columns, leaving out system fields and deleted records. Column
// c of a row is the header field FColumns[c], so the two numberings differ once a system field
// comes before it. Positions count stored records, deleted ones included, and therefore have gaps.
// The file is opened for reading only, and the first AppendRecord replaces it with a writable one.
TDBaseCursor::TDBaseCursor(const std::string& path, const TForeignTableOptions& options)
    : FPath(path) {
  FFile = std::make_unique<TDBaseTableFile>(path, false, options.CodePage);
  // A code page of 0 in the options means the one the table's language driver names. That is known
  // only once the header is read, so the file is opened first and told the result afterwards.
  FCodePage = options.CodePage != 0 ? options.CodePage
                                    : CodePageOfLanguageDriver(Header().LanguageDriver);
  FFile->SetCodePage(FCodePage);
  for (size_t i = 0; i < Header().Fields.size(); ++i) {
    if (!Header().Fields[i].System) FColumns.push_back(int(i));
  }
}

std::string TDBaseCursor::NameInUtf8(const std::string& stored) const {
  return AnsiToUtf8(stored, FCodePage);
}

void TDBaseCursor::GetFieldDefs(TFieldDefs& defs) {
  defs.Clear();
  for (int index : FColumns) {
    const TDBaseField& field = Header().Fields[size_t(index)];
    int size = 0;
    TFieldType type = ShownFieldType(field, Header(), size);
    defs.Add(NameInUtf8(field.Name), type, size, false);
  }
}

void TDBaseCursor::GetIndexDefs(TIndexDefs& defs) {
  defs.Clear();
  for (const TMdxTag& tag : FFile->Tags()) {
    TIndexOptions options = 0;
    if (tag.Unique) options |= ixUnique;
    if (tag.Descending) options |= ixDescending;
    std::string fields;
    // A maintainable tag is described by its key fields, joined as "A;B". Any other keeps an empty
    // field list and carries its expression in Source.
    if (tag.Maintainable()) {
      if (tag.Upper) options |= ixCaseInsensitive;
      for (int field : tag.KeyFields) {
        if (!fields.empty()) fields += ';';
        fields += NameInUtf8(Header().Fields[size_t(field)].Name);
      }
    } else {
      options |= ixExpression;
    }
    TIndexDef& def = defs.Add(NameInUtf8(tag.Name), fields, options);
    if (!tag.Maintainable()) def.Source = NameInUtf8(tag.Expression);
    if (tag.Upper) def.CaseInsFields = fields;
    if (tag.Descending) def.DescFields = fields;
  }
}

int TDBaseCursor::RecordCount() {
  // A negative count means not counted yet; the full scan runs once and its result is kept.
  if (FVisibleCount < 0) {
    int64_t count = 0;
    for (int64_t i = 0; i < FFile->StoredCount(); ++i) count += FFile->IsDeleted(i) ? 0 : 1;
    FVisibleCount = count;
  }
  return int(std::min<int64_t>(FVisibleCount, INT32_MAX));
}

int64_t TDBaseCursor::NextRecord(int64_t position) {
  for (int64_t p = position + 1; p < FFile->StoredCount(); ++p) {
    if (!FFile->IsDeleted(p)) return p;
  }
  return -1;
}

int64_t TDBaseCursor::PriorRecord(int64_t position) {
  // A negative position starts behind the last record: with 5 stored, the search begins at 4. From
  // position 0 nothing is left and the result is -1.
  for (int64_t p = (position < 0 ? FFile->StoredCount() : position) - 1; p >= 0; --p) {
    if (!FFile->IsDeleted(p)) return p;
  }
  return -1;
}

void TDBaseCursor::ReadRecord(int64_t position, TForeignRow& row) {
  const uint8_t* record = FFile->Record(position);
  for (size_t c = 0; c < FColumns.size(); ++c) {
    DecodeField(Header().Fields[size_t(FColumns[c])], Header(), record, row, int(c));
  }
}

std::string TDBaseCursor::ReadBlob(int, int64_t reference) {
  // The reference is the memo's block number; the column plays no part.
  return FFile->ReadMemo(uint32_t(reference));
}

void TDBaseCursor::ReadBlobInto(int, int64_t reference, std::string& value) {
  FFile->ReadMemo(uint32_t(reference), value);
}

int64_t TDBaseCursor::AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) {
  if (!FWritable) {
    RecordCount();  // counted before the file changes under the count
    FFile = std::make_unique<TDBaseTableFile>(FPath, true, FCodePage);
    FWritable = true;
  }
  std::vector<uint8_t> record(size_t(Header().RecordLength), ' ');
  record[0] = kRecordKept;
  if (Header().NullFlagsField >= 0) {
    const TDBaseField& flags = Header().Fields[size_t(Header().NullFlagsField)];
    // Null flags are bits, so the field must start as zeros: a blank (0x20) would read as a flag
    // already set.
    std::fill_n(record.begin() + flags.Offset, flags.Length, 0);
  }
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const TDBaseField& field = Header().Fields[size_t(FColumns[c])];
    uint32_t block = 0;
    // The memo is written before the record, which has to hold its block number. Block 0 stands
    // for no memo, for NULL and empty values alike.
    if (IsMemoColumn(field, Header()) && !row.IsNull(int(c)) && !blobs[c].empty()) {
      block = FFile->WriteMemo(blobs[c], field.Type != 'M');
    }
    EncodeField(field, Header(), row, int(c), block, record.data());
  }
  int64_t position = 0;
  try {
    position = FFile->Append(record);
  } catch (const std::exception&) {
    FVisibleCount = -1;  // records kept for a later write may be gone: counted again
    throw;
  }
  ++FVisibleCount;
  return position;
}

// Appended records can wait in the file's buffer until this call.
void TDBaseCursor::Flush() { FFile->Flush(); }

}  // namespace ferrox::dbase
