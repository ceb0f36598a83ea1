// TKorvDataset's filter expression: the Filter text and its options, switching the filter
// on and off, the records it drops from the record list (one pass over a mark per record),
// and the test of one record that decides whether a posted record stays in the list.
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

void TKorvDataset::ApplyRestrictions(std::vector<int32_t>& list) {
  if (!IsFilterActive()) return;
  FFilterParser.SetTable(FDataManager);
  if (FFilterParser.Expression() != FFilter || FFilterParser.Count() == 0)
    FFilterParser.SetExpression(FFilter);
  const TBitsArray& accepted = FFilterParser.Parse();
  size_t kept = 0;
  for (int32_t physRecNo : list)
    if (accepted[size_t(physRecNo)] != 0) list[kept++] = physRecNo;
  list.resize(kept);
}

bool TKorvDataset::IsRecordInView(const uint8_t* record, bool callOnFilterRecord) {
  bool result = true;
  if (IsFilterActive()) {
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
