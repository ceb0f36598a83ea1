// The index list of a table: adding and building indexes, the maintenance that keeps
// their arrays sorted as records are appended, changed and deleted, and the index file.
#include "engine/tables/korv_indexes.h"

#include <algorithm>
#include <atomic>

#include "engine/tables/index_comparer.h"
#include "engine/tables/index_file.h"
#include "engine/tables/index_search.h"
#include "engine/tables/index_sort_keys.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/system/system_info.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Each index is a header plus an array of record numbers sorted by that header; the keys
// themselves stay in the table and are read through FTable for every comparison. Arrays are built
// on first use. Each append, change or delete then either patches an array in place, by finding
// the entry and inserting, rotating or erasing it, or drops it for a later rebuild. Loading takes
// over the stored arrays when the file's change counter equals the table's and sorts again
// otherwise, and saving builds what is missing before it writes.
const std::string kAddIndexError = "Error in TKorvDataManager.InternalAddIndex - ";

// A ";"-separated list of column names; empty pieces are skipped.
std::vector<std::string> SplitColumns(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    // Without a further separator, find answers npos, which min turns into the list's length;
    // start then moves past the end and the loop stops. For "A;;B" the pieces are A at 0, an empty
    // one at 2 and B at 3, so the result is A and B.
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Names are compared the way index names are, ignoring case, so "NAME" in a list of descending
// columns marks the key column "Name".
bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameIndexName(n, name); });
}

}  // namespace

TKorvIndexes::TKorvIndexes(TIndexRecordSource& table) : FTable(table) { DefinitionsChanged(); }

void TKorvIndexes::DefinitionsChanged() {
  // The counter is shared by all lists of the process, and the atomic increment gives two tables
  // that change at the same moment different stamps. The first stamp given out is 1.
  static std::atomic<uint64_t> lastStamp{0};
  FDefinitionStamp = ++lastStamp;
}

// The reference points into FIndexes, so it must not be kept across adding or dropping an index.
TKorvIndexes::TIndex& TKorvIndexes::At(int32_t indexNo) {
  if (indexNo < 0 || indexNo >= Count()) {
    throw Exception("TKorvDataManager - index number " + std::to_string(indexNo) +
                    " out of range, indexList.Count = " + std::to_string(Count()));
  }
  return FIndexes[size_t(indexNo)];
}

const TKorvIndexes::TIndex& TKorvIndexes::At(int32_t indexNo) const {
  // The cast only shares the range check; the other overload changes nothing.
  return const_cast<TKorvIndexes*>(this)->At(indexNo);
}

const TIndexHeader& TKorvIndexes::Header(int32_t indexNo) const { return At(indexNo).Header; }

int32_t TKorvIndexes::IndexOf(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (SameIndexName(FIndexes[size_t(i)].Header.Name, name)) return i;
  }
  return -1;
}

bool TKorvIndexes::IsBuilt(int32_t indexNo) const { return At(indexNo).Built; }

// The reference is to the live array. The next record operation may shift or empty it, and adding
// an index may move it in memory, so callers that need it longer must copy it.
const std::vector<int32_t>& TKorvIndexes::Entries(int32_t indexNo) {
  BuildIndex(indexNo);
  return At(indexNo).Entries;
}

// ---- Adding indexes -------------------------------------------------------------------

void TKorvIndexes::AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                            const std::string& caseInsFields, const std::string& descFields,
                            TIndexOptions options) {
  const std::vector<std::string> keys = SplitColumns(fields);
  // These two lists only mark columns of the key: a name here that is not in fields has no effect.
  const std::vector<std::string> caseInsensitive = SplitColumns(caseInsFields);
  const std::vector<std::string> descending = SplitColumns(descFields);
  std::vector<TIndexKeyPart> parts;
  for (const std::string& key : keys) {
    TIndexKeyPart part;
    part.FieldName = key;
    // The index-wide option overrides the list: with ixDescending every part is descending,
    // whatever descFields says.
    part.Descending = (options & ixDescending) != 0 || ContainsName(descending, key);
    part.CaseInsensitive = (options & ixCaseInsensitive) != 0 || ContainsName(caseInsensitive, key);
    // -2 is the answer for an unknown column. The check comes before anything is added, so a wrong
    // name leaves the list as it was.
    if (FTable.InternalGetFieldNo(key, false) == -2) {
      throw KTblException(kwErrCannotAddIndexField, nullptr, {key});
    }
    parts.push_back(std::move(part));
  }
  InternalAddIndex(name, parts, (options & ixDescending) != 0,
                   (options & ixCaseInsensitive) != 0, options);
  // Saving writes the whole file anew, so on a table with records it also builds every other index
  // that is not temporary.
  if (!dontSave) SaveIndexesToDisk();
}

