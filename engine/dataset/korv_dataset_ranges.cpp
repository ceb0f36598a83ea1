// TKorvDataset's ranges: a start and an end key of the selected index that bound the
// records shown. The record list is in that index's order, so a range is cut out of it by
// two binary searches; a single record is tested against both bounds.
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"

namespace ferrox {

void TKorvDataset::SetRangeStart() {
  TOperationScope operation(*this);
  EnterKeyState(kiRangeStart, true);
}

void TKorvDataset::SetRangeEnd() {
  TOperationScope operation(*this);
  EnterKeyState(kiRangeEnd, true);
}

void TKorvDataset::EditRangeStart() {
  TOperationScope operation(*this);
  EnterKeyState(kiRangeStart, false);
}

void TKorvDataset::EditRangeEnd() {
  TOperationScope operation(*this);
  EnterKeyState(kiRangeEnd, false);
}

void TKorvDataset::SetRange(const std::vector<TVariant>& startValues,
                            const std::vector<TVariant>& endValues) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

void TKorvDataset::ApplyRange() {
  TOperationScope operation(*this);
  CheckBrowseMode();
  FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
  FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
  BuildRecordList();
  First();
}

void TKorvDataset::CancelRange() {
  TOperationScope operation(*this);
  CheckBrowseMode();
  if (!IsRangeActive()) return;
  UpdateCursorPos();
  FKeyBuffers[kiCurRangeStart] = TKeyBuffer{};
  FKeyBuffers[kiCurRangeEnd] = TKeyBuffer{};
  // The record the cursor is on stays current.
  BuildRecordList();
  Resync(0);
}

// A bound that nothing was written to leaves its side open.
bool TKorvDataset::IsRangeActive() const {
  return FKeyBuffers[kiCurRangeStart].Modified || FKeyBuffers[kiCurRangeEnd].Modified;
}

bool TKorvDataset::IsInRange(const uint8_t* record) {
  const TKeyBuffer& start = FKeyBuffers[kiCurRangeStart];
  const TKeyBuffer& end = FKeyBuffers[kiCurRangeEnd];
  if (start.Modified) {
    const int order = CompareWithKey(record, start);
    if (order < 0 || (order == 0 && start.Exclusive)) return false;
  }
  if (end.Modified) {
    const int order = CompareWithKey(record, end);
    if (order > 0 || (order == 0 && end.Exclusive)) return false;
  }
  return true;
}

// list is in the selected index's order: the range is one run of it.
void TKorvDataset::ApplyRangeBounds(std::vector<int32_t>& list) {
  if (!IsRangeActive()) return;
  const TKeyBuffer& start = FKeyBuffers[kiCurRangeStart];
  const TKeyBuffer& end = FKeyBuffers[kiCurRangeEnd];
  const int32_t first = start.Modified ? KeyListPosition(list, start, start.Exclusive) : 0;
  int32_t last = end.Modified ? KeyListPosition(list, end, !end.Exclusive) : int32_t(list.size());
  if (last < first) last = first;
  list.erase(list.begin() + last, list.end());
  list.erase(list.begin(), list.begin() + first);
}

}  // namespace ferrox
