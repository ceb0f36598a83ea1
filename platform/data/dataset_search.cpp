// Filtering and searching in TDataSet: the Filtered flag, FindFirst and its kin through
// FindRecord, and Locate and Lookup by a walk over the records in the spare buffer.
#include "platform/data/dataset.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// The flag only; a descendant shows the changed set of records (the base holds none).
void TDataSet::SetFiltered(bool value) {
  TOperationScope operation(*this);
  if (Active()) CheckBrowseMode();
  FFiltered = value;
}

bool TDataSet::FindFirst() {
  TOperationScope operation(*this);
  return FindRecord(true, true);
}

bool TDataSet::FindNext() {
  TOperationScope operation(*this);
  return FindRecord(false, true);
}

bool TDataSet::FindLast() {
  TOperationScope operation(*this);
  return FindRecord(true, false);
}

bool TDataSet::FindPrior() {
  TOperationScope operation(*this);
  return FindRecord(false, false);
}

// FindRecord tests no condition itself: it counts as found any record the navigation lands on, so
// a filter has to narrow the set first.
bool TDataSet::FindRecord(bool restart, bool goForward) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  if (restart) {
    if (goForward) {
      First();
    } else {
      Last();
    }
  } else if (goForward) {
    Next();
  } else {
    Prior();
  }
  // First leaves FEOF set when it fetched nothing, and Next sets it when no record follows, so one
  // flag answers both. With records 1 and 3 visible, FindNext on 3 gives false and stays there.
  FFound = goForward ? !FEOF : !FBOF;
  return FFound;
}

static bool IsTextField(const TField& field) {
  switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

static bool KeyMatches(TField& field, const TVariant& key, TLocateOptions options) {
  // A NULL or unassigned key asks for records whose field is NULL.
  if (key.IsNull() || key.IsEmpty()) return field.IsNull();
  if (field.IsNull()) return false;
  // Other types compare by value whatever the options, so the text key "2" finds the integer 2.
  if (!IsTextField(field)) return VarCompareValue(field.AsVariant(), key) == TVariantRelationship::vrEqual;
  std::string value = field.AsString();
  std::string wanted = key.AsString();
  if (options & loCaseInsensitive) {
    value = Utf8LowerCase(value);
    wanted = Utf8LowerCase(wanted);
  }
  // The length is taken after lower-casing, which can change the byte count. A value shorter than
  // the key fails: "ab" does not match the key "abc".
  if (options & loPartialKey) return value.compare(0, wanted.size(), wanted) == 0;
  return value == wanted;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& keyFields, const TVariant& keyValues,
                             TLocateOptions options) {
  for (size_t i = 0; i < keyFields.size(); ++i) {
    // An array gives one key per field, counted from its low bound; a single value is compared
    // with each field in turn.
    const TVariant& key =
        keyValues.IsArray() ? keyValues.GetElement(keyValues.LowBound() + int32_t(i)) : keyValues;
    if (!KeyMatches(*keyFields[i], key, options)) return false;
  }
  return true;
}

bool TDataSet::ScanForKey(const std::vector<TField*>& keyFields, const TVariant& keyValues,
                          TLocateOptions options, const std::function<void(uint8_t*)>& onMatch) {
  // The buffer just past the records in the window, so the walk overwrites none of them.
  uint8_t* buffer = FBuffers[size_t(FRecordCount)];
  CursorPosChanged();
  InternalFirst();
  uint8_t* previousBuffer = FFilterBuffer;
  TDataSetState previousState = SetTempState(dsFilter);
  FFilterBuffer = buffer;
  bool matched = false;
  try {
    while (!matched && GetRecord(buffer, gmNext, true) == grOK) {
      if (RecordMatches(keyFields, keyValues, options)) {
        // Must run before the state and filter buffer are restored: until then the fields read the
        // matched record, as Lookup's callback needs.
        onMatch(buffer);
        matched = true;
      }
    }
  } catch (...) {
    // Without this, a throwing fetch or comparison would leave the dataset in dsFilter.
    FFilterBuffer = previousBuffer;
    RestoreState(previousState);
    CursorPosChanged();
    throw;
  }
  FFilterBuffer = previousBuffer;
  RestoreState(previousState);
  CursorPosChanged();
  return matched;
}

bool TDataSet::Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  // The scan stops with the descendant's cursor on the match, so no bookmark (whose size a
  // descendant may not have set) is needed to go back there.
  if (!ScanForKey(fields, keyValues, options, [](uint8_t*) {})) return false;
  // Reached after a match only, so a failed Locate fires no scroll events.
  DoBeforeScroll();
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

TVariant TDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  TVariant result = TVariant::Null();
  // No Resync follows, so the window and the active record stay as they were. Without a match the
  // result remains Null, just as for a NULL field.
  ScanForKey(fields, keyValues, 0, [&](uint8_t*) { result = FieldValues(resultFields); });
  return result;
}

}  // namespace ferrox
