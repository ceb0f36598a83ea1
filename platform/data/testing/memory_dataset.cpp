// TMemoryDataset: the hooks over an array of records, and a memory blob stream that
// hands its value back to the dataset when it is released.
#include "platform/data/testing/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/field_factory.h"
#include "platform/system/little_endian.h"

namespace ferrox::testing {

using namespace data_messages;

// A write stream: a view of the value the dataset gathers for CloseBlob, so that releasing
// it commits nothing.
class TMemoryBlobWriteStream : public TStream {
public:
  // Implements the dataset hooks over a vector of records and a cursor index, FPos. Opening
  // derives the buffer layout from the field definitions; a fetch copies a stored record into such
  // a buffer, and a post copies it back under its id. BLOB contents travel outside the buffers:
  // the write stream forwards to a memory stream in FBlobWrites, CloseBlob moves the bytes to
  // FBlobCache, and storing the record takes them over. A write stream must not be used after
  // CloseBlob, which destroys the stream it refers to.
  explicit TMemoryBlobWriteStream(TMemoryStream& value) : FValue(value) {}
  int64_t Read(void* buffer, int64_t count) override { return FValue.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FValue.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FValue.Seek(offset, origin); }
  void SetSize(int64_t newSize) override { FValue.SetSize(newSize); }
  int64_t Size() override { return FValue.Size(); }

private:
  TMemoryStream& FValue;  // owned by the dataset's FBlobWrites
};

TMemoryDataset::~TMemoryDataset() {
  Destroying();
  Close();
}

void TMemoryDataset::InternalOpen() {
  CheckInOperation();
  // The layout is worked out anew on each open, while FRecords keeps its contents.
  FOffsets.clear();
  FSizes.clear();
  FIsBlob.clear();
  FDataSize = 0;
  for (const TFieldDef& def : FieldDefs()) {
    // A throwaway field of the column's type tells how many bytes the column needs. Its size must
    // be set before DataSize is asked: a TStringField of Size 10 takes 11 bytes.
    std::unique_ptr<TField> probe = CreateFieldForType(def.DataType);
    if (probe == nullptr) DatabaseError("Unsupported field type", this);
    probe->SetFieldName(def.Name);
    probe->SetSize(def.Size);
    FOffsets.push_back(FDataSize);
    FSizes.push_back(probe->DataSize());
    FIsBlob.push_back(probe->IsBlob());
    FDataSize += probe->DataSize();
  }
  if (DefaultFields()) CreateFields();
  if (FFailOpen) DatabaseError("cannot open", this);
  BindFields(true);
  // Columns of 4 and 11 bytes give FDataSize 15: null flags at 15 and 16, the bookmark at 17 to
  // 20, its flag at 21 and calculated fields from 22.
  FInfoOffset = FDataSize + ColumnCount();
  FCalcOffset = FInfoOffset + 5;
  FRecordSize = FCalcOffset + CalcFieldsSize();
  // Records kept from an earlier open get one BLOB slot per present column, since CreateBlobStream
  // indexes by column.
  for (TRecord& record : FRecords) record.Blobs.resize(size_t(ColumnCount()));
  if (!FNoBookmarkSize) SetBookmarkSize(4);
  FPos = -1;
  FCursorOpen = true;
}

void TMemoryDataset::InternalClose() {
  CheckInOperation();
  ++FInternalCloseCalls;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  DropBlobValues();
  FCursorOpen = false;
}

void TMemoryDataset::InternalHandleException() {
  try {
    // Rethrows the exception being handled to learn its type, so this must be called from inside a
    // catch block. Anything not derived from std::exception passes on to the caller.
    throw;
  } catch (const std::exception& e) {
    FHandledFailures.push_back(e.what());
  }
}

void TMemoryDataset::UpdateIndexDefs() {
  // Clearing first keeps repeated calls from piling up definitions.
  IndexDefs().Clear();
  IndexDefs().Add("ByID", "ID", ixPrimary);
}

uint8_t* TMemoryDataset::AllocRecordBuffer() {
  ++FAllocatedBuffers;
  // The parentheses zero the buffer. FRecordSize is computed by InternalOpen, so buffers can only
  // be allocated after that.
  return new uint8_t[size_t(FRecordSize)]();
}

void TMemoryDataset::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TMemoryDataset::InternalInitRecord(uint8_t* buffer) {
  CheckInOperation();
  // Zeroes the values and then sets each null flag, so a new record starts with all columns NULL.
  // The bookmark and flag behind them stay untouched, because InternalPost reads them to place the
  // record.
  std::memset(buffer, 0, size_t(FInfoOffset));
  std::memset(buffer + FDataSize, 1, size_t(ColumnCount()));
}

void TMemoryDataset::ClearCalcFields(uint8_t* buffer) {
  // A zero first byte in a slot means NULL, so this also resets each calculated field to NULL.
  std::memset(buffer + FCalcOffset, 0, size_t(CalcFieldsSize()));
}

TGetResult TMemoryDataset::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  CheckInOperation();
  ++FGetRecordCalls;
  int count = int(FRecords.size());
  for (;;) {
    if (mode == gmNext) {
      if (FPos >= count - 1) {
        // Running off the end parks the cursor behind the last record, so a following gmPrior
        // returns the last one.
        FPos = count;
        return grEOF;
      }
      ++FPos;
    } else if (mode == gmPrior) {
      if (FPos <= 0) {
        FPos = -1;
        return grBOF;
      }
      --FPos;
    } else if (FPos < 0 || FPos >= count) {
      break;
    }
    const TRecord& record = FRecords[size_t(FPos)];
    // Data holds the values and null flags, exactly the bytes before FInfoOffset.
    std::memcpy(buffer, record.Data.data(), record.Data.size());
    PutI32LE(buffer + FInfoOffset, record.Id);
    buffer[FInfoOffset + 4] = bfCurrent;
    // Calculated fields are cleared before they are computed, so nothing remains from the record
    // the buffer held before, and they are ready when the filter is asked.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    if (RecordFilterAccepts(buffer)) return grOK;
    if (mode == gmCurrent) break;
  }
  if (doCheck) DatabaseError(kRecordNotFound, this);
  return grError;
}

