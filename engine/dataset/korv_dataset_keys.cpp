// TKorvDataset's key searches: the set-key state with its key buffers (SetKey, EditKey,
// Post and Cancel of a key), GotoKey, GotoNearest, FindKey and FindNearest by binary search
// of the record list, which is in the selected index's order, and the index-field questions.
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_indexes.h"
#include "platform/data/database_error.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

// The first parts of index: as many as a key compares. A key of every part compares by the
// index itself; a shorter one by a cut copy, valid until the next call.
const TIndexHeader& FirstParts(const TIndexHeader& index, int32_t fieldCount) {
  if (fieldCount <= 0 || fieldCount >= index.KeyCount()) return index;
  static thread_local TIndexHeader parts;
  parts = index;
  parts.KeyFields.resize(size_t(fieldCount));
  return parts;
}

}  // namespace

// ---- index fields ------------------------------------------------------------------------

int32_t TKorvDataset::GetIndexFieldCount() {
  if (FDataManager == nullptr) return 0;
  return FDataManager->Indexes()->Header(FIndexNo).KeyCount();
}

TField* TKorvDataset::GetIndexField(int32_t i) {
  if (i < 0 || i >= GetIndexFieldCount())
    throw Exception("Error in TKorvDataSet.GetIndexField - invalid index, index = " +
                    std::to_string(i) + ".");
  const int32_t column = FDataManager->Indexes()->Header(FIndexNo).KeyFields[size_t(i)];
  // The record id is shown as the field after the stored columns.
  const int32_t fieldNo = column == kRecordIdColumn ? StoredFieldCount() + 1 : column + 1;
  TField* field = Fields().FieldByNumber(fieldNo);
  if (field == nullptr)
    throw Exception("Error in TKorvDataSet.GetIndexField - no such field, FieldNo = " +
                    std::to_string(column) + ".");
  return field;
}

void TKorvDataset::SetIndexField(int32_t i, TField* value) { GetIndexField(i)->Assign(*value); }

bool TKorvDataset::GetIsIndexField(TField* field) {
  if (field->FieldNo() <= 0 || FDataManager == nullptr) return false;
  for (int32_t column : FDataManager->Indexes()->Header(FIndexNo).KeyFields)
    if (column == field->FieldNo() - 1) return true;
  return false;
}

// ---- key buffers and the set-key state -----------------------------------------------

TKorvDataset::TKeyBuffer& TKorvDataset::InitKeyBuffer(TKeyIndex which) {
  TKeyBuffer& key = FKeyBuffers[which];
  key.Modified = false;
  key.Exclusive = false;
  key.FieldCount = 0;
  key.Record.assign(size_t(FRecordBufferSize), 0);  // keeps the buffer's memory
  InternalInitRecord(key.Record.data());
  // An id nobody wrote sorts first, like the NULL of the other fields.
  PutI32LE(key.Record.data() + FDataManager->Layout().RecordIdOffset, 0);
  return key;
}

void TKorvDataset::ResetKeyBuffers() {
  for (TKeyBuffer& key : FKeyBuffers) key = TKeyBuffer{};
}

void TKorvDataset::EnterKeyState(TKeyIndex which, bool clear) {
  CheckBrowseMode();
  if (clear || FKeyBuffers[which].Record.size() != size_t(FRecordBufferSize)) InitKeyBuffer(which);
  FKeyBuffers[kiSave] = FKeyBuffers[which];
  FKeyIndex = which;
  SetState(dsSetKey);
  SetModified(FKeyBuffers[which].Modified);
  DataEvent(deDataSetChange, 0);
}

void TKorvDataset::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (commit) FKeyBuffers[FKeyIndex].Modified = Modified();
  else FKeyBuffers[FKeyIndex] = FKeyBuffers[kiSave];
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TKorvDataset::Cancel() {
  TOperationScope operation(*this);
  if (State() == dsSetKey) {
    PostKeyBuffer(false);
    return;
  }
  TDataSet::Cancel();
}

void TKorvDataset::SetKey() {
  TOperationScope operation(*this);
  EnterKeyState(kiLookup, true);
}

void TKorvDataset::EditKey() {
  TOperationScope operation(*this);
  EnterKeyState(kiLookup, false);
}

const TKorvDataset::TKeyBuffer& TKorvDataset::CurrentKey() const {
  if (State() != dsSetKey) DatabaseError(data_messages::kNotEditing, this);
  return FKeyBuffers[FKeyIndex];
}

