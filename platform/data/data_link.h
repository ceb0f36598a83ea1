// TDataLink: the receiving end of a data source's events. A control or a detail dataset
// derives from it and overrides the notifications it cares about; the link keeps its own
// window into the dataset's record buffers (BufferCount records from FirstRecord).
#pragma once

#include <cstdint>

#include "platform/data/dataset_types.h"

namespace ferrox {

class TDataSet;
class TDataSource;
class TField;

// The data source is not owned; the link detaches from it when destroyed (quietly: a
// failure of the other links' notifications goes to the dataset's
// InternalHandleException), and the source detaches its links when it goes first.
class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // Active: the source is enabled and its dataset open. Editing: it is in edit, insert or
  // set-key state (and the link is not read-only).
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  // The link's window: ActiveRecord is the current record's position in it.
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int value);
  int ActiveRecord() const;
  int RecordCount() const;
  // Puts the dataset into edit state when the source allows it; answers Editing.
  bool Edit();
  // Makes the link write its pending value (UpdateData) once.
  void UpdateRecord();

protected:
  // Notifications, in the terms of the data events: the dataset opened or closed, is about
  // to leave edit mode, changed as a whole, scrolled by distance buffers, entered or left
  // edit mode, wants a field's control focused, changed its fields, changed the active
  // record (field nullptr) or one field, and asks for pending values.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, intptr_t info);
  // Follows the source's state: Active and Editing change first, then ActiveChanged and
  // EditingChanged run, so a notification that raises leaves the flags right.
  void UpdateState();
  // Keeps the dataset's active record inside the link's window.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;  // dataset buffer index of the window's first record
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;  // inside UpdateRecord: the link's own change is not echoed
};

}  // namespace ferrox
