// The record page cache: its two modes, the choice of a page to reuse, record look-up,
// and the append page that appends and deletes work on.

#include "engine/tables/records_array.h"

#include <algorithm>

#include "platform/system/exception.h"
#include "platform/system/system_info.h"

namespace ferrox {

namespace {

constexpr int32_t kLargeModeSlots = 50;
constexpr int32_t kSmallModeSlots = 25;
constexpr int32_t kDefaultRecordsPerPage = 1000;
constexpr uint32_t kRecentUseMs = 100;  // pages used this recently are spared if possible
// Small mode keeps copies of the records index searches probe first: at most this many,
// and at most this many bytes. 131,072 records hold the first 16 levels of the searches
// over two indexes, which leave four probes to a search over 1,000,000 records.
constexpr int32_t kProbeRecords = 131072;
constexpr int32_t kProbeBytes = 16 << 20;
// The key bytes of every record, when they fit in this many bytes: a table of 1,000,000
// records with three indexes on two numbers and a short text keeps about 30 MB.
constexpr size_t kKeyBytes = size_t(32) << 20;
// A fill waits until the searches have loaded a 1/kFillAfterLoads of the table's records
// through single-record pages, which costs about as much as the fill itself (1,000,000
// records: a fill of 48 ms, a page load of about 1.8 us): a few searches never pay for
// it, and a long run of them pays at most twice what page loads alone would have cost.
constexpr int64_t kFillAfterLoads = 32;

}  // namespace

TkwRecordsArray::TkwRecordsArray(TRecordsSource& source, int32_t recordSize,
                                 int32_t recordsPerPage, bool cacheDisabled)
    : FSource(source),
      FRecordSize(recordSize),
      FRecordsPerPage(recordsPerPage > 0 ? recordsPerPage : kDefaultRecordsPerPage),
      FCacheDisabled(cacheDisabled),
      FProbes(recordSize, std::min(kProbeRecords, kProbeBytes / std::max(recordSize, 1))),
      FKeys(recordSize, kKeyBytes) {
  Initialize();
}

void TkwRecordsArray::Initialize() {
  const int64_t recordCount = FSource.RecordCount();
  const uint64_t fitting = AvailablePhysicalMemory() / 3 / uint64_t(FRecordSize);
  FLargeMode = !FCacheDisabled && fitting >= uint64_t(recordCount);
  if (FLargeMode) {
    FPageCapacity = FRecordsPerPage / 3 + 1;
    if (int64_t(kLargeModeSlots) * FPageCapacity < recordCount) FLargeMode = false;
  }
  if (FLargeMode) {
    EmptySlots(kLargeModeSlots);
  } else {
    FPageCapacity = 1;
    EmptySlots(kSmallModeSlots);
  }
}

void TkwRecordsArray::EmptySlots(int32_t slotCount) {
  FPageMap.Clear();
  FSlots.clear();
  FSlots.resize(size_t(slotCount));
  FAppendSlot = -1;
  FLastLoadedSlot = -1;
  FEvicted = false;
  FProbes.Clear();
  FKeys.Clear();
  RestartKeyFill();
}

int32_t TkwRecordsArray::GetPageToUse(int32_t pageNumber) {
  // Single-record pages are all used within moments of each other, so the choice would
  // fall on the first slot again and again: the page loaded just before (a search's found
  // record, read right after) is spared while another page can be taken.
  int32_t slot = FLargeMode ? -1 : ChooseSlot(FAppendSlot, FLastLoadedSlot);
  if (slot < 0) slot = ChooseSlot(FAppendSlot);
  if (slot < 0) throw Exception("TkwRecordsArray.GetPageToUse - There are no free pages.");
  return AssignSlot(slot, pageNumber);
}

int32_t TkwRecordsArray::ChooseSlot(int32_t spared, int32_t alsoSpared) const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    if (slot == spared || slot == alsoSpared) continue;
    if (FSlots[size_t(slot)] == nullptr) return slot;
    if (!FSlots[size_t(slot)]->Locked() && FSlots[size_t(slot)]->PageNumber() == -1) return slot;
  }
  int32_t chosen = -1;
  const uint32_t now = GetTickCount();
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    if (slot == spared || slot == alsoSpared || FSlots[size_t(slot)]->Locked()) continue;
    const TRecordsPage& page = *FSlots[size_t(slot)];
    const bool recent = uint32_t(now - page.LastUse()) < kRecentUseMs;
    if (chosen < 0) {
      chosen = slot;
    } else if (!recent && int32_t(page.LastUse() - FSlots[size_t(chosen)]->LastUse()) < 0) {
      chosen = slot;
    }
  }
  return chosen;
}