std::string TKorvIndexes::AddTemporaryIndex(const std::string& fields,
                                            const std::string& descFields,
                                            const std::string& caseInsFields) {
  std::string name;
  do {
    // The sum is made in 64 bits, because a random part near 2147483647 plus the tick count can
    // pass the 32-bit range. For example 2147483000 + 5000 = 2147488000, which leaves the suffix
    // 88000. A name already taken repeats the draw.
    const int64_t suffix = (int64_t(RandomBelow(2147483647)) + GetTickCount()) % 100000;
    name = std::string(kTemporaryIndexPrefix) + std::to_string(suffix);
  } while (IndexOf(name) >= 0);
  // AddIndex takes the case-insensitive list before the descending one, the other way round from
  // this method. Both are plain strings, so the compiler would not notice them swapped.
  AddIndex(name, fields, true, caseInsFields, descFields, 0);
  return name;
}

void TKorvIndexes::InternalAddIndex(const std::string& name,
                                    const std::vector<TIndexKeyPart>& parts, bool descending,
                                    bool caseInsensitive, TIndexOptions options) {
  // The name and the key parts are checked before the list is touched, so a refused index changes
  // neither the list nor the stamp.
  CheckNewIndexName(name);
  AppendIndex(MakeHeader(name, parts, descending, caseInsensitive, options), true);
}

void TKorvIndexes::CheckNewIndexName(const std::string& name) const {
  if (name.empty()) throw Exception(kAddIndexError + "name is empty.");
  // One byte of the name's slot is not available for the name: a slot of 21 allows 20. The length
  // is counted after conversion to ANSI, not in UTF-8 bytes, so a letter that takes two bytes in
  // UTF-8 may count as one.
  const int32_t longest = IndexNameSize(FTable.TableVersion()) - 1;
  if (Utf8ToAnsi(name).size() > size_t(longest)) {
    throw Exception(kAddIndexError + "index name \"" + name + "\" is longer than " +
                    std::to_string(longest) + " characters, the most this table's index file holds.");
  }
}

TIndexHeader TKorvIndexes::MakeHeader(const std::string& name,
                                      const std::vector<TIndexKeyPart>& parts, bool descending,
                                      bool caseInsensitive, TIndexOptions options) const {
  if (parts.empty()) throw Exception(kAddIndexError + "empty field name list");
  if (IndexOf(name) >= 0) throw Exception(kAddIndexError + "index \"" + name + "\" already exists!");
  std::vector<int32_t> columns;
  for (const TIndexKeyPart& part : parts) {
    // The record id's name is tried first and maps to a pseudo column without a field type, which
    // is why every FieldType call in this method is guarded by a test for kRecordIdColumn.
    const int32_t column = SameIndexName(part.FieldName, FTable.RecordIdName())
                               ? kRecordIdColumn
                               : FTable.InternalGetFieldNo(part.FieldName, true);
    if (column != kRecordIdColumn && !IsIndexableFieldType(FTable.FieldType(column))) {
      throw Exception(kAddIndexError + "unsupported field type!");
    }
    columns.push_back(column);
  }
  TIndexHeader header = TIndexHeader::Make(name, columns, options);
  header.Descending = descending;
  header.CaseInsensitive = caseInsensitive;
  for (int32_t k = 0; k < header.KeyCount(); ++k) {
    const int32_t column = columns[size_t(k)];
    // Case can only be ignored in string parts. With ixCaseInsensitive on an integer column and a
    // string column, only the string part is marked.
    const bool isString = column != kRecordIdColumn && (FTable.FieldType(column) == ftString ||
                                                         FTable.FieldType(column) == ftWideString);
    // The header keeps the direction as "ascending", the inverse of the part's flag.
    header.SetPartAscending(k, !parts[size_t(k)].Descending);
    header.SetPartCaseInsensitive(k, parts[size_t(k)].CaseInsensitive && isString);
  }
  return header;
}