int TMemoryDataset::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < FRecords.size(); ++i) {
    if (FRecords[i].Id == id) return int(i);
  }
  return -1;
}

int32_t TMemoryDataset::BufferId(const uint8_t* buffer) const {
  return GetI32LE(buffer + FInfoOffset);
}

void TMemoryDataset::InternalSetToRecord(uint8_t* buffer) {
  CheckInOperation();
  InternalGotoBookmark(buffer + FInfoOffset);
}

void TMemoryDataset::InternalGotoBookmark(const uint8_t* bookmark) {
  CheckInOperation();
  // An unknown id gives -1, which puts the cursor before the first record.
  FPos = IndexOfId(GetI32LE(bookmark));
}

void TMemoryDataset::GetBookmarkData(uint8_t* buffer, uint8_t* data) {
  std::memcpy(data, buffer + FInfoOffset, 4);
}

void TMemoryDataset::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + FInfoOffset, data, 4);
}

TBookmarkFlag TMemoryDataset::GetBookmarkFlag(uint8_t* buffer) {
  return TBookmarkFlag(buffer[FInfoOffset + 4]);
}

void TMemoryDataset::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  buffer[FInfoOffset + 4] = value;
}

bool TMemoryDataset::BookmarkValid(const uint8_t* bookmark) {
  return bookmark != nullptr && IndexOfId(GetI32LE(bookmark)) >= 0;
}

