// The kept copies of probed records: an open-addressing table from record number to a
// copy in one growing block of memory.

#include "engine/tables/probe_records.h"

#include <algorithm>
#include <cstring>

namespace ferrox {

TkwProbeRecords::TkwProbeRecords(int32_t recordSize, int32_t maxRecords)
    : FRecordSize(recordSize), FMaxRecords(std::max(maxRecords, 1)) {
  // Levels 0 to d - 1 of a search hold 2^d - 1 records.
  while (FKeptDepth < 30 && 2 * ((int64_t(1) << (FKeptDepth + 1)) - 1) <= FMaxRecords) ++FKeptDepth;
}

size_t TkwProbeRecords::SlotOf(int32_t recNo) const {
  size_t slot = FirstSlot(recNo);
  while (FSlots[slot].RecNo != kEmpty && FSlots[slot].RecNo != recNo) slot = (slot + 1) & FMask;
  return slot;
}

const uint8_t* TkwProbeRecords::Find(int32_t recNo) const {
  if (FCount == 0) return nullptr;
  const size_t slot = SlotOf(recNo);
  if (FSlots[slot].RecNo != recNo) return nullptr;
  return FCopies.data() + size_t(FSlots[slot].Copy) * size_t(FRecordSize);
}

const uint8_t* TkwProbeRecords::Keep(int32_t recNo, const uint8_t* record) {
  if (FSlots.empty()) {
    size_t slots = 1;
    while (slots < size_t(FMaxRecords) * 2) slots *= 2;  // never more than half full
    FSlots.assign(slots, TSlot{kEmpty, 0});
    FMask = slots - 1;
  }
  if (FUsed == FMaxRecords) Clear();
  if (size_t(FUsed + 1) * size_t(FRecordSize) > FCopies.size())
    FCopies.resize(std::min(size_t(FMaxRecords), std::max<size_t>(64, size_t(FUsed) * 2)) *
                   size_t(FRecordSize));
  // Forgotten slots and the empty one count at most FUsed, so an empty slot is always
  // found; the first forgotten one on the way serves as well.
  size_t slot = FirstSlot(recNo);
  while (FSlots[slot].RecNo != kEmpty && FSlots[slot].RecNo != kForgotten) slot = (slot + 1) & FMask;
  FSlots[slot] = TSlot{recNo, FUsed};
  uint8_t* copy = Copy(FUsed);
  std::memcpy(copy, record, size_t(FRecordSize));
  ++FUsed;
  ++FCount;
  return copy;
}

void TkwProbeRecords::Forget(int32_t recNo) {
  if (FCount == 0) return;
  const size_t slot = SlotOf(recNo);
  if (FSlots[slot].RecNo != recNo) return;
  FSlots[slot].RecNo = kForgotten;
  --FCount;
}

void TkwProbeRecords::Clear() {
  std::fill(FSlots.begin(), FSlots.end(), TSlot{kEmpty, 0});
  FUsed = 0;
  FCount = 0;
}

void TkwProbeRecords::Release() {
  std::vector<TSlot>().swap(FSlots);
  std::vector<uint8_t>().swap(FCopies);
  FUsed = 0;
  FCount = 0;
  FMask = 0;
}

}  // namespace ferrox