// An index whose build fails leaves the list again, so no half-made index stays behind.
void TKorvIndexes::AppendIndex(TIndexHeader header, bool build) {
  // The entry starts with an empty array and Built false, so an index added without a build is
  // sorted at its first use.
  FIndexes.push_back(TIndex{std::move(header), {}, false, {}, 0});
  DefinitionsChanged();
  if (!build) return;
  try {
    BuildIndex(Count() - 1);
  } catch (...) {
    // A build adds no indexes, so the failed one is still the last. The stamp moves on once more
    // instead of going back, so nothing derived while the index was listed can pass as current.
    FIndexes.pop_back();
    DefinitionsChanged();
    throw;
  }
}

void TKorvIndexes::CreateAutomaticIndexes(bool perColumn) { AddAutomaticIndexes(perColumn, true); }

void TKorvIndexes::AddAutomaticIndexes(bool perColumn, bool build) {
  // The record id's index always comes first and gets number 0 in an empty list. With perColumn,
  // an integer column A and a string column B follow as "@A", "@@B", "@B".
  AddAutomaticIndex(std::string(kAutoIndexPrefix) + FTable.RecordIdName(), FTable.RecordIdName(),
                    ixUnique, build);
  if (!perColumn) return;
  for (int32_t field = 0; field < FTable.FieldCount(); ++field) {
    const TFieldType type = FTable.FieldType(field);
    if (!IsIndexableFieldType(type)) continue;  // BLOB types and ftBytes
    const std::string& name = FTable.FieldName(field);
    if (type == ftString || type == ftWideString) {
      AddAutomaticIndex(std::string(kAutoCaseInsensitivePrefix) + name, name, ixCaseInsensitive,
                        build);
    }
    AddAutomaticIndex(std::string(kAutoIndexPrefix) + name, name, 0, build);
  }
}

// Automatic names follow the columns' names, so they skip the length rule of new names
// (an old table's 20 characters); the index file keeps what its slot holds.
void TKorvIndexes::AddAutomaticIndex(const std::string& name, const std::string& fieldName,
                                     TIndexOptions options, bool build) {
  TIndexKeyPart part{fieldName, false, (options & ixCaseInsensitive) != 0};
  AppendIndex(MakeHeader(name, {part}, false, (options & ixCaseInsensitive) != 0, options), build);
}

// ---- Building -------------------------------------------------------------------------

void TKorvIndexes::BuildIndex(int32_t indexNo) {
  TIndex& index = At(indexNo);
  if (index.Built) return;
  index.LastRecord.clear();
  // Built is set only after the sort has succeeded. If the sort throws, the index stays unbuilt
  // and the next use tries again.
  SortIndex(index);
  index.Built = true;
}

void TKorvIndexes::MarkNotBuilt(int32_t indexNo) {
  TIndex& index = At(indexNo);
  index.Built = false;
  index.LastRecord.clear();
  std::vector<int32_t>().swap(index.Entries);  // an unbuilt array holds no memory
}

void TKorvIndexes::SortIndex(TIndex& index) {
  // With no record the array becomes empty, and with one it holds just record 0, since record
  // numbers start at 0. Neither case needs sort keys.
  if (FTable.RecordCount() < 2) {
    index.Entries.assign(size_t(FTable.RecordCount()), 0);
    return;
  }
  index.Entries = TIndexSortKeys(index.Header, FTable).SortedRecords();
}

void TKorvIndexes::RebuildAll() {
  const int32_t count = Count();
  FTable.BuildIndexesProgress(0, true, false);
  double percent = 0;
  try {
    // Progress moves by whole indexes: with four of them it reports 25, 50, 75 and 100. With none
    // the loop does not run, so there is no division by zero.
    for (int32_t i = 0; i < count; ++i) {
      MarkNotBuilt(i);
      BuildIndex(i);
      percent = double(i + 1) / count * 100;
      FTable.BuildIndexesProgress(percent, false, false);
    }
  } catch (...) {
    // The closing call repeats the last percentage reached. Indexes finished before the failure
    // stay built, and the exception goes on to the caller.
    FTable.BuildIndexesProgress(percent, false, true);  // the progress window closes
    throw;
  }
  FTable.BuildIndexesProgress(100, false, true);
}

