// The data events of TDataSet: its own handling of each event, the distribution to the
// attached data sources, the counted DisableControls, and Refresh.
#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace ferrox {

void TDataSet::DispatchDataEvent(TDataEvent event, intptr_t info) {
  if (FDisableCount > 0) {
    // Remembered for EnableControls: a layout change outranks a data set change, and so
    // does closing, since the fields may be made anew when the dataset opens again.
    if (event == deLayoutChange || (event == deUpdateState && FState == dsInactive)) {
      FEnableEvent = deLayoutChange;
    }
    return;
  }
  if (FState == dsBlockRead) return;
  NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A lone source (an import's) is told without the copy below: no other follows it.
  if (FDataSources.size() == 1) {
    FDataSources.front()->DataEvent(event, info);
    return;
  }
  // A handler may attach or detach sources; walk a copy.
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end()) {
      source->DataEvent(event, info);
    }
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0) return;
  if (FState != FDisableState) DataEvent(deUpdateState, 0);
  if (FState != dsInactive && FDisableState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::Refresh() {
  TOperationScope operation(*this);
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source),
                     FDataSources.end());
  UpdateBufferCount();
}

}  // namespace ferrox
