// TDataLink: following a data source's state and turning its data events into the
// link's notifications, with the link's own window into the dataset's buffers.
#include "platform/data/data_link.h"

#include <algorithm>
#include <utility>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace ferrox {

// Keeps a link's active and editing flags in step with its data source and passes dataset events
// on as notifications. The link sees a window of FBufferCount rows starting at FFirstRecord, which
// UpdateRange moves so that the active record stays inside. UpdateState compares the source's
// state with the stored flags and notifies only on a change.
TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveLinkQuietly(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  // The old source's dataset goes before the new one comes, even in the same state. The
  // link is detached even when the old dataset's resizing raises.
  if (FDataSource != nullptr) {
    TDataSource* old = std::exchange(FDataSource, nullptr);
    try {
      old->RemoveLink(this);
    } catch (...) {
      UpdateState();
      throw;
    }
    UpdateState();
  }
  FDataSource = source;
  if (FDataSource != nullptr) FDataSource->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
  FReadOnly = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  // At least one row, so that the window can hold the active record.
  FBufferCount = std::max(value, 1);
  if (FActive) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

// Relative to the window: dataset row 7 with FFirstRecord 5 gives 2.
int TDataLink::ActiveRecord() const {
  return FActive ? DataSet()->ActiveRecord() - FFirstRecord : 0;
}

int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  return std::min(DataSet()->BufferedRecordCount(), FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, field and record changes caused by UpdateData do not come back as RecordChanged. It
  // is reset on an exception too, or the link would go on ignoring those events.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateState() {
  TDataSetState state = FDataSource != nullptr ? FDataSource->State() : dsInactive;
  const bool active = state != dsInactive;
  const bool editing = (state == dsEdit || state == dsInsert || state == dsSetKey) && !FReadOnly;
  const bool activeChanged = active != FActive;
  const bool editingChanged = editing != FEditing;
  if (activeChanged) {
    FActive = active;
    FFirstRecord = 0;
    if (FActive) UpdateRange();
  }
  // Both flags hold their new values before either notification runs, so a handler never sees a
  // half-updated pair.
  FEditing = editing;
  if (activeChanged) ActiveChanged();
  if (editingChanged) EditingChanged();
}

void TDataLink::UpdateRange() {
  int active = DataSet()->ActiveRecord();
  if (FFirstRecord > active) FFirstRecord = active;
  // With 5 rows from 0 and active record 7, the last visible row is 4, so the window moves to 3
  // and shows 3 to 7.
  if (FFirstRecord + FBufferCount - 1 < active) FFirstRecord = active - FBufferCount + 1;
  FFirstRecord = std::max(FFirstRecord, 0);
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
      if (!FUpdating) RecordChanged(nullptr);
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll:
      // The shift is applied before the range is corrected, so the window follows the scrolled
      // rows and moves further only if the active record falls outside.
      FFirstRecord += int(info);
      UpdateRange();
      DataSetScrolled(int(info));
      break;
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

}  // namespace ferrox