void TKorvIndexes::BuildAll() {
  // Unlike RebuildAll, this keeps the arrays that are already built and reports no progress.
  for (int32_t i = 0; i < Count(); ++i) BuildIndex(i);
}

// ---- Searches -------------------------------------------------------------------------

std::vector<uint8_t> TKorvIndexes::CopyRecord(int32_t recordNo) {
  // The pointer leads into the table's own memory, which later reads may reuse, so searches work
  // on this copy.
  const uint8_t* record = FTable.RecordPointer(recordNo);
  return std::vector<uint8_t>(record, record + FTable.RecordSize());
}

// The key is compared with the records at the array's positions; it must not point
// into the page cache, which those reads may reuse. The record comes first in each
// comparison, as a partial key is cut to the length of the second one, the key sought.
int32_t TKorvIndexes::FindKeyIn(const TIndex& index, const uint8_t* key, bool partialKey,
                                bool caseInsensitive) {
  return kwFindInsertPosition(int32_t(index.Entries.size()), [&](int32_t position, int32_t depth) {
    const uint8_t* record = FTable.SearchRecordPointer(index.Entries[size_t(position)], depth);
    // The search expects the sign of the key against the record, but the record is passed first
    // here, hence the minus. With keys 10, 20, 30 and 25 sought, 10 and 20 answer positive and 30
    // negative, so the position is 2.
    return -CompareRecordsByIndex(index.Header, FTable, record, key, partialKey, caseInsensitive);
  });
}

// A key after the last entry (ascending ids, appends in key order) goes to the end
// without a search; any other key is placed by the search.
int32_t TKorvIndexes::AppendPosition(TIndex& index, const uint8_t* key) {
  const int32_t count = int32_t(index.Entries.size());
  // The count test keeps an empty array away from LastEntryRecord, which reads the last entry.
  // Only a strictly greater key takes the short way: after a last key of 30, a 31 goes to the end,
  // while another 30 is searched for.
  if (count > 0 && CompareRecordsByIndex(index.Header, FTable, key, LastEntryRecord(index)) > 0) {
    return count;
  }
  return FindKeyIn(index, key, false, false);
}

// The table's page cache need not hold the record an append follows any more (a large
// table keeps few pages), so the index keeps its own copy of it.
const uint8_t* TKorvIndexes::LastEntryRecord(TIndex& index) {
  // The array must not be empty here. The copy is read again when it was dropped or when the table
  // version has changed since, and the pointer returned is good only until LastRecord changes.
  if (index.LastRecord.empty() || index.LastRecordVersion != FTable.TableVersion()) {
    const uint8_t* last = FTable.RecordPointer(index.Entries.back());
    index.LastRecord.assign(last, last + FTable.RecordSize());
    index.LastRecordVersion = FTable.TableVersion();
  }
  return index.LastRecord.data();
}

// Several records may share a key, so the record number decides between them: in the array 4, 7,
// 2, where 7 and 2 have equal keys, record 2 is at position 2, not 1. The key must be the bytes
// the array was sorted by, which for a record being changed are the old ones.
int32_t TKorvIndexes::FindRecordIn(const TIndex& index, const uint8_t* key, int32_t recordNo) {
  return kwFindRecordPosition(
      index.Entries.data(), int32_t(index.Entries.size()), recordNo,
      [&](int32_t position, int32_t depth) {
        const uint8_t* record = FTable.SearchRecordPointer(index.Entries[size_t(position)], depth);
        return CompareRecordsByIndex(index.Header, FTable, key, record);
      });
}

int32_t TKorvIndexes::FindKeyPosition(int32_t indexNo, const uint8_t* key, bool partialKey,
                                      bool caseInsensitive) {
  BuildIndex(indexNo);
  // A whole record's length is read from key, so even a partial key must come in a full record
  // buffer.
  const std::vector<uint8_t> copy(key, key + FTable.RecordSize());
  return FindKeyIn(At(indexNo), copy.data(), partialKey, caseInsensitive);
}

int32_t TKorvIndexes::FindPosition(int32_t indexNo, int32_t recordNo) {
  BuildIndex(indexNo);
  // The search uses the record's current bytes in the table, so it finds the entry only while
  // array and record agree.
  const std::vector<uint8_t> key = CopyRecord(recordNo);
  return FindRecordIn(At(indexNo), key.data(), recordNo);
}

