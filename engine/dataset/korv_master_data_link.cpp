// TKorvMasterDataLink: the master fields are looked up again whenever the link becomes
// active or the master's layout changes; a change of the master's record, or of one of
// the linking fields, is passed to the detail.
#include "engine/dataset/korv_master_data_link.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

namespace ferrox {

void TKorvMasterDataLink::SetFieldNames(const std::string& value) {
  if (value == FFieldNames) return;
  FFieldNames = value;
  ActiveChanged();
}

bool TKorvMasterDataLink::DetailActive() const {
  return FDetail.Active() && !FDetail.InState(csDestroying);
}

void TKorvMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (!DetailActive()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TKorvMasterDataLink::CheckBrowseMode() {
  if (FDetail.Active()) FDetail.CheckBrowseMode();
}

void TKorvMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !FDetail.Active() || FFields.empty()) return;
  if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace ferrox
