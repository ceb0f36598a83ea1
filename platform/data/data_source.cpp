// TDataSource: attaching to a dataset, following its state, and passing its data events
// on to the links, then to the source's own OnDataChange and OnUpdateData.
#include "platform/data/data_source.h"

#include <algorithm>
#include <utility>

#include "platform/data/data_link.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"

namespace ferrox {

using namespace data_messages;

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Has to come first: Quiet looks for csDestroying, and without it a raising link would throw out
  // of the destructor.
  Destroying();
  // The loop ends because each detach takes its link out of FLinks, even when a notification
  // raises, since Notify swallows the failure here.
  while (!FLinks.empty()) {
    TDataLink* link = FLinks.back();
    Notify([link] { link->SetDataSource(nullptr); });
  }
  SetDataSet(nullptr);
}

bool TDataSource::Quiet() const {
  if (InState(csDestroying)) return true;
  // While SetDataSet tells the links of the departure FDataSet is already null, so FLeaving is
  // what reveals a dataset under destruction.
  const TDataSet* dataSet = FDataSet != nullptr ? FDataSet : FLeaving;
  return dataSet != nullptr && dataSet->InState(csDestroying);
}

void TDataSource::Notify(const std::function<void()>& step) {
  if (!Quiet()) {
    step();
    return;
  }
  try {
    step();
  } catch (...) {
    // Looked up after the step, which may have changed FDataSet. With no dataset at all the
    // failure is dropped.
    TDataSet* dataSet = FDataSet != nullptr ? FDataSet : FLeaving;
    if (dataSet != nullptr) dataSet->HandleFailureQuietly();
  }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // Checked before anything changes, so a refused dataset leaves the current one attached.
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(kCircularLink, this);
  // The links see the old dataset go before the new one comes, even when both are in
  // the same state, so that none keeps the old dataset's fields.
  if (FDataSet != nullptr) {
    // With FDataSet null, UpdateState computes dsInactive. Going from one browsing dataset to
    // another therefore sends two changes, dsBrowse to dsInactive and back, where a plain swap
    // would compare equal and send none.
    FLeaving = std::exchange(FDataSet, nullptr);
    FLeaving->RemoveDataSource(this);
    try {
      UpdateState();
    } catch (...) {
      // The source stays without a dataset here: the old one is gone and the new one is not
      // attached.
      FLeaving = nullptr;
      throw;
    }
    FLeaving = nullptr;
  }
  FDataSet = dataSet;
  if (FDataSet != nullptr) FDataSet->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  FEnabled = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Climbs from detail to master. If this source is on M and D's master source is this one, D
  // matches on the first pass and a detail of D on the second.
  while (dataSet != nullptr) {
    TDataSource* master = dataSet->MasterSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::UpdateState() {
  TDataSetState state = (FEnabled && FDataSet != nullptr) ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  // Stored before anyone is told, so a nested call that finds the same state returns at once.
  FState = state;
  // Iterates over a copy because a notification may attach or detach links. The search in FLinks
  // skips a link that has left meanwhile and may no longer exist.
  std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) {
      Notify([link] { link->UpdateState(); });
    }
  }
  if (OnStateChange) Notify([this] { OnStateChange(*this); });
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // State changes are handled above this check, as they are what brings the source out of
  // dsInactive.
  if (FState == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) {
        Notify([this, info] { OnDataChange(*this, reinterpret_cast<TField*>(info)); });
      }
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) Notify([this] { OnDataChange(*this, nullptr); });
      break;
    case deUpdateRecord:
      if (OnUpdateData) Notify([this] { OnUpdateData(*this); });
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) {
      Notify([link, event, info] { link->DataEvent(event, info); });
    }
  }
}

void TDataSource::AddLink(TDataLink* link) {
  FLinks.push_back(link);
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  // Runs after the erase so the departed link no longer counts: when a lone link with 3 buffers
  // leaves, the dataset goes back to 1.
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLinkQuietly(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  if (FDataSet == nullptr) return;
  try {
    FDataSet->UpdateBufferCount();
  } catch (...) {
    FDataSet->HandleFailureQuietly();
  }
}

}  // namespace ferrox
