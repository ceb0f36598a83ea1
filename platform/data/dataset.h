// TDataSet: the base of every dataset (the engine's tables and the foreign tables). It
// drives the state machine, the ring of record buffers, navigation, bookmarks, editing,
// calculated and lookup fields, filtering and searching and the data events; a descendant
// supplies the records by overriding the hooks in the protected part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/dataset_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields.h"
#include "platform/data/index_defs.h"
#include "platform/system/component.h"
#include "platform/system/exception.h"
#include "platform/system/stream.h"
#include "platform/system/variant.h"

namespace ferrox {

class TDataSource;

using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
// Action starts as daFail; the handler may answer daAbort or daRetry instead.
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, Exception& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

// The buffer window: BufferCount() record buffers (plus one spare) hold the records around
// the cursor; ActiveBuffer() is the current record's. The window grows with the largest
// BufferCount of the data links attached. Record buffers are the descendant's bytes:
// AllocRecordBuffer makes them, GetRecord fills them, and only the descendant reads them.
//
// Lifetime: a descendant's destructor calls Destroying() and then Close() (the base cannot
// call the hooks once the descendant is gone; while destroying, the close events do not
// run). Data sources attached are detached on destruction. Once destruction has begun
// (of the dataset, a data source or a data link), a notification that raises does not
// stop the others: its failure goes to InternalHandleException. Main thread only; a
// descendant takes its own locks inside the hooks.
class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // Opening and closing. Open runs BeforeOpen, OpenCursor (which calls InternalOpen), then
  // AfterOpen and, when there is a record, AfterScroll; a failure closes the cursor again.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const { return FState; }

  // Definitions and fields.
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  TFields& Fields() { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(const std::string& name) const { return FFields.FindField(name); }
  TField& FieldByName(const std::string& name) const { return FFields.FieldByName(name); }
  // The fields named in a list separated by ";" or "," (SplitFieldNames), in its order; a
  // missing one raises.
  void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
  // The values of the named fields: one value for one name, else a variant array.
  TVariant FieldValues(const std::string& fieldNames);
  // Whether the fields were made from FieldDefs at open (and go again at close).
  bool DefaultFields() const { return FDefaultFields; }

  // Navigation. BOF is true after First or a move before the first record, EOF after
  // Last or a move past the last one; both on an empty dataset.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records (as far as they go); answers how far it moved.
  int MoveBy(int distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FBOF && FEOF; }
  // 1-based number of the current record and the number of records, as the descendant
  // counts them (-1 when it cannot tell). SetRecNo moves there; the base cannot.
  int RecNo();
  virtual void SetRecNo(int) {}
  int RecordCount();

  // Bookmarks: BookmarkSize() bytes naming a record. A bookmark of no record, or of a
  // descendant that set no bookmark size, is empty; the pointer forms take nullptr for it.
  int BookmarkSize() const { return FBookmarkSize; }
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  virtual bool BookmarkValid(const uint8_t* bookmark);
  // -1, 0 or 1 by the records' order; nullptr sorts after every bookmark.
  virtual int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2);

  // Editing.
  void Edit();
  void Insert() { BeginInsertAppend(false); }
  void Append() { BeginInsertAppend(true); }
  // Writes the record being edited or inserted (InternalPost) and returns to browsing.
  virtual void Post();
  // Cancel of a new record returns to the record that was current before Insert (the
  // last one after Append).
  virtual void Cancel();
  // The read-only check is InternalDelete's (see there).
  void Delete();
  // A whole record in one step; values are given in field order, Empty leaves a field
  // as the new record has it, and more values than fields are refused. The descendant
  // hears InternalInsert before the values are set; InternalAddRecord then stores the
  // record and ends it (as InternalPost does), and a failure on the way ends it with
  // InternalCancel.
  void AppendRecord(const std::vector<TVariant>& values) { AddRecord(values, true); }
  void InsertRecord(const std::vector<TVariant>& values) { AddRecord(values, false); }
  // Posts a pending edit when values changed, cancels it otherwise; posts a key being
  // written in set-key state.
  void CheckBrowseMode();
  // Asks the controls to write their pending values (edit and insert states).
  void UpdateRecord();
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool CanModify() { return GetCanModify(); }
  // Raise the base's state errors.
  void CheckActive() const;
  void CheckInactive() const;

  // Calculated and lookup fields.
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

