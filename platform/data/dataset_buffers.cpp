// The ring of record buffers: the window of records around the cursor, how it fills from
// the descendant's GetRecord in either direction, and Resync, which rebuilds it around
// the cursor's record.
#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"

namespace ferrox {

using namespace data_messages;

int TDataSet::LinkBufferCount() const {
  int count = 1;
  for (const TDataSource* source : FDataSources) {
    for (const TDataLink* link : source->FLinks) count = std::max(count, link->BufferCount());
  }
  return count;
}

void TDataSet::UpdateBufferCount() {
  TOperationScope operation(*this);
  if (FBufferCount > 0) SetBufferCount(LinkBufferCount());
}

void TDataSet::AllocateBuffers() {
  FBufferCount = LinkBufferCount();
  // One buffer more than the window: GetRecord always fetches into a free one.
  while (FBuffers.size() < size_t(FBufferCount) + 1) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::FreeBuffers() {
  for (uint8_t*& buffer : FBuffers) FreeRecordBuffer(buffer);
  FBuffers.clear();
  FBufferCount = 0;
  ClearBuffers();
}

void TDataSet::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == FBufferCount) return;
  // The links hear how far the buffer indexes moved, as after a scroll, so that each
  // keeps the current record inside its own window.
  if (value > FBufferCount) {
    while (FBuffers.size() < size_t(value) + 1) FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = value;
    if (FState == dsBrowse) {
      FWindowShift = 0;
      GetNextRecords();
      GetPriorRecords();
      if (FWindowShift != 0) DataEvent(deDataSetScroll, FWindowShift);
    }
    return;
  }
  // Shrinking: drop records from the front until the active one fits, then the tail.
  int drop = std::max(FActiveRecord - (value - 1), 0);
  std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.end());
  FActiveRecord -= drop;
  FRecordCount = std::min(FRecordCount - drop, value);
  FCurrentRecord = (FCurrentRecord - drop >= 0 && FCurrentRecord - drop < FRecordCount)
                       ? FCurrentRecord - drop
                       : -1;
  while (FBuffers.size() > size_t(value) + 1) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  FBufferCount = value;
  if (drop > 0) DataEvent(deDataSetScroll, -drop);
}

void TDataSet::ClearBuffers() {
  FNewRecordShown = false;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  uint8_t* buffer = FBuffers[size_t(from)];
  if (from < to) {
    std::copy(FBuffers.begin() + from + 1, FBuffers.begin() + to + 1, FBuffers.begin() + from);
  } else {
    std::copy_backward(FBuffers.begin() + to, FBuffers.begin() + from, FBuffers.begin() + from + 1);
  }
  FBuffers[size_t(to)] = buffer;
}

void TDataSet::InitRecord(uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  uint8_t* buffer = FBuffers[size_t(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

TGetResult TDataSet::FetchRecord(TGetMode mode) {
  try {
    return GetRecord(FBuffers[size_t(FRecordCount)], mode, true);
  } catch (...) {
    // The descendant's cursor may have moved to the failing record; the next fetch
    // puts it back on a buffered one first, so no record is skipped.
    CursorPosChanged();
    throw;
  }
}

bool TDataSet::GetNextRecord() {
  bool full = FRecordCount == FBufferCount;
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (FetchRecord(gmNext) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (full) {
    // The first record leaves the window; every index moves down by one.
    MoveBuffer(0, FRecordCount);
    FActiveRecord = std::max(FActiveRecord - 1, 0);
    --FWindowShift;
  } else {
    ++FRecordCount;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  bool full = FRecordCount == FBufferCount;
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (FetchRecord(gmPrior) != grOK) {
    CursorPosChanged();
    return false;
  }
  // The new record enters at the front (the last one leaves when the window is full).
  MoveBuffer(FRecordCount, 0);
  if (!full) ++FRecordCount;
  if (FRecordCount > 1) {
    FActiveRecord = std::min(FActiveRecord + 1, FRecordCount - 1);
    ++FWindowShift;
  }
  FCurrentRecord = 0;
  return true;
}

void TDataSet::GetNextRecords() {
  while (FRecordCount < FBufferCount && GetNextRecord()) {
  }
}

void TDataSet::GetPriorRecords() {
  while (FRecordCount < FBufferCount && GetPriorRecord()) {
  }
}

bool TDataSet::FetchCursorRecord(TResyncMode mode) {
  uint8_t* spare = FBuffers[size_t(FRecordCount)];
  try {
    if (mode & rmExact) {
      CursorPosChanged();
      if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(kRecordNotFound, this);
      return true;
    }
    return GetRecord(spare, gmCurrent, false) == grOK || GetRecord(spare, gmNext, false) == grOK ||
           GetRecord(spare, gmPrior, false) == grOK;
  } catch (...) {
    // An exact move to a missing record keeps the window. Any other failure leaves the
    // old window stale (a deleted record, the values before a post), so it goes.
    if (!(mode & rmExact)) {
      ClearBuffers();
      DataEvent(deDataSetChange, 0);
    }
    CursorPosChanged();
    throw;
  }
}

void TDataSet::Resync(TResyncMode mode) {
  if (!FetchCursorRecord(mode)) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  int before = (mode & rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

}  // namespace ferrox