int TMemoryDataset::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  if (bookmark1 == nullptr || bookmark2 == nullptr) {
    return TDataSet::CompareBookmarks(bookmark1, bookmark2);
  }
  // Bookmarks compare by list position, not by id. One whose record is gone counts as -1 and sorts
  // before the stored ones; two such bookmarks compare equal.
  int position1 = IndexOfId(GetI32LE(bookmark1));
  int position2 = IndexOfId(GetI32LE(bookmark2));
  return position1 < position2 ? -1 : (position1 > position2 ? 1 : 0);
}

bool TMemoryDataset::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field->FieldNo() < 0) {
    // A negative FieldNo selects the calculated area. There a slot is one byte telling whether a
    // value is present, followed by the value itself.
    const uint8_t* slot = record + FCalcOffset + field->Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, size_t(field->DataSize()));
    return true;
  }
  // Field numbers count from 1; a field numbered 0 becomes column -1 and reads as NULL.
  int column = field->FieldNo() - 1;
  if (column < 0 || column >= ColumnCount() || IsNullFlag(record, column)) return false;
  // For a BLOB only the null state is answered here; its contents come from CreateBlobStream.
  if (buffer != nullptr && !FIsBlob[size_t(column)]) {
    std::memcpy(buffer, record + FOffsets[size_t(column)], size_t(FSizes[size_t(column)]));
  }
  return true;
}

void TMemoryDataset::SetFieldData(TField* field, const void* buffer) {
  TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc) {
    DatabaseError(kNotEditing, this);
  }
  uint8_t* record = GetActiveRecordBuffer();
  if (field->FieldNo() < 0) {
    uint8_t* slot = record + FCalcOffset + field->Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, size_t(field->DataSize()));
  } else {
    int column = field->FieldNo() - 1;
    // Validation comes before the record changes, so a value it rejects by raising leaves the old
    // one in place.
    field->Validate(buffer);
    record[FDataSize + column] = buffer == nullptr ? 1 : 0;
    if (buffer != nullptr) {
      std::memcpy(record + FOffsets[size_t(column)], buffer, size_t(FSizes[size_t(column)]));
    }
  }
  // Values set while calculating, filtering or in dsNewValue send no change event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

std::unique_ptr<TStream> TMemoryDataset::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead) {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(kNotEditing, this);
    CheckCanModify();
  }
  int column = field->FieldNo() - 1;
  std::string value;
  auto cached = FBlobCache.find(column);
  uint8_t* record = GetActiveRecordBuffer();
  // A value already written during this edit takes precedence over the stored one.
  if (cached != FBlobCache.end()) {
    value = cached->second;
  } else if (record != nullptr && State() != dsInsert) {
    int index = IndexOfId(BufferId(record));
    if (index >= 0) value = FRecords[size_t(index)].Blobs[size_t(column)];
  }
  auto stream = std::make_unique<TMemoryStream>();
  // bmWrite starts empty; the other modes start with the present value, positioned at its
  // beginning.
  if (mode != bmWrite) stream->WriteBuffer(value.data(), int64_t(value.size()));
  stream->SetPosition(0);
  if (mode == bmRead) return stream;
  // Replaces a stream still gathering for this column, which ends the use of any earlier writer
  // for it.
  TMemoryStream& gathered = *(FBlobWrites[column] = std::move(stream));
  return std::make_unique<TMemoryBlobWriteStream>(gathered);
}

void TMemoryDataset::CloseBlob(TField* field) {
  auto written = FBlobWrites.find(field->FieldNo() - 1);
  // Without a pending write nothing is stored and no event is sent.
  if (written == FBlobWrites.end()) return;
  // The bytes are copied out before the erase destroys the stream.
  const TBytes bytes = written->second->Bytes();
  FBlobWrites.erase(written);
  StoreBlobValue(field, std::string(bytes.begin(), bytes.end()));
}

