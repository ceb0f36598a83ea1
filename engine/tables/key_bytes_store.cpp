// The key bytes of every record: filled in one pass over the table, kept in step with
// appends, changes and deletes, and laid back at their offsets for a comparison.

#include "engine/tables/key_bytes_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ferrox {

namespace {

// Keeps a packed in-memory copy of selected byte ranges of each record, all or nothing: either
// every record has its copy or the store is empty. SetRanges fixes the layout, Fill must then
// succeed before Record may be called, and Append, Change and Delete do nothing until it has.
// Exceeding the byte limit or running out of memory empties the store instead of leaving it
// partial.
constexpr size_t kFillRunBytes = 1 << 20;  // records read per run while filling

}  // namespace

TkwKeyBytesStore::TkwKeyBytesStore(int32_t recordSize, size_t maxBytes)
    : FRecordSize(recordSize), FMaxBytes(maxBytes) {}

// Sorting by offset lets one pass compare each range with the last merged one only. Touching
// ranges join as well as overlapping ones: {0,4}, {4,2}, {10,1} give {0,6}, {10,1}.
std::vector<TRecordByteRange> TkwKeyBytesStore::MergeRanges(std::vector<TRecordByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TRecordByteRange& a, const TRecordByteRange& b) { return a.Offset < b.Offset; });
  std::vector<TRecordByteRange> merged;
  for (const TRecordByteRange& range : ranges) {
    if (range.Size <= 0) continue;
    if (!merged.empty() && range.Offset <= merged.back().Offset + merged.back().Size) {
      TRecordByteRange& last = merged.back();
      last.Size = std::max(last.Offset + last.Size, range.Offset + range.Size) - last.Offset;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

void TkwKeyBytesStore::SetRanges(std::vector<TRecordByteRange> ranges) {
  // Equal ranges keep the filled copies; a new layout would make them unreadable, so they go
  // first.
  if (ranges == FRanges) return;
  Clear();
  FRanges = std::move(ranges);
  FCopySize = 0;
  for (const TRecordByteRange& range : FRanges) FCopySize += size_t(range.Size);
}

void TkwKeyBytesStore::SetMaxBytes(size_t maxBytes) {
  Clear();
  FMaxBytes = maxBytes;
}

bool TkwKeyBytesStore::Fill(TRecordsSource& source) {
  Clear();
  const int32_t count = source.RecordCount();
  // An empty table passes and counts as filled, so later appends can build the store.
  if (FCopySize == 0 || size_t(count) * FCopySize > FMaxBytes) return false;
  try {
    FCopies.resize(size_t(count) * FCopySize);
    // Bytes outside the ranges stay zero in every record laid back.
    FRecord.assign(size_t(FRecordSize), 0);
    const int32_t run = int32_t(std::max<size_t>(1, kFillRunBytes / size_t(FRecordSize)));
    std::vector<uint8_t> records(size_t(std::min(run, std::max(count, 1))) * size_t(FRecordSize));
    for (int32_t first = 0; first < count; first += run) {
      const int32_t n = std::min(run, count - first);
      source.ReadRecords(first, n, records.data());
      for (int32_t k = 0; k < n; ++k)
        CopyOut(records.data() + size_t(k) * size_t(FRecordSize),
                FCopies.data() + size_t(first + k) * FCopySize);
    }
  } catch (const std::bad_alloc&) {
    Clear();  // the searches go on through the page cache
    return false;
  } catch (...) {
    Clear();
    throw;
  }
  FFilled = true;
  FCount = count;
  return true;
}

void TkwKeyBytesStore::CopyOut(const uint8_t* record, uint8_t* copy) const {
  for (const TRecordByteRange& range : FRanges) {
    std::memcpy(copy, record + range.Offset, size_t(range.Size));
    copy += range.Size;
  }
}

// Unchecked: the store must be filled and recNo below FCount. The result points into one shared
// buffer that the next call overwrites.
const uint8_t* TkwKeyBytesStore::Record(int32_t recNo) {
  const uint8_t* copy = FCopies.data() + size_t(recNo) * FCopySize;
  for (const TRecordByteRange& range : FRanges) {
    std::memcpy(FRecord.data() + range.Offset, copy, size_t(range.Size));
    copy += range.Size;
  }
  return FRecord.data();
}

void TkwKeyBytesStore::Append(const uint8_t* record) {
  if (!FFilled) return;
  const size_t used = FCopies.size();
  if (used + FCopySize > FMaxBytes) {
    Clear();
    return;
  }
  try {
    // Doubled, but never past the limit, which bounds the memory held.
    if (used + FCopySize > FCopies.capacity())
      FCopies.reserve(std::min(FMaxBytes, std::max(2 * used, used + 64 * FCopySize)));
    FCopies.resize(used + FCopySize);
  } catch (const std::bad_alloc&) {
    Clear();
    return;
  }
  CopyOut(record, FCopies.data() + used);
  ++FCount;
}

void TkwKeyBytesStore::Change(int32_t recNo, const uint8_t* record) {
  if (!FFilled || recNo >= FCount) return;
  CopyOut(record, FCopies.data() + size_t(recNo) * FCopySize);
}

// The last copy moves into the gap, so its record takes the number recNo: deleting 1 of 5 puts
// record 4 at 1.
void TkwKeyBytesStore::Delete(int32_t recNo) {
  if (!FFilled || recNo >= FCount) return;
  const size_t last = FCopies.size() - FCopySize;
  const size_t at = size_t(recNo) * FCopySize;
  if (at != last) std::memcpy(FCopies.data() + at, FCopies.data() + last, FCopySize);
  FCopies.resize(last);
  --FCount;
}

void TkwKeyBytesStore::Clear() {
  FFilled = false;
  FCount = 0;
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(FCopies);
  std::vector<uint8_t>().swap(FRecord);
}

}  // namespace ferrox
