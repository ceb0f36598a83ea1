// TKorvDataset's index selection and searches: IndexName and IndexFieldNames (the default
// index first, then the one asked for), and Locate and Lookup, which answer a condition per
// key field from an index when one fits and test the rest on the few candidates.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_indexes.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

constexpr size_t kCandidatesForOnePass = 9;  // more are ordered by one pass over the list

// A date and time as the locale's date order reads it back, with the year in four digits
// (a two-digit year would be moved into the current century) and the milliseconds.
std::string SearchDateText(TDateTime value) {
  const std::string& format = FormatSettings().ShortDateFormat;
  char lead = 'm';
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = char(std::tolower(static_cast<unsigned char>(format[i])));
    if (c == '"' || c == '\'') {
      i = format.find(format[i], i + 1);
      if (i == std::string::npos) break;
    } else if (c == 'd' || c == 'm' || c == 'y') {
      lead = c;
      break;
    }
  }
  const char* pattern = lead == 'd'   ? "d/m/yyyy hh:nn:ss.zzz"
                        : lead == 'y' ? "yyyy/m/d hh:nn:ss.zzz"
                                      : "m/d/yyyy hh:nn:ss.zzz";
  return FormatDateTime(pattern, value);
}

// The text PrepareValueBuffer reads back; false for Null (the search fails). Floats keep
// 17 digits and dates their milliseconds, so that a stored value is found by its own value.
bool VariantAsSearchText(const TVariant& value, std::string& text) {
  switch (value.VarType()) {
    case varNull: return false;
    case varSingle:
    case varDouble: text = FloatToStrF(value.AsDouble(), TFloatFormat::ffGeneral, 17, 0); return true;
    case varDate: text = SearchDateText(value.AsDateTime()); return true;
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varInt64:
    case varCurrency:
    case varOleStr:
    case varString: text = value.AsString(); return true;
    case varBoolean: text = value.AsBoolean() ? "true" : "false"; return true;
    default:
      throw Exception("TKorvDataset.PrepareAndLocate - Unsupported variant type " +
                      std::to_string(value.VarType()));
  }
}

}  // namespace

// ---- index selection ------------------------------------------------------------------

void TKorvDataset::SetIndexName(const std::string& value) {
  TOperationScope operation(*this);
  if (FDataManager != nullptr && Active()) CheckBrowseMode();
  FIndexName = value;
  FIndexFieldNames.clear();
  if (FDataManager == nullptr) return;
  if (SameText(FDataManager->Indexes()->Header(FIndexNo).Name, value)) {
    // The index stays, but naming it lets a master link restrict the list.
    if (Active() && MasterRestrictsList()) {
      BuildRecordList();
      RereadCurrentRecord();
      Resync(0);
    }
    return;
  }
  SelectDefaultIndex();
  if (!value.empty()) OpenIndex(value, -1);
}

void TKorvDataset::SetIndexFieldNames(const std::string& value) {
  TOperationScope operation(*this);
  if (FDataManager != nullptr && Active()) CheckBrowseMode();
  FIndexFieldNames = value;
  FIndexName.clear();
  if (FDataManager == nullptr) return;
  SelectDefaultIndex();
  if (value.empty()) return;
  const int32_t indexNo = FindIndexForFields(*FDataManager, value, "*", true);
  if (indexNo < 0) throw Exception("Index for fields \"" + value + "\" does not exist.");
  OpenIndex("", indexNo);
}

void TKorvDataset::OpenIndex(const std::string& name, int32_t number) {
  if (FDataManager == nullptr) throw Exception("Error in TKorvDataSet.OpenIndex - table is not opened.");
  TKorvIndexes& indexes = *FDataManager->Indexes();
  if (indexes.Count() == 0) throw Exception("Error in TKorvDataSet.OpenIndex - empty index header list.");
  if (number == -1) {
    number = indexes.IndexOf(name);
    if (number < 0)
      throw Exception("Error in TKorvDataSet.OpenIndex - index \"" + name + "\" not found!");
  }
  FIndexNo = number;
  if (Active() && FListLock == 0) {
    RefreshMaster();
    BuildRecordList();
    RereadCurrentRecord();
    Resync(0);
  }
}