void TMemoryDataset::StoreBlobValue(TField* field, const std::string& value) {
  int column = field->FieldNo() - 1;
  FBlobCache[column] = value;
  // An empty value counts as NULL.
  ActiveBuffer()[FDataSize + column] = value.empty() ? 1 : 0;
  field->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TMemoryDataset::StoreRecord(TRecord& record, const uint8_t* buffer) {
  // Stops at FInfoOffset, so bookmark, flag and calculated fields are not stored.
  record.Data.assign(buffer, buffer + FInfoOffset);
  record.Blobs.resize(size_t(ColumnCount()));
  // Columns not written during the edit keep their stored BLOB. The cache is then emptied so that
  // the next record does not inherit these values.
  for (const auto& [column, value] : FBlobCache) record.Blobs[size_t(column)] = value;
  FBlobCache.clear();
}

int TMemoryDataset::InsertRecordAt(int index, const uint8_t* buffer) {
  index = std::clamp(index, 0, int(FRecords.size()));
  TRecord record;
  record.Id = FNextId++;
  StoreRecord(record, buffer);
  FRecords.insert(FRecords.begin() + index, std::move(record));
  return index;
}

void TMemoryDataset::InternalPost() {
  CheckInOperation();
  // The base step runs before the list is touched, so a failure raised there leaves the records as
  // they were.
  TDataSet::InternalPost();
  uint8_t* buffer = ActiveBuffer();
  if (State() == dsEdit) {
    // Fetches for other buffers move FPos, so the edited record is looked up by id.
    FPos = IndexOfId(BufferId(buffer));
    if (FPos < 0) DatabaseError(kRecordNotFound, this);
    StoreRecord(FRecords[size_t(FPos)], buffer);
    return;
  }
  // A new record goes before the record whose bookmark it carries, first when the
  // dataset was empty, last when appended.
  switch (GetBookmarkFlag(buffer)) {
    case bfInserted: {
      // With three records and the bookmark of the second, the new record lands at index 1. If the
      // neighbour is gone it goes to the end.
      int before = IndexOfId(BufferId(buffer));
      FPos = InsertRecordAt(before < 0 ? int(FRecords.size()) : before, buffer);
      break;
    }
    case bfBOF:
      FPos = InsertRecordAt(0, buffer);
      break;
    default:
      FPos = InsertRecordAt(int(FRecords.size()), buffer);
      break;
  }
}

void TMemoryDataset::InternalAddRecord(uint8_t* buffer, bool append) {
  CheckInOperation();
  // A cursor before the first record (-1) inserts at index 0; InsertRecordAt limits the upper end.
  FPos = InsertRecordAt(append ? int(FRecords.size()) : std::max(FPos, 0), buffer);
}

void TMemoryDataset::InternalDelete() {
  CheckInOperation();
  if (FReadOnly) DatabaseError("TMemoryDataset.InternalDelete - read only");
  if (FPos < 0 || FPos >= int(FRecords.size())) DatabaseError(kRecordNotFound, this);
  // FPos stays and now names the following record, or equals the new count when the last one was
  // deleted.
  FRecords.erase(FRecords.begin() + FPos);
}

int TMemoryDataset::GetRecordCount() {
  CheckActive();
  return int(FRecords.size());
}

int TMemoryDataset::GetRecNo() {
  CheckActive();
  uint8_t* buffer = ActiveBuffer();
  // A record being inserted has no number yet, because its flag is not bfCurrent. Otherwise the
  // number counts stored records, including those the filter rejects.
  if (IsEmpty() || buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return 0;
  return IndexOfId(BufferId(buffer)) + 1;
}

// A public operation the base does not run: it opens its own operation scope.
void TMemoryDataset::SetRecNo(int value) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  if (value < 1 || value > int(FRecords.size()) || value == RecNo()) return;
  DoBeforeScroll();
  FPos = value - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TMemoryDataset::SetFiltered(bool value) {
  TDataSet::SetFiltered(value);
  // The buffers hold records fetched under the old setting, so an open dataset is read again from
  // the start.
  if (Active()) First();
}

}  // namespace ferrox::testing
