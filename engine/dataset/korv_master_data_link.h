// TKorvMasterDataLink: the link through which a detail table follows its master. It sits
// on the master's data source, keeps the master fields that MasterFields names, and tells
// the detail when the master's record changes or the link stops being usable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_link.h"

namespace ferrox {

class TDataSet;
class TKorvMasterDataLink;

using TMasterLinkEvent = std::function<void(TKorvMasterDataLink& Sender)>;

// Owned by the detail dataset, which must outlive it; the master's data source is not
// owned (the link detaches from it when destroyed). Runs on the main thread, inside the
// session lock the detail's operations hold.
class TKorvMasterDataLink : public TDataLink {
public:
  explicit TKorvMasterDataLink(TDataSet& detail) : FDetail(detail) {}

  // The detail dataset that owns the link (DataSet() is the master's).
  TDataSet& Detail() const { return FDetail; }
  // The master field names, separated by ";"; a different text rebuilds Fields.
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& value);
  // The master's fields named by FieldNames while the link is active, else empty.
  const std::vector<TField*>& Fields() const { return FFields; }

  TMasterLinkEvent OnMasterChange;   // the master's linking values may have changed
  TMasterLinkEvent OnMasterDisable;  // the link went inactive or lost its fields

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

private:
  bool DetailActive() const;

  TDataSet& FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;  // the master dataset's, not owned
};

}  // namespace ferrox
