// Editing in TDataSet: Edit, Insert and Append with their new buffer, Post with the
// required-field check, Cancel, Delete, the one-step AppendRecord and InsertRecord, and
// the retry loop behind the error events.
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/system/format.h"

namespace ferrox {

using namespace data_messages;

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& errorEvent) {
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
      } else {
        TBookmark position(size_t(FBookmarkSize), 0);
        GetBookmarkData(ActiveBuffer(), position.data());
        SetBookmarkData(buffer, position.data());
      }
      MoveBuffer(FRecordCount, FActiveRecord);
      if (FRecordCount < FBufferCount) ++FRecordCount;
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
  CursorPosChanged();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  try {
    Resync(0);
  } catch (...) {
  }
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // The descendant's cursor is on the posted record now, whichever buffer it was on.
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
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  bool wasInserting = FState == dsInsert;
  if (wasInserting) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (wasInserting) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(kDataSetEmpty, this);
  CheckCanModify();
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
    DoOnNewRecord();
    Fire(AfterInsert);
    for (size_t i = 0; i < values.size(); ++i) {
      if (!values[i].IsEmpty()) FFields[int(i)]->SetAsVariant(values[i]);
    }
    Fire(BeforePost);
    InternalAddRecord(ActiveBuffer(), append);
  } catch (...) {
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
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  if (FState == dsEdit || FState == dsInsert) {
    UpdateRecord();
    if (FModified) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) {
    DatabaseError(kNotEditing, this);
  }
  DataEvent(deUpdateRecord, 0);
}

}  // namespace ferrox