int32_t TkwRecordsArray::AssignSlot(int32_t slot, int32_t pageNumber) {
  if (FSlots[size_t(slot)] == nullptr)
    FSlots[size_t(slot)] = std::make_unique<TRecordsPage>(FRecordSize, FPageCapacity);
  TRecordsPage& page = Page(slot);
  if (page.PageNumber() >= 0 && FPageMap.ValueOf(page.PageNumber()) == slot)
    FPageMap.DeleteKey(page.PageNumber());
  if (page.UseCount() > 0) FEvicted = true;
  FPageMap.Add(pageNumber, slot);
  page.Reset(pageNumber);
  return slot;
}

int32_t TkwRecordsArray::SlotOfPage(int32_t pageNumber) {
  if (FPageMap.Count() == 1 && FPageMap.Key(0) == pageNumber) return FPageMap.Value(0);
  int32_t slot = FPageMap.ValueOf(pageNumber);
  if (slot < 0) {
    slot = GetPageToUse(pageNumber);
    Page(slot).LoadPage(pageNumber, FSource);
    FLastLoadedSlot = slot;
  }
  return slot;
}

uint8_t* TkwRecordsArray::GetRecordPtr(int32_t recNo) {
  return Page(SlotOfPage(recNo / FPageCapacity)).GetRecordPtr(recNo);
}

const uint8_t* TkwRecordsArray::ReadRecordPtr(int32_t recNo) {
  if (!FLargeMode) {
    if (const uint8_t* kept = FProbes.Find(recNo)) return kept;
  }
  return GetRecordPtr(recNo);
}

const uint8_t* TkwRecordsArray::GetSearchRecordPtr(int32_t recNo, int32_t depth) {
  if (FLargeMode) return GetRecordPtr(recNo);
  // The count check keeps a store that missed a change of the table from being read.
  if (FKeys.Filled() && FKeys.Count() == FSource.RecordCount()) return FKeys.Record(recNo);
  if (FProbes.Wanted(depth)) {
    if (const uint8_t* kept = FProbes.Find(recNo)) return kept;
  }
  if (FillKeyBytesWhenDue()) return FKeys.Record(recNo);
  // Deeper probes land on records no search meets twice: the page cache serves them
  // without a copy.
  if (!FProbes.Wanted(depth)) return GetRecordPtr(recNo);
  return FProbes.Keep(recNo, GetRecordPtr(recNo));
}

bool TkwRecordsArray::FillKeyBytesWhenDue() {
  if (FKeyFillRefused || ++FSearchLoads < FSource.RecordCount() / kFillAfterLoads) return false;
  FSearchLoads = 0;
  try {
    if (FKeys.Fill(FSource)) {
      FProbes.Release();
      return true;
    }
  } catch (const Exception&) {
    // A record that cannot be read fails the search that reaches it, not every search.
  }
  FKeyFillRefused = true;
  return false;
}

void TkwRecordsArray::RestartKeyFill() {
  FSearchLoads = 0;
  FKeyFillRefused = false;
}

void TkwRecordsArray::SetKeyRanges(std::vector<TRecordByteRange> ranges, uint64_t stamp) {
  FKeyRangesStamp = stamp;
  if (ranges == FKeys.Ranges()) return;
  FKeys.SetRanges(std::move(ranges));
  RestartKeyFill();
}