// ---- Maintenance ----------------------------------------------------------------------

// A built unique or primary index is kept through a burst as well: every Post checks its
// keys against it, and a rebuild for each check made a burst of appends quadratic.
bool TKorvIndexes::Maintains(int32_t indexNo, int32_t currentIndex, bool allIndexes) const {
  const TIndex& index = FIndexes[size_t(indexNo)];
  const bool checksKeys = (index.Header.Options & (ixUnique | ixPrimary)) != 0;
  // The current index is kept even when unbuilt, and callers then build it; another index is kept
  // only if it is built. With current index 2 and allIndexes false, a built unique index 0 is kept
  // and a built plain index 1 is dropped. A current index of -1 matches none.
  return indexNo == currentIndex || (index.Built && (allIndexes || checksKeys));
}

int32_t TKorvIndexes::RecordAppended(int32_t recordNo, int32_t currentIndex, bool allIndexes) {
  const uint8_t* record = FTable.RecordPointer(recordNo);
  // The searches below read other records, so the new one is copied first. FAppended keeps its
  // memory from one append to the next, which spares an allocation per record.
  FAppended.assign(record, record + FTable.RecordSize());
  const std::vector<uint8_t>& key = FAppended;
  int32_t currentPosition = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    TIndex& index = FIndexes[size_t(i)];
    if (!Maintains(i, currentIndex, allIndexes)) {
      if (index.Built) MarkNotBuilt(i);
      continue;
    }
    int32_t position;
    // Only the current index can be unbuilt at this point, as Maintains accepts the others only
    // when built.
    if (!index.Built) {  // the build already takes in the new record
      BuildIndex(i);
      position = FindRecordIn(index, key.data(), recordNo);
    } else {
      position = AppendPosition(index, key.data());
      index.Entries.insert(index.Entries.begin() + position, recordNo);
      // The new record is now the last entry, so its bytes replace the kept copy. After an insert
      // further up, the last entry is the same as before and its copy still holds.
      if (position + 1 == int32_t(index.Entries.size())) index.LastRecord = key;
    }
    if (i == currentIndex) currentPosition = position;
  }
  return currentPosition;
}

int32_t TKorvIndexes::RecordChanging(int32_t recordNo, const uint8_t* newRecord,
                                     int32_t currentIndex, bool allIndexes) {
  // The table still has the old bytes, and the arrays are sorted by them. Both versions are copied
  // because the searches in the loop read more records.
  const std::vector<uint8_t> oldRecord = CopyRecord(recordNo);
  const std::vector<uint8_t> changed(newRecord, newRecord + FTable.RecordSize());
  int32_t currentPosition = -1;
  // The changed record may be the last entry of any index, so all the kept copies go.
  for (TIndex& index : FIndexes) index.LastRecord.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    if (!Maintains(i, currentIndex, allIndexes)) {
      MarkNotBuilt(i);
      continue;
    }
    // An array built here is sorted by the old bytes, as the table has not been changed yet; the
    // move that follows puts the entry where the new key belongs.
    BuildIndex(i);
    const int32_t position = MoveChangedEntry(FIndexes[size_t(i)], recordNo, oldRecord.data(),
                                              changed.data());
    // The array is dropped and sorted again at its next use; for the current index the caller gets
    // -1.
    if (position < 0) MarkNotBuilt(i);
    if (i == currentIndex) currentPosition = position;
  }
  return currentPosition;
}