bool TKorvDataset::KeyExclusive() const { return CurrentKey().Exclusive; }

void TKorvDataset::SetKeyExclusive(bool value) {
  CurrentKey();
  FKeyBuffers[FKeyIndex].Exclusive = value;
}

int32_t TKorvDataset::KeyFieldCount() const { return CurrentKey().FieldCount; }

void TKorvDataset::SetKeyFieldCount(int32_t value) {
  CurrentKey();
  FKeyBuffers[FKeyIndex].FieldCount = value;
}

void TKorvDataset::SetKeyFields(TKeyIndex which, const std::vector<TVariant>& values) {
  const bool wasModified = Modified();
  const TKeyIndex before = FKeyIndex;
  const TDataSetState previous = SetTempState(dsSetKey);
  try {
    TKeyBuffer& key = InitKeyBuffer(which);
    FKeyIndex = which;
    for (size_t i = 0; i < values.size(); ++i) GetIndexField(int32_t(i))->SetAsVariant(values[i]);
    key.FieldCount = int32_t(values.size());
    key.Modified = !values.empty();
  } catch (...) {
    FKeyIndex = before;
    RestoreState(previous);
    SetModified(wasModified);
    throw;
  }
  FKeyIndex = before;
  RestoreState(previous);
  SetModified(wasModified);
}

// ---- searching the record list by key ------------------------------------------------

int TKorvDataset::CompareWithKey(const uint8_t* record, const TKeyBuffer& key) {
  const TIndexHeader& parts = FirstParts(FDataManager->Indexes()->Header(FIndexNo), key.FieldCount);
  return CompareRecordsByIndex(parts, *FDataManager, record, key.Record.data());
}

int32_t TKorvDataset::KeyListPosition(const std::vector<int32_t>& list, const TKeyBuffer& key,
                                      bool after) {
  const TIndexHeader& parts = FirstParts(FDataManager->Indexes()->Header(FIndexNo), key.FieldCount);
  int32_t low = 0;
  int32_t high = int32_t(list.size());
  for (int32_t depth = 0; low < high; ++depth) {
    const int32_t middle = low + (high - low) / 2;
    const int order = CompareRecordsByIndex(
        parts, *FDataManager, FDataManager->GetSearchRecordPtr(list[size_t(middle)], depth),
        key.Record.data());
    if (order < 0 || (after && order == 0)) low = middle + 1;
    else high = middle;
  }
  return low;
}

bool TKorvDataset::IsAcceptedAt(int32_t position) {
  // The list already holds only records the filter and the range accept; OnFilterRecord
  // is asked when records are fetched.
  if (!Filtered() || !OnFilterRecord) return true;
  return IsRecordInView(StoredRecordCopy(FRecordList[size_t(position)]).data(), true);
}

int32_t TKorvDataset::FirstAcceptedFrom(int32_t from) {
  const int32_t count = int32_t(FRecordList.size());
  while (from < count && !IsAcceptedAt(from)) ++from;
  return from;
}

bool TKorvDataset::GotoKey() {
  TOperationScope operation(*this);
  PrepareCursorMove();
  const TKeyBuffer& key = FKeyBuffers[kiLookup];
  if (key.Record.size() != size_t(FRecordBufferSize)) return false;
  // Among equal keys the first one OnFilterRecord accepts.
  const int32_t count = int32_t(FRecordList.size());
  int32_t position = KeyListPosition(FRecordList, key, false);
  while (position < count &&
         CompareWithKey(FDataManager->GetRecordPtr(FRecordList[size_t(position)]), key) == 0 &&
         !IsAcceptedAt(position))
    ++position;
  if (position >= count ||
      CompareWithKey(FDataManager->GetRecordPtr(FRecordList[size_t(position)]), key) != 0)
    return false;
  FListPos = position;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

void TKorvDataset::GotoNearest() {
  TOperationScope operation(*this);
  PrepareCursorMove();
  const TKeyBuffer& key = FKeyBuffers[kiLookup];
  FListPos = key.Record.size() != size_t(FRecordBufferSize)
                 ? 0
                 : FirstAcceptedFrom(KeyListPosition(FRecordList, key, key.Exclusive));
  // Past the last record the window ends on the last one.
  Resync(rmCenter);
  DoAfterScroll();
}

bool TKorvDataset::FindKey(const std::vector<TVariant>& keyValues) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  return GotoKey();
}

void TKorvDataset::FindNearest(const std::vector<TVariant>& keyValues) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  GotoNearest();
}

}  // namespace ferrox
