// TKorvDataset's editing: inserting, posting and deleting records, with the unique-key
// check and its key-violation message, BLOB values written before the record, and the
// record list patched in place so that the dataset's own change needs no rebuild.
#include <algorithm>
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/data/database_error.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Text in double quotes, with any double quote inside doubled.
std::string DoubleQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Switches the engine's auto flush off for a record and its BLOB values, and on again
// (running the flush check) however the record ends.
class TAutoFlushOff {
public:
  explicit TAutoFlushOff(TKorvDataManager& manager) : FManager(manager) { FManager.AutoFlushOff(); }
  ~TAutoFlushOff() {
    try {
      FManager.AutoFlushOn(true);
    } catch (...) {
      // A failed flush check is retried by the next record; it must not hide the first error.
    }
  }
  TAutoFlushOff(const TAutoFlushOff&) = delete;
  TAutoFlushOff& operator=(const TAutoFlushOff&) = delete;

private:
  TKorvDataManager& FManager;
};

}  // namespace

void TKorvDataset::RaiseKeyViolation(const char* operation, const std::string& indexName) {
  DatabaseError(std::string("TKorvDataSet.") + operation + " - key violation.\r\nTable name = " +
                DoubleQuoted(FTableName) + ".\r\nUnique index name = " + DoubleQuoted(indexName) +
                ".");
}

// For each unique (and, with primaryToo, primary) index: an equal stored key belongs to the
// record itself (the same id) or is a violation; a new record whose id alone is taken in
// an index on the id gets the next free id instead when renumber is set.
void TKorvDataset::CheckUniqueKeys(uint8_t* buffer, bool renumber, bool primaryToo,
                                   const char* operation) {
  TKorvIndexes& indexes = *FDataManager->Indexes();
  for (int32_t indexNo = 0; indexNo < indexes.Count(); ++indexNo) {
    const TIndexHeader& index = indexes.Header(indexNo);
    const bool unique = (index.Options & ixUnique) != 0;
    const bool primary = (index.Options & ixPrimary) != 0;
    if (!unique && !(primaryToo && primary)) continue;
    // No stored record has an id above the highest one ever stored: a new record's proposed
    // id cannot collide in an index on the id alone, and the search is spared.
    if (index.KeyCount() == 1 && index.KeyFields[0] == -1 &&
        RecordIdOf(buffer) > FDataManager->TableHeader().LastAutoInc)
      continue;
    const std::vector<int32_t>& entries = indexes.Entries(indexNo);
    int32_t at = indexes.FindKeyPosition(indexNo, buffer);
    if (at < 0 || at >= int32_t(entries.size())) continue;
    if (CompareRecordsByIndex(index, *FDataManager, FDataManager->GetRecordPtr(entries[size_t(at)]),
                              buffer) != 0)
      continue;
    // The last entry with the equal key.
    while (at + 1 < int32_t(entries.size()) &&
           CompareRecordsByIndex(index, *FDataManager,
                                 FDataManager->GetRecordPtr(entries[size_t(at + 1)]), buffer) == 0)
      ++at;
    const int32_t foundId = RecordIdOf(FDataManager->GetRecordPtr(entries[size_t(at)]));
    if (renumber && index.KeyCount() == 1 && index.KeyFields[0] == -1 && State() != dsEdit) {
      SetRecordIdOf(buffer, FDataManager->TableHeader().LastAutoInc + 1);
      continue;
    }
    if (foundId != RecordIdOf(buffer)) RaiseKeyViolation(operation, index.Name);
  }
}

// BLOB writes raise the table's change counter, but the dataset's own ones leave its record
// list as it was: the list is taken as current again, so that the record operation that
// follows patches it instead of rebuilding it from the whole index (once per record, which
// made every import of a table with memos quadratic).
void TKorvDataset::KeepListAfterOwnBlobChange() { FChangeStamp = FDataManager->ChangeCounter(); }

void TKorvDataset::Post() {
  TOperationScope operation(*this);
  if (State() == dsSetKey) {
    UpdateRecord();
    PostKeyBuffer(true);
    return;
  }
  TDataSet::Post();
}

void TKorvDataset::InternalInsert() { FInserting = true; }

void TKorvDataset::InternalCancel() {
  FreeBlobCache();
  FInserting = false;
}

void TKorvDataset::InternalPost() {
  TOperationScope operation(*this);
  TDataSet::InternalPost();
  if (FReadOnly) throw Exception("Error in TKorvDataSet.InternalPost - table is read only.");
  if (FDataManager == nullptr) throw Exception("Error in TKorvDataSet.InternalPost - table is not open.");
  if (State() != dsEdit && State() != dsInsert)
    throw Exception("Error in TKorvDataSet.InternalPost - invalid state.");
  uint8_t* buffer = GetActiveRecordBuffer();
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.InternalPost - 0 pointer to buffer.");
  CheckTableChanged();
  const int32_t count = int32_t(FRecordList.size());
  FListPos = std::clamp(FListPos, 0, std::max(count - 1, 0));
  CheckUniqueKeys(buffer, true, true, "InternalPost");
  TAutoFlushOff autoFlush(*FDataManager);
  const bool hasBlobs = FDataManager->Layout().HasBlobs;
  int32_t physRecNo = -1;
  if (State() == dsInsert) {
    physRecNo = FDataManager->RecordCount();
    if (hasBlobs) {
      FDataManager->kwAddBLOBRecord();
      WriteBlobCache(physRecNo);
      FreeBlobCache();
      KeepListAfterOwnBlobChange();
    }
    InsertIntoRecordList(buffer);
  } else {
    physRecNo = FRecordList.at(size_t(FListPos));
    if (hasBlobs) {
      WriteBlobCache(physRecNo);
      FreeBlobCache();
      KeepListAfterOwnBlobChange();
    }
    UpdateInRecordList(buffer);
  }
  FInserting = false;
  FChangeStamp = FDataManager->ChangeCounter();
  KeepPostedRecord(buffer, physRecNo);
}

