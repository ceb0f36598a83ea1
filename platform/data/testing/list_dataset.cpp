// TListDataset: a record list with a list position that each fetch first takes again
// from the buffer the base's cursor was last on, as the engine's table dataset does.
#include "platform/data/testing/list_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/database_error.h"
#include "platform/system/little_endian.h"

namespace ferrox::testing {

using namespace data_messages;

// Keeps integer records in a vector and serves them to the dataset base through 14-byte buffers. A
// fetch first derives FListPos from the id in the base's current buffer, then steps from there and
// copies a record out with its bookmark and flag. Edits stay in the active buffer until a post
// writes them back to the list. Ids rise from 1 through FLastId, and comparing an id with FLastId
// is what tells a stored record from an unposted one.
TListDataset::TListDataset() : TDataSet(nullptr) { FieldDefs().Add("Value", ftInteger); }

TListDataset::~TListDataset() {
  // Closing has to happen here, while virtual calls still reach this class's overrides; in the
  // base destructor they no longer would.
  Destroying();
  Close();
}

int32_t TListDataset::ActiveId() {
  uint8_t* buffer = GetActiveRecordBuffer();
  // 0 cannot be mistaken for a record, since the first stored id is 1.
  return buffer == nullptr ? 0 : GetI32LE(buffer + kImageId);
}

void TListDataset::InternalOpen() {
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(4);
  FListPos = -1;
  FCursorOpen = true;
}

void TListDataset::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCursorOpen = false;
}

uint8_t* TListDataset::AllocRecordBuffer() { return new uint8_t[kRecordSize](); }

void TListDataset::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// A new record proposes the next id, which no stored record has yet.
void TListDataset::InternalInitRecord(uint8_t* buffer) {
  // Clears bytes 0 to 8 only, so the bookmark and its flag at 9 to 13 keep what was put in them.
  std::memset(buffer, 0, size_t(kBookmark));
  // FLastId itself does not advance here, so a cancelled insert uses up no id.
  PutI32LE(buffer + kImageId, FLastId + 1);
  buffer[kImageNull] = 1;
}

int TListDataset::FindRecordPosition(int32_t id) const {
  for (size_t i = 0; i < FRecords.size(); ++i) {
    if (FRecords[i].Id == id) return int(i);
  }
  return -1;
}

void TListDataset::ResyncPosition() {
  const int current = CurrentRecord();
  // Without a usable current buffer the position stays where InternalFirst, InternalLast or a
  // delete left it.
  if (!Active() || ActiveBuffer() == nullptr || current < 0 || current >= BufferCount()) return;
  const int32_t id = GetI32LE(Buffer(current) + kImageId);
  if (id <= FLastId) {
    const int position = FindRecordPosition(id);
    // The id of a deleted record is not found; FListPos then keeps the place InternalDelete chose.
    if (position >= 0) FListPos = position;
  } else {
    // With three records the position becomes 3, so gmPrior yields index 2 and gmNext reports
    // grEOF.
    FListPos = int(FRecords.size());  // a new record, not yet posted
  }
}

TGetResult TListDataset::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  const int count = int(FRecords.size());
  // An empty list answers grEOF in every mode, even with doCheck set.
  if (count == 0) return grEOF;
  ResyncPosition();
  for (;;) {
    if (mode == gmNext) {
      if (FListPos >= count - 1) return grEOF;
      ++FListPos;
    } else if (mode == gmPrior) {
      if (FListPos <= 0) {
        FListPos = -1;
        return grBOF;
      }
      --FListPos;
    } else if (FListPos < 0 || FListPos >= count) {
      break;
    }
    const TRecord& record = FRecords[size_t(FListPos)];
    PutI32LE(buffer + kImageId, record.Id);
    PutI32LE(buffer + kImageValue, record.Value);
    buffer[kImageNull] = record.HasValue ? 0 : 1;
    PutI32LE(buffer + kBookmark, record.Id);
    buffer[kFlag] = bfCurrent;
    // The filter judges the filled buffer. A rejected record sends the loop one step further in
    // the same direction; gmCurrent has no direction and gives up.
    if (RecordFilterAccepts(buffer)) return grOK;
    if (mode == gmCurrent) break;
  }
  if (doCheck) DatabaseError(kRecordNotFound, this);
  return grError;
}

