// TForeignTable: the dataset hooks over a driver's cursor (records by position, a
// record buffer laid out by TForeignRowLayout), the text conversions between the
// table's code page and the engine's, and the BLOB streams of both directions.
#include "foreign/foreign_table.h"

#include <algorithm>
#include <cstring>

#include "platform/data/database_error.h"
#include "platform/system/format.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

using namespace data_messages;

// A write stream: a view of the value the table gathers for CloseBlob, so that releasing
// it commits nothing (a destructor must not raise, and this one ran during unwinding too).
class TForeignBlobWriteStream : public TStream {
public:
  explicit TForeignBlobWriteStream(std::shared_ptr<TMemoryStream> value) : FValue(std::move(value)) {}
  int64_t Read(void* buffer, int64_t count) override { return FValue->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FValue->Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FValue->Seek(offset, origin); }
  void SetSize(int64_t newSize) override { FValue->SetSize(newSize); }
  int64_t Size() override { return FValue->Size(); }

private:
  std::shared_ptr<TMemoryStream> FValue;  // shared with the table's FBlobWrites
};

// A read stream: the value read for it, shared with the table (which reads its next value
// into a new string while this one is shared), so that a memo reaches the reader without a
// copy into the stream. A change, which no reader makes, goes to a copy of its own, as it
// would in the memory stream such a stream used to be.
class TForeignBlobReadStream : public TStream {
public:
  explicit TForeignBlobReadStream(std::shared_ptr<const std::string> value) : FValue(std::move(value)) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (FCopy != nullptr) return FCopy->Read(buffer, count);
    const int64_t available = int64_t(FValue->size()) - FPosition;
    if (count <= 0 || available <= 0) return 0;
    const int64_t moved = std::min(count, available);
    std::memcpy(buffer, FValue->data() + FPosition, size_t(moved));
    FPosition += moved;
    return moved;
  }
  int64_t Write(const void* buffer, int64_t count) override { return Copy().Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (FCopy != nullptr) return FCopy->Seek(offset, origin);
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? FPosition
                                                            : int64_t(FValue->size());
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
      throw EStreamError("Stream seek error");
    FPosition = target;
    return FPosition;
  }
  void SetSize(int64_t newSize) override { Copy().SetSize(newSize); }
  int64_t Size() override { return FCopy != nullptr ? FCopy->Size() : int64_t(FValue->size()); }

private:
  TMemoryStream& Copy() {
    if (FCopy == nullptr) {
      FCopy = std::make_unique<TMemoryStream>();
      FCopy->WriteBuffer(FValue->data(), int64_t(FValue->size()));
      FCopy->SetPosition(FPosition);
    }
    return *FCopy;
  }

  std::shared_ptr<const std::string> FValue;
  int64_t FPosition = 0;                   // may lie beyond the value's end
  std::unique_ptr<TMemoryStream> FCopy;    // after a change: the stream's own value
};

// Whether every byte is below 0x80, eight bytes at a time (it runs for every text read).
static bool IsAscii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// Whether text changes between the two code pages: ASCII is the same in every code page
// the drivers report, and most text is ASCII.
static bool NeedsConversion(std::string_view text, int fromCodePage, int toCodePage) {
  return fromCodePage != toCodePage && !IsAscii(text);
}

// Text between two single-byte code pages, through UTF-8; 0 stands for UTF-8 itself.
static std::string ConvertText(std::string_view text, int fromCodePage, int toCodePage) {
  if (!NeedsConversion(text, fromCodePage, toCodePage)) return std::string(text);
  std::string utf8 = fromCodePage == 0 ? std::string(text) : AnsiToUtf8(text, fromCodePage);
  return toCodePage == 0 ? utf8 : Utf8ToAnsi(utf8, toCodePage);
}

TForeignTable::TForeignTable(TComponent* owner, TForeignSession* session)
    : TDataSet(owner), FSession(session != nullptr ? session : &ForeignSession()) {}

TForeignTable::~TForeignTable() {
  Destroying();
  // A caller that wants to see a failed flush closes the table itself; a destructor
  // must not raise.
  try {
    Close();
  } catch (const Exception&) {
  }
}

void TForeignTable::CheckClosedForNames() const { CheckInactive(); }

void TForeignTable::SetDatabaseName(const std::string& value) {
  CheckClosedForNames();
  FName.DatabaseName = value;
}

void TForeignTable::SetTableName(const std::string& value) {
  CheckClosedForNames();
  FName.TableName = value;
}