void TKorvDataset::SelectDefaultIndex() {
  FIndexNo = 0;
  // A range is in the terms of the index it was set on.
  FKeyBuffers[kiCurRangeStart] = TKeyBuffer{};
  FKeyBuffers[kiCurRangeEnd] = TKeyBuffer{};
  BuildRecordList();
  if (Active() && FListLock == 0) {
    RereadCurrentRecord();
    Resync(0);
  }
}

// ---- Locate and Lookup ------------------------------------------------------------------

bool TKorvDataset::Locate(const std::string& keyFields, const TVariant& keyValues,
                          TLocateOptions options) {
  TOperationScope operation(*this);
  TFilterOptions search = 0;
  if (options & loCaseInsensitive) search |= foCaseInsensitive;
  if (!(options & loPartialKey)) search |= foNoPartialCompare;
  const int32_t physRecNo = PrepareAndLocate(keyFields, keyValues, search, soEqual);
  if (physRecNo < 0) return false;
  DoBeforeScroll();
  SetTablePositionByPhysRecNo(physRecNo);
  if (Active()) {
    CursorPosChanged();
    Resync(rmExact | rmCenter);
  }
  DoAfterScroll();
  return true;
}

TVariant TKorvDataset::Lookup(const std::string& keyFields, const TVariant& keyValues,
                              const std::string& resultFields) {
  TOperationScope operation(*this);
  const int32_t remembered = FListPos;
  const int32_t physRecNo = PrepareAndLocate(keyFields, keyValues, foNoPartialCompare, soEqual);
  TVariant result = TVariant::Null();
  if (physRecNo >= 0) {
    // The values are read from a spare copy of the record, so the cursor never moves.
    std::vector<uint8_t> buffer(size_t(FRecordBufferSize), 0);
    FillBuffer(buffer.data(), physRecNo);
    uint8_t* before = FLookupBuffer;
    FLookupBuffer = buffer.data();
    try {
      result = FieldValues(resultFields);
    } catch (...) {
      FLookupBuffer = before;
      throw;
    }
    FLookupBuffer = before;
  }
  FListPos = remembered;
  return result;
}

int32_t TKorvDataset::PrepareAndLocate(const std::string& keyFields, const TVariant& keyValues,
                                       TFilterOptions search, TSearchOperator op) {
  RequireOpenTable("PrepareAndLocate");
  const std::vector<std::string> names = SplitFieldList(keyFields);
  std::vector<TSearchOperation> conditions(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    TSearchOperation& condition = conditions[i];
    condition.FieldName = names[i];
    condition.Column = FDataManager->InternalGetFieldNo(names[i], true);
    condition.Operator = op;
    condition.Partial = (search & foNoPartialCompare) == 0;
    const TVariant& value =
        keyValues.IsArray() ? keyValues.GetElement(keyValues.LowBound() + int32_t(i)) : keyValues;
    std::string text;
    if (!VariantAsSearchText(value, text)) return -1;
    PrepareValueBuffer(*FDataManager, condition.Column, condition.Operator, condition.Value, text, true);
  }
  if (conditions.empty()) return -1;
  return FindMatchingRecord(conditions, search);
}