// Answers the entry's new position; -1 when the record was not in the array, which only
// a damaged array gives: the caller then rebuilds it.
int32_t TKorvIndexes::MoveChangedEntry(TIndex& index, int32_t recordNo,
                                       const uint8_t* oldRecord, const uint8_t* newRecord) {
  const int32_t oldPosition = FindRecordIn(index, oldRecord, recordNo);
  if (oldPosition < 0) return -1;
  // An equal key leaves the order intact, so a change to columns outside the index ends here.
  if (CompareRecordsByIndex(index.Header, FTable, oldRecord, newRecord) == 0) return oldPosition;
  // This position is counted with the old entry still in the array, which is why a move to the
  // right ends one lower.
  const int32_t insertAt = FindKeyIn(index, newRecord, false, false);
  auto entries = index.Entries.begin();
  if (insertAt > oldPosition + 1) {
    // The entries between move one place left. With keys 10, 20, 30, 40, changing 20 to 35 gives
    // insertAt 3; the rotation makes 10, 30, 35, 40 and the answer is 2.
    std::rotate(entries + oldPosition, entries + oldPosition + 1, entries + insertAt);
    return insertAt - 1;
  }
  if (insertAt < oldPosition) {
    // The entries between move one place right. With keys 10, 20, 30, 40, changing 40 to 15 gives
    // insertAt 1 and the order 10, 15, 20, 30.
    std::rotate(entries + insertAt, entries + oldPosition, entries + oldPosition + 1);
    return insertAt;
  }
  // The insert position is the entry itself or the place right after it, so nothing moves: 20
  // changed to 25 between 10 and 30 stays at 1.
  return oldPosition;
}

int32_t TKorvIndexes::RecordDeleting(int32_t recordNo, int32_t currentIndex, bool allIndexes) {
  const int32_t lastNo = FTable.RecordCount() - 1;
  const std::vector<uint8_t> deleted = CopyRecord(recordNo);
  // When the deleted record is itself the last, none takes its number. The copy then stays empty,
  // and DeleteEntry does not read it.
  const std::vector<uint8_t> last = recordNo < lastNo ? CopyRecord(lastNo) : std::vector<uint8_t>();
  int32_t currentPosition = -1;
  for (TIndex& index : FIndexes) index.LastRecord.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    if (!Maintains(i, currentIndex, allIndexes)) {
      MarkNotBuilt(i);
      continue;
    }
    // The record count still includes the deleted record, so a fresh build contains its entry and
    // the steps below find it.
    BuildIndex(i);
    int32_t takerPosition = -1;
    DeleteEntry(FIndexes[size_t(i)], recordNo, deleted.data(), last.data(), lastNo, takerPosition);
    if (i == currentIndex) currentPosition = takerPosition;
  }
  return currentPosition;
}

// The last record is about to take the deleted one's number, so its entry is renamed
// before the deleted entry goes.
void TKorvIndexes::DeleteEntry(TIndex& index, int32_t recordNo, const uint8_t* deleted,
                               const uint8_t* last, int32_t lastNo, int32_t& takerPosition) {
  const int32_t position = FindRecordIn(index, deleted, recordNo);
  // A missing entry stops the deletion with an exception, whereas a change only marks the array
  // for a rebuild.
  if (position < 0) {
    throw Exception("TKorvDataManager.kwDeleteRecord - invalid record Number, recPos = " +
                    std::to_string(recordNo));
  }
  if (recordNo < lastNo) {
    const int32_t lastPosition = FindRecordIn(index, last, lastNo);
    if (lastPosition < 0) {
      throw Exception("TKorvDataManager.kwDeleteRecord - invalid record Number, last = " +
                      std::to_string(lastNo));
    }
    // With the array 2, 0, 3, 1 and record 0 deleted, position is 1 and record 3 is found at 2.
    // Its entry becomes 0, and erasing position 1 leaves 2, 0, 1. The taker's position drops from
    // 2 to 1 because the erased entry stood before it. Renaming shifts nothing, so position still
    // holds for the erase.
    index.Entries[size_t(lastPosition)] = recordNo;
    takerPosition = lastPosition > position ? lastPosition - 1 : lastPosition;
  }
  index.Entries.erase(index.Entries.begin() + position);
}

// ---- The index file -------------------------------------------------------------------

TAbstractFile& TKorvIndexes::RequireFile() {
  // Reading and saving both get the file here, so SetIndexFile must come before either.
  if (FFile == nullptr) throw Exception("TKorvDataManager - the index file is not open.");
  return *FFile;
}

std::vector<uint8_t> TKorvIndexes::ReadWholeFile() {
  TAbstractFile& file = RequireFile();
  const int64_t size = file.GetSize();
  // A negative size counts as an empty file. A short read cuts the buffer to the bytes received,
  // so the parser sees no filler at the end.
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(size, 0)));
  file.Seek(0, TSeekOrigin::soBeginning);
  if (!bytes.empty()) {
    const int32_t read = file.Read(bytes.data(), int32_t(bytes.size()));
    bytes.resize(size_t(std::max(read, 0)));
  }
  return bytes;
}