  // Filtering and searching.
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  bool FindFirst();
  bool FindNext();
  bool FindLast();
  bool FindPrior();
  bool Found() const { return FFound; }
  // Whether the field is a key field of the order the dataset shows (the descendant's).
  bool IsIndexField(TField* field) { return GetIsIndexField(field); }
  // Moves to the first record whose key fields (a field list) hold keyValues (one value,
  // or a variant array for several fields); false leaves the cursor where it was.
  virtual bool Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options);
  // The resultFields values (one value or an array) of the first record whose key fields
  // equal keyValues, or Null; the cursor does not move.
  virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields);

  // BLOB values. A write or read-write stream only gathers the value: releasing it
  // commits nothing. The writer then calls CloseBlob(field) (the blob fields do), where
  // the descendant takes the value, sets the field's null state and Modified flag and
  // sends the field-change data event; it may raise there, as SetFieldData may. A stream
  // released without CloseBlob leaves the field as it was.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* field);

  // Re-reads the records from the source, keeping the current record when it still exists.
  void Refresh();
  // While disabled (counted), no data event reaches the data sources; enabling again
  // sends one state change and one data set change for all that happened.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // Whether dataSource's dataset is this one or follows it through master sources.
  bool IsLinkedTo(TDataSource* dataSource);
  TDataSource* MasterSource() { return GetMasterSource(); }

  // The buffer window and the cursor, for descendants and data links.
  void Resync(TResyncMode mode);
  // Puts the descendant's cursor on the active record.
  void UpdateCursorPos();
  // Marks the descendant's cursor as on no buffered record.
  void CursorPosChanged() { FCurrentRecord = -1; }
  uint8_t* ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[size_t(FActiveRecord)]; }
  int ActiveRecord() const { return FActiveRecord; }
  int BufferCount() const { return FBufferCount; }
  int BufferedRecordCount() const { return FRecordCount; }
  uint8_t* Buffer(int index) const { return FBuffers[size_t(index)]; }
  int CurrentRecord() const { return FCurrentRecord; }
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  // Sizes the window after a data link changed its BufferCount.
  void UpdateBufferCount();

  // Called by fields. GetFieldData fills buffer with the field's native value of the
  // record that the state selects (nullptr only asks) and answers false for NULL;
  // SetFieldData writes it (nullptr writes NULL) and sends the field-change event.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // A read without a copy, where the descendant keeps the field's native value as it is
  // in its record buffer: answers true with value pointing at it (DataSize bytes, valid
  // until the buffer changes), or with nullptr where GetFieldData would answer false. The
  // base keeps no such values and answers false, and the reader then asks GetFieldData.
  virtual bool GetFieldDataInPlace(TField*, const uint8_t*& value) {
    value = nullptr;
    return false;
  }
  // Converts between a field's native buffer and its value form: TDateTime for dates and
  // times, std::u16string for wide strings, double for BCD.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  // Sends an event to the dataset's own handling and then, unless controls are disabled,
  // to every data source. Inline, since every field write sends one and most datasets (an
  // import's, a tool's) have no sources to hear it.
  void DataEvent(TDataEvent event, intptr_t info) {
    if (event == deFieldChange && info != 0) FieldChangeEvent(reinterpret_cast<TField*>(info));
    if (FDisableCount > 0 || !FDataSources.empty()) DispatchDataEvent(event, info);
  }

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  TFilterRecordEvent OnFilterRecord;