// The image begins with the id in the same four-byte form as a bookmark, so it can be passed as
// one.
void TListDataset::InternalSetToRecord(uint8_t* buffer) { InternalGotoBookmark(buffer + kImageId); }

void TListDataset::InternalGotoBookmark(const uint8_t* bookmark) {
  if (Bof() && Eof()) return;
  const int position = FindRecordPosition(GetI32LE(bookmark));
  FListPos = position < 0 ? -1 : std::min(position, int(FRecords.size()) - 1);
}

void TListDataset::GetBookmarkData(uint8_t* buffer, uint8_t* data) {
  std::memcpy(data, buffer + kBookmark, 4);
}

void TListDataset::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + kBookmark, data, 4);
}

TBookmarkFlag TListDataset::GetBookmarkFlag(uint8_t* buffer) { return TBookmarkFlag(buffer[kFlag]); }

void TListDataset::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) { buffer[kFlag] = value; }

bool TListDataset::BookmarkValid(const uint8_t* bookmark) {
  return bookmark != nullptr && FindRecordPosition(GetI32LE(bookmark)) >= 0;
}

bool TListDataset::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr || field->FieldNo() != 1 || record[kImageNull] != 0) return false;
  // A null buffer only asks whether the field has a value.
  if (buffer != nullptr) std::memcpy(buffer, record + kImageValue, 4);
  return true;
}

void TListDataset::SetFieldData(TField* field, const void* buffer) {
  if (State() != dsEdit && State() != dsInsert) DatabaseError(kNotEditing, this);
  uint8_t* record = GetActiveRecordBuffer();
  // For NULL the old value bytes remain in place; readers must go by the flag.
  record[kImageNull] = buffer == nullptr ? 1 : 0;
  if (buffer != nullptr) std::memcpy(record + kImageValue, buffer, 4);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TListDataset::StoreNewRecord(const uint8_t* buffer) {
  TRecord record;
  record.Id = ++FLastId;
  record.HasValue = buffer[kImageNull] == 0;
  record.Value = GetI32LE(buffer + kImageValue);
  FRecords.push_back(record);
  FListPos = int(FRecords.size()) - 1;
}

void TListDataset::InternalPost() {
  TDataSet::InternalPost();
  const uint8_t* buffer = ActiveBuffer();
  if (State() == dsInsert) {
    StoreNewRecord(buffer);
    return;
  }
  // An edited record is found again by its id, because fetches may have moved FListPos since.
  FListPos = FindRecordPosition(GetI32LE(buffer + kImageId));
  if (FListPos < 0) DatabaseError(kRecordNotFound, this);
  TRecord& record = FRecords[size_t(FListPos)];
  record.HasValue = buffer[kImageNull] == 0;
  record.Value = GetI32LE(buffer + kImageValue);
}

void TListDataset::InternalAddRecord(uint8_t* buffer, bool) { StoreNewRecord(buffer); }

void TListDataset::InternalDelete() {
  const int count = int(FRecords.size());
  if (FListPos < 0 || FListPos >= count) DatabaseError(kRecordNotFound, this);
  FRecords.erase(FRecords.begin() + FListPos);
  // The position now names the record that followed the deleted one. Deleting index 2 of three
  // moves it back to 1.
  if (FRecords.empty()) {
    FListPos = -1;
  } else if (FListPos >= int(FRecords.size())) {
    FListPos = int(FRecords.size()) - 1;
  }
}

int TListDataset::GetRecNo() {
  const int position = FindRecordPosition(ActiveId());
  return position < 0 ? 0 : position + 1;
}

void TListDataset::SetRecNo(int value) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  if (value < 1 || value > int(FRecords.size()) || value == RecNo()) return;
  DoBeforeScroll();
  FListPos = value - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace ferrox::testing