void TKorvIndexes::LoadIndexes(bool readOnly) {
  Clear();
  const std::vector<uint8_t> bytes = ReadWholeFile();
  TIndexFileDefinitions definitions = ParseIndexDefinitions(bytes, FTable);
  // Without usable definitions nothing from the file is kept except the count of automatic names,
  // which tells which indexes to make again.
  if (!definitions.Usable) {
    RebuildFromAutomatic(definitions.AutoNameCount, readOnly);
    return;
  }
  FStoredChangeCounter = definitions.ChangeCounter;
  for (TIndexHeader& header : definitions.Headers) {
    // The headers enter the list directly instead of through AppendIndex, so one new stamp covers
    // them all.
    FIndexes.push_back(TIndex{std::move(header), {}, false, {}, 0});
  }
  DefinitionsChanged();
  const int32_t recordCount = FTable.RecordCount();
  // The arrays describe the table as it was at the stored counter. When the counters differ, only
  // the definitions are used and every array is sorted again. The file is not written here; the
  // stored counter still differs, so SaveIfChanged will write it.
  if (definitions.ChangeCounter != FTable.ChangeCounter()) {
    RebuildAll();
    return;
  }
  // Saving writes no arrays for an empty table, so there are none to parse, and the empty arrays
  // already are the complete result.
  if (recordCount == 0) {
    for (TIndex& index : FIndexes) index.Built = true;
    return;
  }
  auto arrays = ParseIndexArrays(bytes, definitions.ArraysOffset, Count(), recordCount);
  if (!arrays) {
    RebuildAll();
    return;
  }
  for (size_t i = 0; i < FIndexes.size(); ++i) {
    FIndexes[i].Entries = std::move((*arrays)[i]);
    FIndexes[i].Built = true;
  }
}

// Definitions other than the automatic ones are lost with a damaged file.
void TKorvIndexes::RebuildFromAutomatic(int32_t autoNameCount, bool readOnly) {
  Clear();
  // Without per-column indexes there is just one automatic index, the record id's, so more than
  // one name means the table had them. They are added unbuilt so that RebuildAll sorts them all in
  // one run with progress.
  AddAutomaticIndexes(autoNameCount > 1, false);
  RebuildAll();
  // For a read-only table the rebuilt indexes live only in memory.
  if (!readOnly) SaveIndexesToDisk();
}

void TKorvIndexes::SaveIndexesToDisk() {
  std::vector<const TIndexHeader*> headers;
  std::vector<const std::vector<int32_t>*> arrays;
  const bool withArrays = FTable.RecordCount() > 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (FIndexes[size_t(i)].Header.IsTemporary()) continue;
    if (withArrays) {
      // The file must hold a complete array for each saved index, so unbuilt ones are sorted now.
      // The pointers collected here stay good because the loop adds and drops no index.
      BuildIndex(i);
      arrays.push_back(&FIndexes[size_t(i)].Entries);
    }
    headers.push_back(&FIndexes[size_t(i)].Header);
  }
  const int32_t counter = FTable.ChangeCounter();
  const std::vector<uint8_t> definitions =
      FormatIndexDefinitions(counter, FTable.TableVersion(), headers);
  TAbstractFile& file = RequireFile();
  // The old contents go only after all arrays are built, the definitions formatted and the file
  // found open, so a failure in those steps leaves the file as it was.
  file.SetSize(0);
  file.Seek(0, TSeekOrigin::soBeginning);
  file.WriteBuffer(definitions.data(), int32_t(definitions.size()));
  // The arrays follow the definitions in the same order as the headers.
  for (const std::vector<int32_t>* array : arrays) WriteIndexArray(file, *array);
  // Set last, so a write that throws is not recorded as stored.
  FStoredChangeCounter = counter;
}

void TKorvIndexes::SaveIfChanged() {
  // Only the change counters are compared; an index added with dontSave does not count as a change
  // here.
  if (FStoredChangeCounter != FTable.ChangeCounter()) SaveIndexesToDisk();
}

// The file pointer is kept, which lets LoadIndexes clear the list first and then read the file.
void TKorvIndexes::Clear() {
  FIndexes.clear();
  DefinitionsChanged();
  FStoredChangeCounter = 0;
}

}  // namespace ferrox
