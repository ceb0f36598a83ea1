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

// entries are in the selected index's order, so the range is one run of them.
void TKorvDataset::RangeRun(const std::vector<int32_t>& entries, size_t& first, size_t& last) {
  first = 0;
  last = entries.size();
  if (!IsRangeActive()) return;
  const TKeyBuffer& start = FKeyBuffers[kiCurRangeStart];
  const TKeyBuffer& end = FKeyBuffers[kiCurRangeEnd];
  if (start.Modified) first = size_t(KeyListPosition(entries, start, start.Exclusive));
  if (end.Modified) last = size_t(KeyListPosition(entries, end, !end.Exclusive));
  if (last < first) last = first;
}

}  // namespace ferrox