protected:
  // --- One public operation ---
  // BeginOperation and EndOperation bracket every public operation of the base (opening
  // and closing, navigation, bookmarks, editing, searching, Refresh, RecNo, RecordCount,
  // a data link's resizing), so that a descendant which must hold a lock for each one
  // (the session lock) takes it once here instead of in every hook. Operations nest (Open
  // runs First's steps, Post may run Cancel); the base counts the nesting and calls the
  // pair for the outermost operation only, which every field write and Post would
  // otherwise pay several times. EndOperation runs on every exit, also when the operation
  // raises, and must not raise; when BeginOperation raises, the operation does not run.
  virtual void BeginOperation() {}
  virtual void EndOperation() {}
  // Holds one operation open from construction to destruction. The base opens one in each
  // public operation; a descendant's override of a public virtual operation (Post,
  // Locate, Lookup, SetRecNo, SetFiltered, FindRecord, CreateBlobStream, ...) that does
  // not call the base opens its own.
  class TOperationScope {
  public:
    explicit TOperationScope(TDataSet& dataSet) : FDataSet(dataSet) {
      if (FDataSet.FOperationDepth == 0) FDataSet.BeginOperation();
      ++FDataSet.FOperationDepth;
    }
    ~TOperationScope() {
      if (--FDataSet.FOperationDepth == 0) FDataSet.EndOperation();
    }
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

  private:
    TDataSet& FDataSet;
  };

  // --- Hooks the descendant provides ---
  virtual uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;
  virtual int GetRecordSize() = 0;
  // Sets up buffer as a new, empty record.
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  // Fills buffer with the record after, before or at the cursor and moves the cursor
  // there; doCheck raises instead of answering grError.
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  // Only for a cursor that IsCursorOpen reports open: an open that failed before opening
  // it is not closed (the base then destroys the default fields made on the way).
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Where a failure cannot be raised to the caller (a notification while the dataset, a
  // data source or a data link is being destroyed), the base calls this inside the
  // handler of the failure, so std::current_exception() (or "throw;") reaches it. The
  // default drops it; an override must not raise.
  virtual void InternalHandleException() {}
  // Cursor before the first record / after the last one / on buffer's record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(uint8_t* buffer) = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void GetBookmarkData(uint8_t* buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(uint8_t* buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) = 0;
  virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) = 0;
  // Stores buffer as a new record (AppendRecord and InsertRecord) and ends the new record
  // that InternalInsert began, as InternalPost does.
  virtual void InternalAddRecord(uint8_t* buffer, bool append) = 0;
  // Deletes the cursor's record. Delete leaves the read-only check to it, so that a
  // descendant's own message is the one raised: a read-only descendant refuses here.
  virtual void InternalDelete() = 0;
  // Writes the active buffer; the base's version checks the required fields, so an
  // override calls it first.
  virtual void InternalPost();
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  // Re-reads the source; the base keeps no records of its own and does nothing.
  virtual void InternalRefresh() {}
  // The open sequence: infoQuery asks only for the field definitions.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  // Empties the calculated-field area of buffer (the descendant knows where it lies).
  virtual void ClearCalcFields(uint8_t* buffer);
  // Empties the calculated-field area of buffer and computes the lookup and calculated
  // fields into it (in the calculated-fields state).
  virtual void GetCalcFields(uint8_t* buffer);
  virtual void DoOnNewRecord();
  // FindFirst and the like; the base moves plainly (First, Last, Next, Prior).
  virtual bool FindRecord(bool restart, bool goForward);
  virtual bool GetCanModify() { return true; }
  virtual TDataSource* GetMasterSource() { return nullptr; }
  virtual bool GetIsIndexField(TField*) { return false; }
  // -1 when the descendant cannot tell.
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  // Reads IndexDefs again from the source; IndexDefs().Update() calls it.
  virtual void UpdateIndexDefs() {}
  // The buffer field access uses in the current state: the active buffer when browsing a
  // non-empty dataset or editing, the calculation buffer while computing fields, the
  // buffer offered to OnFilterRecord while filtering, else none.
  virtual uint8_t* GetActiveRecordBuffer();

  // --- Services the descendant calls ---
  // Makes fields from FieldDefs (InternalOpen does this when DefaultFields()).
  void CreateFields();
  void DestroyFields();
  // Binds the data fields to their definitions and lays out the calculated-field area.
  void BindFields(bool binding);
  void SetBookmarkSize(int size) { FBookmarkSize = size; }
  void SetState(TDataSetState value);
  // Field access in another state for a moment: SetTempState answers the state to give
  // RestoreState afterwards.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // Asks OnFilterRecord about buffer when Filtered; true without a handler. While the
  // handler runs the state is dsFilter and FilterBuffer() is buffer.
  bool RecordFilterAccepts(uint8_t* buffer);
  uint8_t* FilterBuffer() const { return FFilterBuffer; }
  // FindRecord's answer, read back through Found().
  void SetFound(bool value) { FFound = value; }
  void CheckCanModify();
  // The window size the data links ask for (at least 1).
  void SetBufferCount(int value);
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }

private:
  friend class TDataSource;
  friend class TField;
  friend class TIndexDefs;

  void Fire(const TDataSetNotifyEvent& handler) {
    if (handler) handler(*this);
  }
  // The open and close sequences of SetActive.
  void OpenDataSet();
  void CloseDataSet();
  void DoInternalOpen();
  // The buffer window.
  void AllocateBuffers();
  void FreeBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  // Resync's first step: the cursor's record (or, not exact, the next or prior one) into
  // the free buffer; false when there is none.
  bool FetchCursorRecord(TResyncMode mode);
  // GetRecord into the free buffer after the window's records.
  TGetResult FetchRecord(TGetMode mode);
  bool GetNextRecord();
  bool GetPriorRecord();
  void GetNextRecords();
  void GetPriorRecords();
  void MoveBuffer(int from, int to);
  // After Last filled the window: the cursor on its last record, at EOF.
  void ShowLastRecords();
  void InitRecord(uint8_t* buffer);
  int LinkBufferCount() const;
  // Editing steps.
  void BeginInsertAppend(bool append);
  // Leaves a new record that failed before it was ready: browse state, window rebuilt.
  void AbandonNewRecord();
  // Takes the new record's buffer out of the window and puts the cursor on a stored one.
  void DropNewRecord();
  void AddRecord(const std::vector<TVariant>& values, bool append);
  void CheckRequiredFields();
  // Runs an operation, asking errorEvent what to do when it fails. A template, so that the
  // operation of every Post is called without a function object around it.
  template <class TOperation>
  void CheckOperation(const TOperation& operation, const TDataSetErrorEvent& errorEvent);
  void UpdateCalcFields();
  void CalculateLookupFields();
  // Searching: walks the records in the spare buffer (filter state, so fields read it) and
  // calls onMatch for the first that matches. The descendant's cursor is left on the match
  // (past the last record when none matches), on no buffered record.
  bool ScanForKey(const std::vector<TField*>& keyFields, const TVariant& keyValues,
                  TLocateOptions options, const std::function<void(uint8_t*)>& onMatch);
  bool RecordMatches(const std::vector<TField*>& keyFields, const TVariant& keyValues,
                     TLocateOptions options);
  // DataEvent's steps: the dataset's own handling of a field change, and the rest of an
  // event's way when controls are disabled or sources are attached.
  void FieldChangeEvent(TField* field);
  void DispatchDataEvent(TDataEvent event, intptr_t info);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // Inside the handler of a failure that cannot be raised: InternalHandleException,
  // whatever it does.
  void HandleFailureQuietly() noexcept;
  // Fields of any dataset whose LookupDataSet is this one (TField keeps the list).
  void AddLookupClient(TField* field) { FLookupClients.push_back(field); }
  void RemoveLookupClient(TField* field);

  TDataSetState FState = dsInactive;
  int FOperationDepth = 0;  // operations open, nested ones included (TOperationScope)
  TDataSetState FDisableState = dsInactive;  // the state when controls were disabled
  TDataEvent FEnableEvent = deDataSetChange;  // the event EnableControls sends
  int FDisableCount = 0;
  TFieldDefs FFieldDefs;
  TIndexDefs FIndexDefs;
  TFields FFields;
  bool FDefaultFields = false;
  std::vector<uint8_t*> FBuffers;  // the window: FBufferCount buffers and one spare
  int FBufferCount = 0;             // buffers in the window (0 while closed)
  int FRecordCount = 0;             // buffers holding records
  int FActiveRecord = 0;            // index of the current record's buffer
  int FCurrentRecord = -1;          // buffer the descendant's cursor is on, -1 none
  int FWindowShift = 0;             // how far buffer indexes moved during one MoveBy
  bool FNewRecordShown = false;     // the active buffer is a new record of Insert/Append
  bool FNewRecordGrewWindow = false;  // showing it added a buffer instead of pushing one out
  uint8_t* FCalcBuffer = nullptr;   // buffer of the calculated-fields state
  uint8_t* FFilterBuffer = nullptr; // buffer of the filter state
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFiltered = false;
  bool FFound = false;
  bool FAutoCalcFields = true;
  std::vector<TDataSource*> FDataSources;  // attached, not owned
  std::vector<TField*> FLookupClients;     // lookup fields reading this dataset, not owned
};

inline void TDataSet::FieldChangeEvent(TField* field) {
  if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
  if (FCalcFieldsSize > 0) UpdateCalcFields();
  field->Change();
}

// The bytes of a bookmark as the pointer forms take them: nullptr when empty.
inline const uint8_t* BookmarkData(const TBookmark& bookmark) {
  return bookmark.empty() ? nullptr : bookmark.data();
}

}  // namespace ferrox