TForeignDriver& TForeignTable::Driver() { return FSession->DriverFor(FName); }

TTableType TForeignTable::TableType() { return Driver().TableType(); }

bool TForeignTable::Exists() { return Driver().TableExists(FName); }

void TForeignTable::DeleteTable() {
  CheckInactive();
  Driver().DeleteTable(FName);
}

void TForeignTable::CreateTable() {
  CheckInactive();
  FCreateMessages.clear();
  Driver().CreateTable(FName, FieldDefs(), IndexDefs(), FOptions, FCreateMessages);
}

// --- Open and close ---

void TForeignTable::InternalInitFieldDefs() {
  if (FCursor != nullptr) {
    FCursor->GetFieldDefs(FieldDefs());
    FCursor->GetIndexDefs(IndexDefs());
    return;
  }
  std::unique_ptr<TForeignCursor> cursor = Driver().OpenTable(FName, FOptions);
  cursor->GetFieldDefs(FieldDefs());
  cursor->GetIndexDefs(IndexDefs());
}

void TForeignTable::InternalOpen() {
  FCursor = Driver().OpenTable(FName, FOptions);
  try {
    FieldDefs().Clear();
    IndexDefs().Clear();
    InternalInitFieldDefs();
    FLayout = TForeignRowLayout(FieldDefs());
    FCodePage = FCursor->CodePage();
    if (DefaultFields()) CreateFields();
    BindFields(true);
  } catch (...) {
    FCursor.reset();
    throw;
  }
  FInfoOffset = FLayout.RowSize();
  FCalcOffset = FInfoOffset + 9;
  FRecordSize = FCalcOffset + CalcFieldsSize();
  SetBookmarkSize(8);
  FPosition = kBeforeFirst;
}

void TForeignTable::InternalClose() {
  DropBlobValues();
  FBlobText = std::make_shared<std::string>();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  std::unique_ptr<TForeignCursor> cursor = std::move(FCursor);
  if (cursor != nullptr) cursor->Flush();
}

// --- Record buffers and navigation ---

uint8_t* TForeignTable::AllocRecordBuffer() { return new uint8_t[size_t(FRecordSize)](); }

void TForeignTable::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TForeignTable::InternalInitRecord(uint8_t* buffer) {
  TForeignRow(FLayout, buffer).Clear();
  PutI64LE(buffer + FInfoOffset, -1);
}

void TForeignTable::ClearCalcFields(uint8_t* buffer) {
  std::memset(buffer + FCalcOffset, 0, size_t(CalcFieldsSize()));
}

TGetResult TForeignTable::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  for (;;) {
    if (mode == gmNext) {
      if (FPosition == kAfterLast) return grEOF;
      int64_t next = FCursor->NextRecord(FPosition == kBeforeFirst ? -1 : FPosition);
      if (next < 0) {
        FPosition = kAfterLast;
        return grEOF;
      }
      FPosition = next;
    } else if (mode == gmPrior) {
      if (FPosition == kBeforeFirst) return grBOF;
      int64_t prior = FCursor->PriorRecord(FPosition == kAfterLast ? -1 : FPosition);
      if (prior < 0) {
        FPosition = kBeforeFirst;
        return grBOF;
      }
      FPosition = prior;
    } else if (FPosition < 0) {
      break;
    }
    TForeignRow row(FLayout, buffer);
    row.Clear();
    FCursor->ReadRecord(FPosition, row);
    PutI64LE(buffer + FInfoOffset, FPosition);
    buffer[FInfoOffset + 8] = bfCurrent;
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    if (RecordFilterAccepts(buffer)) return grOK;
    if (mode == gmCurrent) break;
  }
  if (doCheck) DatabaseError(kRecordNotFound, this);
  return grError;
}

int64_t TForeignTable::BufferPosition(const uint8_t* buffer) const {
  return GetI64LE(buffer + FInfoOffset);
}

void TForeignTable::InternalSetToRecord(uint8_t* buffer) { FPosition = BufferPosition(buffer); }

void TForeignTable::InternalGotoBookmark(const uint8_t* bookmark) { FPosition = GetI64LE(bookmark); }

void TForeignTable::GetBookmarkData(uint8_t* buffer, uint8_t* data) {
  std::memcpy(data, buffer + FInfoOffset, 8);
}

void TForeignTable::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + FInfoOffset, data, 8);
}

