// Editing in TDataSet: Edit, Insert and Append with their new buffer, Post with the
// required-field check, Cancel, Delete, the one-step AppendRecord and InsertRecord, and
// the retry loop behind the error events.
#include <algorithm>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/system/format.h"

namespace ferrox {

using namespace data_messages;

template <class TOperation>
void TDataSet::CheckOperation(const TOperation& operation, const TDataSetErrorEvent& errorEvent) {
  // Any failure of the descendant (the engine's own exceptions too) reaches the event.
  for (;;) {
    try {
      operation();
      return;
    } catch (EAbort&) {
      throw;
    } catch (Exception& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::Edit() {
  TOperationScope operation(*this);
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend(bool append) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
  try {
    if (append) {
      // The new record goes after the last one: the window shows the records before it.
      ClearBuffers();
      InitRecord(FBuffers[0]);
      SetBookmarkFlag(FBuffers[0], bfEOF);
      FRecordCount = 1;
      FNewRecordShown = true;
      FNewRecordGrewWindow = true;
      FBOF = false;
      FEOF = false;
      GetPriorRecords();
    } else {
      // The new record stands before the active one and carries its bookmark, so that
      // the cursor can be put back there.
      uint8_t* buffer = FBuffers[size_t(FRecordCount)];
      InitRecord(buffer);
      if (FRecordCount == 0) {
        SetBookmarkFlag(buffer, bfBOF);
      } else if (FBookmarkSize > 0) {
        TBookmark position(size_t(FBookmarkSize), 0);
        GetBookmarkData(ActiveBuffer(), position.data());
        SetBookmarkData(buffer, position.data());
      }
      MoveBuffer(FRecordCount, FActiveRecord);
      FNewRecordShown = true;
      FNewRecordGrewWindow = FRecordCount < FBufferCount;
      if (FNewRecordGrewWindow) ++FRecordCount;
      FBOF = false;
      FEOF = false;
      CursorPosChanged();
    }
    InternalInsert();
    SetState(dsInsert);
    DoOnNewRecord();
  } catch (...) {
    AbandonNewRecord();
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::AbandonNewRecord() {
  // The cursor goes back to where the new record would have stood, and the window is
  // rebuilt there. A failing Resync still leaves only stored records in the window (or
  // none); the caller hears of the first failure, not of this one.
  if (FNewRecordShown) {
    DropNewRecord();
  } else {
    CursorPosChanged();
    UpdateCursorPos();
  }
  InternalCancel();
  SetState(dsBrowse);
  try {
    Resync(0);
  } catch (...) {
  }
}

// The new record's buffer holds no stored record, so the descendant's cursor must not be
// put there: a descendant that finds the cursor's record from the buffer it was last on
// would find none and go past the last record. The buffer leaves the window, and the
// cursor goes to the record that was current before the insert (the last one after an
// append); with no stored record in the window, to the end where the new record stood.
void TDataSet::DropNewRecord() {
  FNewRecordShown = false;
  const bool appended = GetBookmarkFlag(ActiveBuffer()) == bfEOF;
  MoveBuffer(FActiveRecord, FRecordCount);
  if (FNewRecordGrewWindow) --FRecordCount;
  CursorPosChanged();
  if (FRecordCount <= 0) {
    ClearBuffers();
    if (appended) {
      InternalLast();
    } else {
      InternalFirst();
    }
    return;
  }
  FActiveRecord = std::min(FActiveRecord, FRecordCount - 1);
  UpdateCursorPos();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Post() {
  TOperationScope operation(*this);
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // The descendant's cursor is on the posted record now, whichever buffer it was on.
  FNewRecordShown = false;
  CursorPosChanged();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (const auto& field : FFields) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      DatabaseError(Format(kFieldRequired, field->DisplayName()), this);
    }
  }
}

void TDataSet::Cancel() {
  TOperationScope operation(*this);
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  bool wasInserting = FState == dsInsert;
  if (wasInserting) DoBeforeScroll();
  if (FNewRecordShown) {
    DropNewRecord();
  } else {
    UpdateCursorPos();
  }
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (wasInserting) DoAfterScroll();
}

void TDataSet::Delete() {
  TOperationScope operation(*this);
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(kDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation(
      [this] {
        CursorPosChanged();
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  // An edit that ends in Delete is dropped with the record: the descendant lets go of
  // what it kept for it (BLOB values written meanwhile), as on Cancel.
  if (FState == dsEdit) InternalCancel();
  // The cursor is on the record after the deleted one; no buffer shows it yet.
  CursorPosChanged();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::AddRecord(const std::vector<TVariant>& values, bool append) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  CheckCanModify();
  // A value without a field would be lost: the whole record is refused.
  if (values.size() > size_t(FieldCount())) DatabaseError(Format(kListIndex, FieldCount()), this);
  Fire(BeforeInsert);
  if (!append) UpdateCursorPos();
  // The new record is filled in the spare buffer, shown as the active one meanwhile.
  DisableControls();
  MoveBuffer(FRecordCount, FActiveRecord);
  InitRecord(ActiveBuffer());
  TDataSetState previous = SetTempState(dsInsert);
  try {
    // The descendant hears of the new record as for Insert, so that what it keeps for it
    // (BLOB values) is dropped by InternalCancel when the record fails.
    InternalInsert();
    DoOnNewRecord();
    Fire(AfterInsert);
    for (size_t i = 0; i < values.size(); ++i) {
      if (!values[i].IsEmpty()) FFields[int(i)]->SetAsVariant(values[i]);
    }
    Fire(BeforePost);
    InternalAddRecord(ActiveBuffer(), append);
  } catch (...) {
    try {
      InternalCancel();
    } catch (...) {
      // The caller hears of the failure that stopped the record, not of this one.
    }
    RestoreState(previous);
    MoveBuffer(FActiveRecord, FRecordCount);
    EnableControls();
    throw;
  }
  RestoreState(previous);
  FModified = false;
  MoveBuffer(FActiveRecord, FRecordCount);
  EnableControls();
  CursorPosChanged();
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::CheckBrowseMode() {
  TOperationScope operation(*this);
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  if (FState == dsEdit || FState == dsInsert) {
    UpdateRecord();
    if (FModified) {
      Post();
    } else {
      Cancel();
    }
  } else if (FState == dsSetKey) {
    Post();
  }
}

void TDataSet::UpdateRecord() {
  TOperationScope operation(*this);
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) {
    DatabaseError(kNotEditing, this);
  }
  DataEvent(deUpdateRecord, 0);
}

}  // namespace ferrox