void TkwRecordsArray::LimitKeyBytes(size_t bytes) {
  FKeys.SetMaxBytes(bytes);
  RestartKeyFill();
}

void TkwRecordsArray::RecordChanged(int32_t recNo, const uint8_t* record) {
  FProbes.Forget(recNo);
  FKeys.Change(recNo, record);
}

bool TkwRecordsArray::AnyPageLocked() const {
  for (const auto& page : FSlots)
    if (page != nullptr && page->Locked()) return true;
  return false;
}

void TkwRecordsArray::CheckMode() {
  if (FEvicted && FLargeMode && !AnyPageLocked()) {
    FLargeMode = false;
    FPageCapacity = 1;
    EmptySlots(kSmallModeSlots);
  }
}

void TkwRecordsArray::EnsureAppendSlot(int32_t recordCount) {
  if (FAppendSlot >= 0) return;
  if (int64_t(SlotCount()) * FPageCapacity < recordCount) {
    FEvicted = true;
    CheckMode();
  }
  const int32_t pageNumber = recordCount > 0 ? (recordCount - 1) / FPageCapacity : 0;
  const int32_t mapped = FPageMap.ValueOf(pageNumber);
  if (mapped >= 0) {
    FAppendSlot = mapped;
    return;
  }
  FAppendSlot = GetPageToUse(pageNumber);
  if (recordCount > 0) Page(FAppendSlot).LoadPage(pageNumber, FSource);
}

void TkwRecordsArray::AddRecord(const uint8_t* record) {
  CheckMode();
  EnsureAppendSlot(FSource.RecordCount());
  if (Page(FAppendSlot).Full()) {
    const int32_t next = Page(FAppendSlot).PageNumber() + 1;
    // The full page holds the record appended before, which a dataset reads right after
    // this append (the rows before the new one): it is reused only when no other page can be.
    int32_t slot = ChooseSlot(FAppendSlot);
    if (slot < 0) slot = ChooseSlot(-1);
    if (slot < 0) throw Exception("TkwRecordsArray.GetPageToUse - There are no free pages.");
    FAppendSlot = AssignSlot(slot, next);
  }
  Page(FAppendSlot).AppendRecord(record);
  FKeys.Append(record);
}

void TkwRecordsArray::DeleteRecord(int32_t recNo) {
  const int32_t last = FSource.RecordCount() - 1;
  FProbes.Forget(recNo);
  FProbes.Forget(last);
  EnsureAppendSlot(last + 1);
  TRecordsPage& appendPage = Page(FAppendSlot);
  if (recNo != last) {
    const int32_t slot = FPageMap.ValueOf(recNo / FPageCapacity);
    if (slot >= 0) appendPage.CopyRecords(last, Page(slot).GetRecordPtr(recNo), 1);
  }
  appendPage.DeleteLastRecord();
  FKeys.Delete(recNo);
  if (appendPage.RecordCount() == 0 && appendPage.PageNumber() > 0) {
    const int32_t previous = appendPage.PageNumber() - 1;
    FPageMap.DeleteKey(appendPage.PageNumber());
    appendPage.Reset(-1);
    FAppendSlot = -1;
    FAppendSlot = SlotOfPage(previous);
  }
}

void TkwRecordsArray::LockRecordPage(int32_t recNo) {
  const int32_t slot = FPageMap.ValueOf(recNo / FPageCapacity);
  if (slot < 0) throw Exception("TkwRecordsArray.LockRecordPage - Page is already unloaded.");
  Page(slot).Lock();
}

void TkwRecordsArray::UnlockRecordPage(int32_t recNo) {
  const int32_t slot = FPageMap.ValueOf(recNo / FPageCapacity);
  if (slot < 0) throw Exception("TkwRecordsArray.UnlockRecordPage - Page is already unloaded.");
  Page(slot).Unlock();
}

}  // namespace ferrox