TBookmarkFlag TForeignTable::GetBookmarkFlag(uint8_t* buffer) {
  return TBookmarkFlag(buffer[FInfoOffset + 8]);
}

void TForeignTable::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  buffer[FInfoOffset + 8] = value;
}

bool TForeignTable::BookmarkValid(const uint8_t* bookmark) {
  return bookmark != nullptr && FCursor != nullptr && GetI64LE(bookmark) >= 0;
}

int TForeignTable::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  if (bookmark1 == nullptr || bookmark2 == nullptr) {
    return TDataSet::CompareBookmarks(bookmark1, bookmark2);
  }
  int64_t position1 = GetI64LE(bookmark1);
  int64_t position2 = GetI64LE(bookmark2);
  return position1 < position2 ? -1 : (position1 > position2 ? 1 : 0);
}

int TForeignTable::GetRecordCount() {
  CheckActive();
  return FCursor->RecordCount();
}

// The driver's position of the current record, counted from 1 (a dBASE record number).
int TForeignTable::GetRecNo() {
  CheckActive();
  uint8_t* buffer = ActiveBuffer();
  if (IsEmpty() || buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return 0;
  return int(BufferPosition(buffer) + 1);
}

// --- Field values ---

bool TForeignTable::IsTextColumn(int column) const {
  TFieldType type = FLayout.Type(column);
  return type == ftString || type == ftFixedChar;
}

bool TForeignTable::IsMemoColumn(int column) const {
  TFieldType type = FLayout.Type(column);
  return type == ftMemo || type == ftFmtMemo;
}

bool TForeignTable::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field->FieldNo() < 0) {
    const uint8_t* slot = record + FCalcOffset + field->Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, size_t(field->DataSize()));
    return true;
  }
  int column = Column(field);
  if (column < 0 || column >= FLayout.ColumnCount()) return false;
  TForeignRow row(FLayout, record);
  if (row.IsNull(column)) return false;
  if (buffer == nullptr || FLayout.IsBlob(column)) return true;
  if (IsTextColumn(column) && FCodePage != EngineCodePage()) {
    std::string text = ConvertText(row.Text(column), FCodePage, EngineCodePage());
    size_t length = std::min(text.size(), size_t(field->Size()));
    std::memset(buffer, 0, size_t(field->DataSize()));
    std::memcpy(buffer, text.data(), length);
    return true;
  }
  std::memcpy(buffer, row.Slot(column), size_t(FLayout.Size(column)));
  return true;
}

void TForeignTable::SetFieldData(TField* field, const void* buffer) {
  TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter &&
      state != dsInternalCalc) {
    DatabaseError(kNotEditing, this);
  }
  uint8_t* record = GetActiveRecordBuffer();
  if (field->FieldNo() < 0) {
    uint8_t* slot = record + FCalcOffset + field->Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, size_t(field->DataSize()));
  } else {
    int column = Column(field);
    field->Validate(buffer);
    TForeignRow row(FLayout, record);
    if (buffer == nullptr) {
      row.SetNull(column);
    } else if (IsTextColumn(column)) {
      const char* text = static_cast<const char*>(buffer);
      row.SetText(column, ConvertText(std::string_view(text, strnlen(text, size_t(field->Size()))),
                                      EngineCodePage(), FCodePage));
    } else {
      std::memcpy(row.Slot(column), buffer, size_t(FLayout.Size(column)));
      record[FLayout.NullFlags() + column] = 0;
    }
  }
  if (state != dsCalcFields && state != dsFilter) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

std::string TForeignTable::FieldAsUtf8(TField* field) {
  std::string text;
  FieldAsUtf8(field, text);
  return text;
}

void TForeignTable::FieldAsUtf8(TField* field, std::string& text) {
  int column = Column(field);
  if (field->FieldNo() < 0 || column >= FLayout.ColumnCount()) {
    text = field->AsString();
    return;
  }
  text.clear();
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return;
  TForeignRow row(FLayout, record);
  if (row.IsNull(column)) return;
  if (IsTextColumn(column)) {
    AppendUtf8(row.Text(column), text);
  } else if (IsMemoColumn(column)) {
    AppendUtf8(ReadBlobValue(column, record), text);
  } else {
    text = field->AsString();
  }
}

void TForeignTable::AppendUtf8(std::string_view stored, std::string& text) const {
  if (FCodePage == 0 || IsAscii(stored)) {
    text.append(stored);
  } else {
    text += AnsiToUtf8(stored, FCodePage);
  }
}

