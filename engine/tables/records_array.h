// TkwRecordsArray: the record page cache of one open table. It holds a whole table of up
// to 50 pages of a third of the records-per-page setting (large mode), or 25 pages of one
// record for larger tables (small mode), and hands out pointers into its pages. In small
// mode it also keeps the key bytes of every record, or copies of the records index
// searches probe first when those do not fit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tables/key_bytes_store.h"
#include "engine/tables/kw_int_array.h"
#include "engine/tables/probe_records.h"
#include "engine/tables/records_page.h"

namespace ferrox {

// Owned by the table's data manager; the source (that manager) must outlive it. No lock
// of its own: every call comes under the table's lock. A record pointer stays valid until
// the next call that may reuse its page, unless the page is pinned with LockRecordPage.
class TkwRecordsArray {
public:
  // recordsPerPage -1 (or not positive) means 1000.
  TkwRecordsArray(TRecordsSource& source, int32_t recordSize, int32_t recordsPerPage,
                  bool cacheDisabled);

  // Chooses the mode from the table's record count and empties every slot.
  void Initialize();

  // A slot assigned to pageNumber and empty; raises "TkwRecordsArray.GetPageToUse -
  // There are no free pages." when every candidate page is pinned.
  int32_t GetPageToUse(int32_t pageNumber);
  uint8_t* GetRecordPtr(int32_t recNo);
  // Record recNo for a caller that only reads it: a kept probe copy answers when there is
  // one (copies are forgotten on every change), else its page as GetRecordPtr gives it.
  const uint8_t* ReadRecordPtr(int32_t recNo);
  // Record recNo as a binary search over an index reads it, at depth levels below the
  // search's first probe; the pointer is valid until the next call. In small mode only
  // the bytes of the key ranges are sure to be the record's (see SetKeyRanges): once the
  // searches have loaded about a 32nd of the table's records through pages, the key
  // bytes of every record are read in one pass and kept, when they fit; until then, or
  // when they do not fit, the records of the first levels, which every search over the
  // same index probes, are kept whole.
  const uint8_t* GetSearchRecordPtr(int32_t recNo, int32_t depth);
  // The byte runs of a record that the table's indexes compare, stamped so that the
  // owner sees when its index definitions have changed since. New runs drop the kept
  // key bytes.
  void SetKeyRanges(std::vector<TRecordByteRange> ranges, uint64_t stamp);
  uint64_t KeyRangesStamp() const { return FKeyRangesStamp; }
  // The most the kept key bytes may take (32 MiB unless set); 0 keeps none, so that the
  // searches keep whole records of their first levels instead.
  void LimitKeyBytes(size_t bytes);
  // Record recNo's bytes were replaced in its page by the R bytes of record.
  void RecordChanged(int32_t recNo, const uint8_t* record);
  // Adds the R bytes of the record that becomes the table's last (call before the
  // table's record count grows).
  void AddRecord(const uint8_t* record);
  // Removes record d, called before the table's record count goes down by one: the last
  // record moves into d's slot when d's page is cached.
  void DeleteRecord(int32_t recNo);
  void LockRecordPage(int32_t recNo);
  void UnlockRecordPage(int32_t recNo);

  bool LargeMode() const { return FLargeMode; }
  bool CacheDisabled() const { return FCacheDisabled; }
  int32_t PageCapacity() const { return FPageCapacity; }
  int32_t SlotCount() const { return int32_t(FSlots.size()); }
  bool EvictionSeen() const { return FEvicted; }
  const TkwProbeRecords& ProbeRecords() const { return FProbes; }
  const TkwKeyBytesStore& KeyBytes() const { return FKeys; }

private:
  // Counts a search probe served by a page; when enough were, fills the key bytes and
  // answers whether they now serve the searches.
  bool FillKeyBytesWhenDue();
  // A new table state, key columns or limit: count the page loads afresh and try again.
  void RestartKeyFill();
  // Steps 1 and 2 of GetPageToUse: a free slot or the page to reuse, never the slots
  // spared (GetPageToUse spares the append slot); -1 when every candidate is pinned.
  int32_t ChooseSlot(int32_t spared, int32_t alsoSpared = -1) const;
  // Steps 3 and 4: gives the slot to pageNumber, empty.
  int32_t AssignSlot(int32_t slot, int32_t pageNumber);
  // The slot that holds pageNumber, loading it when it is not cached.
  int32_t SlotOfPage(int32_t pageNumber);
  // Makes sure the append slot holds the page of the last of recordCount records.
  void EnsureAppendSlot(int32_t recordCount);
  // After an eviction a large cache drops to small mode before the next append.
  void CheckMode();
  bool AnyPageLocked() const;
  // Frees every page: slotCount empty slots, no append slot, no eviction seen.
  void EmptySlots(int32_t slotCount);
  TRecordsPage& Page(int32_t slot) { return *FSlots[size_t(slot)]; }

  TRecordsSource& FSource;
  int32_t FRecordSize;                         // R
  int32_t FRecordsPerPage;                     // the table's setting
  bool FCacheDisabled;                         // opened with CacheEnabled False
  bool FLargeMode = false;
  int32_t FPageCapacity = 1;                   // records a page holds
  TkwSortedIntArray FPageMap;                  // page number -> slot
  std::vector<std::unique_ptr<TRecordsPage>> FSlots;  // created lazily
  int32_t FAppendSlot = -1;                    // slot of the page with the last record
  int32_t FLastLoadedSlot = -1;                // slot of the page loaded last (small mode)
  bool FEvicted = false;                       // a page that held data was reused
  TkwProbeRecords FProbes;                     // small mode: records searches probe first
  TkwKeyBytesStore FKeys;                      // small mode: every record's key bytes
  uint64_t FKeyRangesStamp = 0;                // the owner's stamp of FKeys' ranges
  int64_t FSearchLoads = 0;                    // search probes served by pages since a fill
  bool FKeyFillRefused = false;                // too large, or the pass failed: not retried
};

}  // namespace ferrox