int32_t TKorvDataset::FindMatchingRecord(const std::vector<TSearchOperation>& conditions,
                                         TFilterOptions search) {
  CheckTableChanged();
  if (FRecordList.empty()) return -1;
  const size_t driving = DrivingCondition(conditions, search);
  const int32_t indexNo = FindIndexForFields(*FDataManager, conditions[driving].FieldName, "",
                                             (search & foCaseInsensitive) == 0);
  int32_t count = 0;
  if (conditions.size() == 1 && indexNo < 0) {
    // The first record of the list that matches and is in view. The matches come from one
    // pass in physical order, which reads the table in blocks; a walk in list order would
    // read it record by record.
    const std::vector<int32_t> matches =
        GetMatchedRecordsFrom(*FDataManager, indexNo, conditions[0], search, count, mmAll);
    if (matches.empty()) return -1;
    std::vector<uint8_t> marks(size_t(FDataManager->RecordCount()), 0);
    for (int32_t physRecNo : matches) marks[size_t(physRecNo)] = 1;
    for (int32_t physRecNo : FRecordList)
      if (marks[size_t(physRecNo)] != 0 && IsRecordInView(StoredRecordCopy(physRecNo).data(), true))
        return physRecNo;
    return -1;
  }
  std::vector<int32_t> candidates =
      GetMatchedRecordsFrom(*FDataManager, indexNo, conditions[driving], search, count, mmAll);
  // A lone condition in an unrestricted view keeps every candidate without a look at it.
  const bool testRecords = conditions.size() > 1 || ViewTestsRecords(true);
  std::vector<int32_t> kept;
  for (int32_t physRecNo : candidates) {
    if (!testRecords) {
      kept.push_back(physRecNo);
      continue;
    }
    const std::vector<uint8_t> record = StoredRecordCopy(physRecNo);
    bool matches = true;
    for (size_t i = 0; i < conditions.size() && matches; ++i)
      if (i != driving) matches = IsRecordMatches(*FDataManager, conditions[i], search, record.data());
    if (matches && IsRecordInView(record.data(), true)) kept.push_back(physRecNo);
  }
  if (kept.empty()) return -1;
  if (kept.size() > kCandidatesForOnePass) {
    std::vector<uint8_t> marks(size_t(FDataManager->RecordCount()), 0);
    for (int32_t physRecNo : kept) marks[size_t(physRecNo)] = 1;
    for (int32_t physRecNo : FRecordList)
      if (marks[size_t(physRecNo)] != 0) return physRecNo;
    return -1;
  }
  if (kept.size() == 1) return kept[0];
  const TIndexHeader& index = FDataManager->Indexes()->Header(FIndexNo);
  int32_t best = kept[0];
  std::vector<uint8_t> bestRecord = StoredRecordCopy(best);
  for (size_t i = 1; i < kept.size(); ++i) {
    if (CompareRecordsByIndex(index, *FDataManager, FDataManager->GetRecordPtr(kept[i]),
                              bestRecord.data()) < 0) {
      best = kept[i];
      bestRecord = StoredRecordCopy(best);
    }
  }
  return best;
}

// The first condition matching at most a twentieth of the table, else the one with the
// fewest matches (the earliest on ties).
size_t TKorvDataset::DrivingCondition(const std::vector<TSearchOperation>& conditions,
                                      TFilterOptions search) {
  if (conditions.size() == 1) return 0;
  const int32_t few = FDataManager->RecordCount() / 20;
  size_t best = 0;
  int32_t bestCount = -1;
  for (size_t i = 0; i < conditions.size(); ++i) {
    int32_t count = 0;
    GetMatchedRecordsArray(*FDataManager, conditions[i], search, count, mmCountOnly);
    if (count <= few) return i;
    if (bestCount < 0 || count < bestCount) {
      best = i;
      bestCount = count;
    }
  }
  return best;
}

// GetActiveRecordBuffer's answer in the states of browsing and editing without its virtual
// call, which every field value read or written would pay.
uint8_t* TKorvDataset::FieldRecordBuffer() {
  if (FLookupBuffer == nullptr) {
    if (State() == dsBrowse) return IsEmpty() ? nullptr : ActiveBuffer();
    if (State() == dsEdit || State() == dsInsert) return ActiveBuffer();
  }
  return GetActiveRecordBuffer();
}

uint8_t* TKorvDataset::GetActiveRecordBuffer() {
  if (FLookupBuffer != nullptr) return FLookupBuffer;
  if (State() == dsSetKey) {
    std::vector<uint8_t>& key = FKeyBuffers[FKeyIndex].Record;
    return key.empty() ? nullptr : key.data();
  }
  return TDataSet::GetActiveRecordBuffer();
}

void TKorvDataset::SetTablePositionByPhysRecNo(int32_t physRecNo) {
  // Until records are deleted, a list in record id order holds id k at position k - 1: one
  // look there spares a binary search with its record reads across the table.
  const int32_t guess = RecordIdOf(FDataManager->GetRecordPtr(physRecNo)) - 1;
  if (guess >= 0 && guess < int32_t(FRecordList.size()) && FRecordList[size_t(guess)] == physRecNo) {
    FListPos = guess;
    return;
  }
  const int32_t position = GetPositionByPhysRecNo(physRecNo);
  if (position < 0)
    throw Exception("TKorvDataSet.SetTablePositionByPhysRecNo - record not found, physRecNo = " +
                    std::to_string(physRecNo) + ", result = " +
                    std::to_string(ListInsertPosition(StoredRecordCopy(physRecNo).data())) +
                    ", recCount = " + std::to_string(FRecordList.size()));
  FListPos = position;
}

}  // namespace ferrox
