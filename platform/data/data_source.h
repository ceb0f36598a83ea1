// TDataSource: the hub between one dataset and the data links (controls, detail datasets)
// that show it. It passes the dataset's data events on to its links and tells them when
// the dataset's state changes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/dataset_types.h"
#include "platform/system/component.h"

namespace ferrox {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TDataSourceNotifyEvent = std::function<void(TDataSource& Sender)>;
// Field is the changed field, or nullptr when the record or the whole window changed.
using TDataChangeEvent = std::function<void(TDataSource& Sender, TField* Field)>;

// The dataset and the links are not owned; each side detaches itself when destroyed.
// While the source, or the dataset it follows or is leaving, is being destroyed, the
// links are told one by one and a link's failure goes to the dataset's
// InternalHandleException instead of stopping the rest.
class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Refuses a dataset that follows this source (a circular master/detail chain).
  void SetDataSet(TDataSet* dataSet);
  // A disabled source shows its links an inactive dataset.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // Whether Edit (and controls writing a value) may put a browsing dataset into edit state.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool value) { FAutoEdit = value; }
  // The dataset's state as the links see it (inactive while disabled).
  TDataSetState State() const { return FState; }
  void Edit();
  // Whether this source is dataSet's master source, directly or through a chain.
  bool IsLinkedTo(TDataSet* dataSet) const;
  int LinkCount() const { return int(FLinks.size()); }

  TDataSourceNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnUpdateData;

private:
  friend class TDataSet;
  friend class TDataLink;

  // From the dataset: the event for the links, then this source's own events.
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddLink(TDataLink* link);
  // Takes the link out of the list first, so that it is out even when the window's
  // resizing that follows raises.
  void RemoveLink(TDataLink* link);
  // For a link being destroyed: the resizing's failure is handled quietly.
  void RemoveLinkQuietly(TDataLink* link);
  // Destruction has begun: of the source, or of the dataset it follows or leaves.
  bool Quiet() const;
  // Runs step; while Quiet, a failure is handed to the dataset instead of raised.
  void Notify(const std::function<void()>& step);

  TDataSet* FDataSet = nullptr;
  TDataSet* FLeaving = nullptr;    // the dataset being left, while its links hear of it
  std::vector<TDataLink*> FLinks;  // attached, not owned
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
};

}  // namespace ferrox