// The engine stores a record's bytes as they are given.
void TKorvDataset::KeepPostedRecord(const uint8_t* buffer, int32_t physRecNo) {
  FPosted.Record.assign(buffer, buffer + RecordSizeR());
  FPosted.PhysRecNo = physRecNo;
  FPosted.ChangeStamp = FDataManager->ChangeCounter();
}

void TKorvDataset::InternalAddRecord(uint8_t* buffer, bool /*append*/) {
  TOperationScope operation(*this);
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.InternalAddRecord - 0 pointer to Buffer.");
  if (FReadOnly) throw Exception("Error in TKorvDataSet.InternalAddRecord - table is read only.");
  CheckUniqueKeys(buffer, false, false, "InternalAddRecord");
  TAutoFlushOff autoFlush(*FDataManager);
  const bool hasBlobs = FDataManager->Layout().HasBlobs;
  const int32_t newRecNo = FDataManager->RecordCount();
  CheckTableChanged();
  if (hasBlobs) {
    FDataManager->kwAddBLOBRecord();
    KeepListAfterOwnBlobChange();
  }
  InsertIntoRecordList(buffer);
  if (hasBlobs) {
    WriteBlobCache(newRecNo);
    FreeBlobCache();
  }
  FInserting = false;
  FChangeStamp = FDataManager->ChangeCounter();
}

void TKorvDataset::InternalDelete() {
  TOperationScope operation(*this);
  if (FReadOnly) throw Exception("Error in TKorvDataSet.InternalDelete - table is read only.");
  if (FDataManager == nullptr) throw Exception("Error in TKorvDataSet.InternalDelete - table is not open.");
  CheckTableChanged();
  if (FRecordList.empty()) throw Exception("Error in TKorvDataSet.InternalDelete - no records in table.");
  if (FDataManager->Layout().HasBlobs) {
    DeleteBlobValues();
    KeepListAfterOwnBlobChange();
  }
  DeleteFromRecordList();
  FChangeStamp = FDataManager->ChangeCounter();
  if (ActiveBuffer() != nullptr && !FRecordList.empty()) RereadCurrentRecord();
}

// An unrestricted list is the whole selected index, and the engine's position in the index
// is the list position; a restricted list holds only the records in view.
void TKorvDataset::InsertIntoRecordList(const uint8_t* buffer) {
  CheckTableChanged();
  FFindMatchesStale = true;
  const int32_t newRecNo = FDataManager->RecordCount();
  const int32_t position = FDataManager->AppendRecord(buffer, FIndexNo);
  if (IsViewRestricted()) {
    const std::vector<uint8_t> stored = StoredRecordCopy(newRecNo);
    if (!IsRecordInView(stored.data(), false)) return;
    const int32_t at = ListInsertPosition(stored.data());
    FRecordList.insert(FRecordList.begin() + at, newRecNo);
    FListPos = at;
    return;
  }
  const int32_t at = std::clamp(position, 0, int32_t(FRecordList.size()));
  FRecordList.insert(FRecordList.begin() + at, newRecNo);
  FListPos = at;
}

void TKorvDataset::UpdateInRecordList(const uint8_t* buffer) {
  CheckTableChanged();
  FFindMatchesStale = true;
  const int32_t physRecNo = FRecordList.at(size_t(FListPos));
  const int32_t position = FDataManager->ChangeRecord(buffer, FIndexNo, physRecNo);
  if (IsViewRestricted()) {
    const std::vector<uint8_t> stored = StoredRecordCopy(physRecNo);
    FRecordList.erase(FRecordList.begin() + FListPos);
    if (IsRecordInView(stored.data(), false)) {
      const int32_t at = ListInsertPosition(stored.data());
      FRecordList.insert(FRecordList.begin() + at, physRecNo);
      FListPos = at;
    } else if (FListPos >= int32_t(FRecordList.size())) {
      FListPos = int32_t(FRecordList.size()) - 1;
    }
    return;
  }
  if (position >= 0 && position != FListPos) {
    FRecordList.erase(FRecordList.begin() + FListPos);
    const int32_t at = std::clamp(position, 0, int32_t(FRecordList.size()));
    FRecordList.insert(FRecordList.begin() + at, physRecNo);
  }
  if (position >= 0) FListPos = std::min(position, FDataManager->RecordCount() - 1);
}

std::vector<uint8_t> TKorvDataset::StoredRecordCopy(int32_t physRecNo) {
  const uint8_t* record = FDataManager->GetRecordPtr(physRecNo);
  return std::vector<uint8_t>(record, record + RecordSizeR());
}

void TKorvDataset::DeleteFromRecordList() {
  CheckTableChanged();
  FFindMatchesStale = true;
  const int32_t deleted = FRecordList.at(size_t(FListPos));
  const int32_t last = FDataManager->RecordCount() - 1;
  // The last record takes the deleted number: its list entry is found before the delete
  // (by its key, as the list is in index order) and then names its new number.
  const int32_t moved = deleted < last ? GetPositionByPhysRecNo(last) : -1;
  FDataManager->kwDeleteRecord(FIndexNo, deleted);
  if (moved >= 0) FRecordList[size_t(moved)] = deleted;
  FRecordList.erase(FRecordList.begin() + FListPos);
  const int32_t count = int32_t(FRecordList.size());
  if (count == 0) FListPos = -1;
  else if (FListPos >= count) FListPos = count - 1;
}

}  // namespace ferrox
