// TKorvDataset's filter expression: the Filter text and its options, switching the filter
// on and off, the records it drops from the record list with the master condition and the
// range (one pass over a mark per record), and the test of one record that decides
// whether a posted record stays in the list.
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"

namespace ferrox {
namespace {

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

bool TKorvDataset::IsFilterActive() const { return Filtered() && !IsBlank(FFilter); }

void TKorvDataset::SetFilter(const std::string& value) {
  TOperationScope operation(*this);
  if (FDataManager != nullptr && Active() && Filtered()) {
    // A text that does not parse leaves the filter that is shown.
    FFilterParser.SetTable(FDataManager);
    FFilterParser.SetExpression(value);
    FFilter = value;
    BuildRecordList();
    First();
    return;
  }
  FFilter = value;
}

void TKorvDataset::SetFiltered(bool value) {
  TOperationScope operation(*this);
  const bool before = Filtered();
  TDataSet::SetFiltered(value);
  if (FDataManager == nullptr || !Active()) return;
  if (value) {
    FFilterParser.SetTable(FDataManager);
    FFilterParser.SetOptions(FFilterOptions);
    try {
      FFilterParser.SetExpression(FFilter);
    } catch (...) {
      // The list stays as it was, and so does the switch that describes it.
      TDataSet::SetFiltered(before);
      throw;
    }
  }
  BuildRecordList();
  First();
}

// The master condition and the filter expression drop records by their marks; the range
// then cuts its run out of what is left, which is still in index order.
void TKorvDataset::ApplyRestrictions(std::vector<int32_t>& list) {
  const TBitsArray* master = nullptr;
  if (MasterRestrictsList()) {
    BuildMasterFilter();
    master = &FMasterParser.Parse();
  }
  const TBitsArray* accepted = nullptr;
  if (IsFilterActive()) {
    FFilterParser.SetTable(FDataManager);
    if (FFilterParser.Expression() != FFilter || FFilterParser.Count() == 0)
      FFilterParser.SetExpression(FFilter);
    accepted = &FFilterParser.Parse();
  }
  if (master != nullptr || accepted != nullptr) {
    size_t kept = 0;
    for (int32_t physRecNo : list)
      if ((master == nullptr || (*master)[size_t(physRecNo)] != 0) &&
          (accepted == nullptr || (*accepted)[size_t(physRecNo)] != 0))
        list[kept++] = physRecNo;
    list.resize(kept);
  }
  ApplyRangeBounds(list);
}

bool TKorvDataset::IsViewRestricted() {
  return (FMasterLink.Active() && !FMasterLink.Fields().empty()) || Filtered() || IsRangeActive();
}

bool TKorvDataset::IsRecordInView(const uint8_t* record, bool callOnFilterRecord) {
  bool result = true;
  if (MasterRestrictsList()) {
    // The condition of the master's current values, as the list was last built with.
    if (FMasterParser.Count() == 0) BuildMasterFilter();
    result = FMasterParser.MatchRecord(record);
  }
  if (result && IsRangeActive()) result = IsInRange(record);
  if (result && IsFilterActive()) {
    FFilterParser.SetTable(FDataManager);
    if (FFilterParser.Expression() != FFilter || FFilterParser.Count() == 0)
      FFilterParser.SetExpression(FFilter);
    result = FFilterParser.MatchRecord(record);
  }
  if (callOnFilterRecord && result && Filtered() && OnFilterRecord) {
    std::vector<uint8_t> buffer(size_t(FRecordBufferSize), 0);
    std::memcpy(buffer.data(), record, size_t(RecordSizeR()));
    result = RecordFilterAccepts(buffer.data());
  }
  return result;
}

}  // namespace ferrox
