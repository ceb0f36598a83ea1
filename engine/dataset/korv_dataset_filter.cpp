// TKorvDataset's filter expression: the Filter text and its options, switching the filter
// on and off, the record list made from the index's entries with the range, the master
// condition and the filter (one pass over a mark per record of the range), and the test of
// one record that decides whether a posted record stays in the list.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// How many entries from the first hold entries[0], entries[0] + 1, ... in order, as the
// record id order of a table without deletions does. Compared a block at a time, so that
// the comparisons need no branch each.
size_t ConsecutivePrefixOf(const std::vector<int32_t>& entries) {
  constexpr size_t kBlock = 4096;
  const size_t count = entries.size();
  if (count == 0) return 0;
  const int32_t base = entries[0];
  for (size_t begin = 0; begin < count; begin += kBlock) {
    const size_t end = std::min(count, begin + kBlock);
    int32_t differs = 0;
    for (size_t i = begin; i < end; ++i) differs |= entries[i] ^ int32_t(base + int32_t(i));
    if (differs == 0) continue;
    size_t i = begin;
    while (entries[i] == int32_t(base + int32_t(i))) ++i;
    return i;
  }
  return count;
}

// Appends to list the numbers of run whose marks are set.
void KeepMarkedListed(const int32_t* run, size_t count, const uint8_t* marks, std::vector<int32_t>& list) {
  for (size_t i = 0; i < count; ++i)
    if (marks[run[i]] != 0) list.push_back(run[i]);
}

// The high bit of each byte of word whose byte is not zero.
uint64_t NonZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return (((word & kLow7) + kLow7) | word) & ~kLow7;
}

// Appends to list the numbers base, base + 1, ... (count of them) whose marks are set: a
// pass over the marks alone, 64 at a time, passing over blocks with none set; in a block
// with some, the set ones are picked out of each word by their bits.
void KeepMarkedConsecutive(int32_t base, size_t count, const uint8_t* marks, std::vector<int32_t>& list) {
  constexpr size_t kWords = 8;
  const uint8_t* from = marks + base;
  size_t i = 0;
  for (; i + 8 * kWords <= count; i += 8 * kWords) {
    // Read little-endian, so that a word's lowest set byte is its first mark.
    uint64_t words[kWords];
    for (size_t w = 0; w < kWords; ++w) words[w] = GetU64LE(from + i + 8 * w);
    uint64_t any = 0;
    for (uint64_t word : words) any |= word;
    if (any == 0) continue;
    for (size_t w = 0; w < kWords; ++w) {
      for (uint64_t set = NonZeroBytes(words[w]); set != 0; set &= set - 1)
        list.push_back(base + int32_t(i + 8 * w + size_t(std::countr_zero(set)) / 8));
    }
  }
  for (; i < count; ++i)
    if (from[i] != 0) list.push_back(base + int32_t(i));
}

// The same with two sets of marks, both of which must be set.
void KeepMarkedInBoth(const int32_t* run, size_t count, const uint8_t* marks,
                      const uint8_t* also, std::vector<int32_t>& list) {
  list.clear();
  for (size_t i = 0; i < count; ++i)
    if (marks[run[i]] != 0 && also[run[i]] != 0) list.push_back(run[i]);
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

// The range is cut out of the index's entries by two binary searches before anything is
// copied (the index's order is the list's); the master condition and the filter expression
// then drop records of that run by their marks, which keeps the order.
void TKorvDataset::ApplyRestrictions(const std::vector<int32_t>& entries,
                                     std::vector<int32_t>& list) {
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
  size_t first = 0, last = 0;
  RangeRun(entries, first, last);
  const int32_t* run = entries.data() + first;
  const size_t count = last - first;
  if (master != nullptr && accepted != nullptr) {
    KeepMarkedInBoth(run, count, master->data(), accepted->data(), list);
  } else if (master != nullptr || accepted != nullptr) {
    // Where the entries are consecutive numbers, the marks alone give the list in order.
    const uint8_t* marks = master != nullptr ? master->data() : accepted->data();
    const size_t consecutiveEnd = std::clamp(ConsecutivePrefix(entries), first, last);
    list.clear();
    KeepMarkedConsecutive(count == 0 ? 0 : *run, consecutiveEnd - first, marks, list);
    KeepMarkedListed(entries.data() + consecutiveEnd, last - consecutiveEnd, marks, list);
  } else {
    list.assign(run, run + count);
  }
}

// Counted once per table state: the count is a pass over the whole array, while a filter
// keeping a few records costs a pass over a byte per record.
size_t TKorvDataset::ConsecutivePrefix(const std::vector<int32_t>& entries) {
  TConsecutivePrefix& known = FConsecutivePrefix;
  const int32_t stamp = FDataManager->ChangeCounter();
  if (known.Entries != entries.data() || known.Count != entries.size() || known.ChangeStamp != stamp)
    known = {entries.data(), entries.size(), stamp, ConsecutivePrefixOf(entries)};
  return known.Length;
}

bool TKorvDataset::IsViewRestricted() {
  return (FMasterLink.Active() && !FMasterLink.Fields().empty()) || Filtered() || IsRangeActive();
}

bool TKorvDataset::ViewTestsRecords(bool callOnFilterRecord) {
  return MasterRestrictsList() || IsRangeActive() || IsFilterActive() ||
         (callOnFilterRecord && Filtered() && OnFilterRecord);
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
