// One page of records: access, append, copy, delete of the last record, load and reset.

#include "engine/tables/records_page.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/system/exception.h"
#include "platform/system/system_info.h"

namespace ferrox {

// Holds a run of consecutive records in one buffer and turns table record numbers into addresses
// inside it. Reset ties the page to a page number and empties it; LoadPage or AppendRecord then
// fills it from the front. FRecordCount decides which bytes count as records, so deleting and
// resetting leave old bytes in the buffer. Use counts and ticks are kept for the cache, which
// picks pages to reuse by them.
TRecordsPage::TRecordsPage(int32_t recordSize, int32_t maxRecordCount) : FRecordSize(recordSize) {
  SetMaxRecordCount(maxRecordCount);
}

void TRecordsPage::SetMaxRecordCount(int32_t count) {
  try {
    FBuffer.resize(size_t(std::max(count, 0)) * size_t(FRecordSize));
    FBuffer.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    throw Exception("TRecordsPage.SetMaxRecordCount - Unable to realloc memory.");
  }
  // Set only once the buffer has its new size, so a failed allocation keeps the old capacity.
  FMaxRecordCount = count;
  FRecordCount = std::min(FRecordCount, count);
}

uint8_t* TRecordsPage::GetRecordPtr(int32_t recNo) {
  // A page starting at 668 with 332 records accepts 668 to 999.
  if (recNo < FFirstRecord || recNo >= FFirstRecord + FRecordCount)
    throw Exception("TRecordsPage.GetRecordPtr - Cannot find record");
  ++FUseCount;
  FLastUse = GetTickCount();
  return FBuffer.data() + size_t(recNo - FFirstRecord) * size_t(FRecordSize);
}

void TRecordsPage::AppendRecord(const uint8_t* record) {
  if (Full()) throw Exception("TRecordsPage.AppendRecord - Page overflow.");
  uint8_t* slot = FBuffer.data() + size_t(FRecordCount) * size_t(FRecordSize);
  if (record != nullptr) {
    std::memcpy(slot, record, size_t(FRecordSize));
  } else {
    // The slot may still hold a deleted record's bytes, so it has to be cleared.
    std::memset(slot, 0, size_t(FRecordSize));
  }
  ++FRecordCount;
  ++FUseCount;
  FLastUse = GetTickCount();
}

void TRecordsPage::CopyRecords(int32_t startRecNo, uint8_t* destination, int32_t count) const {
  if (startRecNo < FFirstRecord || startRecNo >= FFirstRecord + FRecordCount)
    throw Exception("TRecordsPage.CopyRecords - StartRecNo is not in this page.");
  if (count > FRecordCount - (startRecNo - FFirstRecord))
    throw Exception("TRecordsPage.CopyRecords - Copy more records than available.");
  // The destination must not overlap the source; the cache skips the copy when the deleted record
  // is itself the last.
  std::memcpy(destination, FBuffer.data() + size_t(startRecNo - FFirstRecord) * size_t(FRecordSize),
              size_t(count) * size_t(FRecordSize));
}

void TRecordsPage::DeleteLastRecord() {
  if (FRecordCount == 0) throw Exception("TRecordsPage.DeleteLastRecord - Page is already empty.");
  --FRecordCount;
}

void TRecordsPage::LoadPage(int32_t pageNumber, TRecordsSource& source) {
  Reset(pageNumber);
  const int64_t first = int64_t(pageNumber) * FMaxRecordCount;
  // With capacity 334 and 1,000 records, page 2 starts at 668 and gets 332; a page starting past
  // the end gets 0.
  const int64_t count = std::clamp<int64_t>(source.RecordCount() - first, 0, FMaxRecordCount);
  source.ReadRecords(int32_t(first), int32_t(count), FBuffer.data());
  FRecordCount = int32_t(count);
  // Loading counts as a use, so the cache sees an eviction when it reassigns this page, even if no
  // record was read from it.
  FUseCount = std::max(FUseCount, 1);
}

void TRecordsPage::Reset(int32_t pageNumber) {
  FPageNumber = pageNumber;
  FFirstRecord = pageNumber < 0 ? 0 : int32_t(int64_t(pageNumber) * FMaxRecordCount);
  FRecordCount = 0;
  FUseCount = 0;
  FLastUse = GetTickCount();
}

}  // namespace ferrox