// --- BLOBs ---

// The stored value in the driver's form (text in the table's code page).
std::string TForeignTable::BlobValue(int column, const uint8_t* buffer) {
  return ReadBlobValue(column, buffer);
}

// The same without a copy: a reference to the written value or to *FBlobText, which the
// driver fills (valid until the next BLOB read).
const std::string& TForeignTable::ReadBlobValue(int column, const uint8_t* buffer) {
  auto written = FBlobValues.find(column);
  if (written != FBlobValues.end()) return written->second;
  if (FBlobText.use_count() > 1) FBlobText = std::make_shared<std::string>();  // a stream's
  TForeignRow row(FLayout, const_cast<uint8_t*>(buffer));
  if (row.IsNull(column) || State() == dsInsert) {
    FBlobText->clear();
  } else {
    FCursor->ReadBlobInto(column, row.BlobReference(column), *FBlobText);
  }
  return *FBlobText;
}

std::unique_ptr<TStream> TForeignTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  int column = Column(field);
  if (field->FieldNo() < 0 || column >= FLayout.ColumnCount() || !FLayout.IsBlob(column)) {
    DatabaseError(Format(kNoBlobStream, field->FieldName()), this);
  }
  if (mode != bmRead) {
    if (State() != dsInsert) DatabaseError(kNotEditing, this);
    auto gathered = std::make_shared<TMemoryStream>();
    if (mode == bmReadWrite) {
      std::string value = BlobValue(column, ActiveBuffer());
      gathered->WriteBuffer(value.data(), int64_t(value.size()));
      gathered->SetPosition(0);
    }
    FBlobWrites[column] = gathered;
    return std::make_unique<TForeignBlobWriteStream>(std::move(gathered));
  }
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return std::make_unique<TForeignBlobReadStream>(std::make_shared<std::string>());
  // An import reads a memo a record: the driver reads it into FBlobText, which keeps its
  // storage, and the stream reads it from there.
  const std::string& value = ReadBlobValue(column, record);
  if (IsMemoColumn(column) && NeedsConversion(value, FCodePage, EngineCodePage()))
    return std::make_unique<TForeignBlobReadStream>(
        std::make_shared<std::string>(ConvertText(value, FCodePage, EngineCodePage())));
  if (&value == FBlobText.get()) return std::make_unique<TForeignBlobReadStream>(FBlobText);
  return std::make_unique<TForeignBlobReadStream>(std::make_shared<std::string>(value));
}

void TForeignTable::CloseBlob(TField* field) {
  auto written = FBlobWrites.find(Column(field));
  if (written == FBlobWrites.end()) return;
  const TBytes& bytes = written->second->Bytes();
  std::string value(bytes.begin(), bytes.end());
  FBlobWrites.erase(written);
  StoreBlobValue(field, std::move(value));
}

// A memo arrives in the engine's code page and is kept in the table's own.
void TForeignTable::StoreBlobValue(TField* field, std::string value) {
  int column = Column(field);
  if (IsMemoColumn(column)) value = ConvertText(value, EngineCodePage(), FCodePage);
  TForeignRow row(FLayout, ActiveBuffer());
  if (value.empty()) {
    row.SetNull(column);
  } else {
    row.SetBlobReference(column, -1);
  }
  FBlobValues[column] = std::move(value);
  field->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// --- Adding records ---

void TForeignTable::AppendBuffer(uint8_t* buffer) {
  std::vector<std::string> blobs(size_t(FLayout.ColumnCount()));
  for (auto& [column, value] : FBlobValues) blobs[size_t(column)] = std::move(value);
  DropBlobValues();
  TForeignRow row(FLayout, buffer);
  FPosition = FCursor->AppendRecord(row, blobs);
  PutI64LE(buffer + FInfoOffset, FPosition);
}

void TForeignTable::InternalPost() {
  TDataSet::InternalPost();
  if (State() != dsInsert) DatabaseError("Records of foreign tables cannot be changed", this);
  AppendBuffer(ActiveBuffer());
}

void TForeignTable::InternalAddRecord(uint8_t* buffer, bool) { AppendBuffer(buffer); }

void TForeignTable::InternalEdit() {
  DatabaseError("Records of foreign tables cannot be changed", this);
}

void TForeignTable::InternalDelete() {
  DatabaseError("Records of foreign tables cannot be deleted", this);
}

}  // namespace ferrox
