// TKorvDataset's filter expression: the Filter text and its options, switching the filter
// on and off, the record list made from the index's entries with the range, the master
// condition and the filter (one pass over a mark per record of the range), and the test of
// one record that decides whether a posted record stays in the list.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"

namespace ferrox {
namespace {

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Whether run holds the physical numbers run[0], run[0] + 1, ... in order, as the record id
// order of a table without deletions does. Compared a block at a time, so that the
// comparisons need no branch each.
bool IsConsecutive(const int32_t* run, size_t count) {
  constexpr size_t kBlock = 4096;
  if (count == 0) return true;
  const int32_t base = run[0];
  for (size_t begin = 0; begin < count; begin += kBlock) {
    const size_t end = std::min(count, begin + kBlock);
    int32_t differs = 0;
    for (size_t i = begin; i < end; ++i) differs |= run[i] ^ int32_t(base + int32_t(i));
    if (differs != 0) return false;
  }
  return true;
}

// Appends to list (emptied first) the numbers of run whose marks are set. A run of
// consecutive numbers takes the marks eight at a time, passing over unmarked words.
void KeepMarked(const int32_t* run, size_t count, const uint8_t* marks, std::vector<int32_t>& list) {
  list.clear();
  if (!IsConsecutive(run, count)) {
    for (size_t i = 0; i < count; ++i)
      if (marks[run[i]] != 0) list.push_back(run[i]);
    return;
  }
  const int32_t base = count == 0 ? 0 : run[0];
  const uint8_t* from = marks + base;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, from + i, 8);
    if (word == 0) continue;
    for (size_t k = i; k < i + 8; ++k)
      if (from[k] != 0) list.push_back(base + int32_t(k));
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
    KeepMarked(run, count, master != nullptr ? master->data() : accepted->data(), list);
  } else {
    list.assign(run, run + count);
  }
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
