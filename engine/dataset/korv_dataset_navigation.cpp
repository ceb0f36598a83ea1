// TKorvDataset's record list and navigation: the physical record numbers it shows, in the
// order of the selected index, rebuilt when the table changed under it; fetching records
// into buffers; record numbers and bookmarks, which hold record ids.
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/index_comparer.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

void TKorvDataset::BuildRecordList() {
  if (FDataManager == nullptr || FListLock > 0) return;
  const bool hadPosition = FListPos >= 0 && FListPos < int32_t(FRecordList.size());
  const int32_t remembered = hadPosition ? FRecordList[size_t(FListPos)] : -1;
  ApplyRestrictions(FDataManager->Indexes()->Entries(FIndexNo), FRecordList);
  FListPos = -1;
  if (remembered >= 0 && remembered < FDataManager->RecordCount())
    FListPos = GetPositionByPhysRecNo(remembered);
  FChangeStamp = FDataManager->ChangeCounter();
}

void TKorvDataset::CheckTableChanged() {
  if (FDataManager != nullptr && FChangeStamp != FDataManager->ChangeCounter()) BuildRecordList();
}

void TKorvDataset::PrepareCursorMove() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  CheckTableChanged();
}

// A binary search of record bytes among the list's records under the selected index:
// a position holding an equal key, else where the key would be inserted.
int32_t TKorvDataset::ListInsertPosition(const uint8_t* record) {
  const TIndexHeader& index = FDataManager->Indexes()->Header(FIndexNo);
  int32_t low = 0;
  int32_t high = int32_t(FRecordList.size());
  for (int32_t depth = 0; low < high; ++depth) {
    const int32_t middle = low + (high - low) / 2;
    const int order = CompareRecordsByIndex(
        index, *FDataManager, FDataManager->GetSearchRecordPtr(FRecordList[size_t(middle)], depth),
        record);
    if (order == 0) return middle;
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

int32_t TKorvDataset::GetPositionByPhysRecNo(int32_t physRecNo) {
  const int32_t count = int32_t(FRecordList.size());
  if (count == 0) return -1;
  const std::vector<uint8_t> record(FDataManager->GetRecordPtr(physRecNo),
                                    FDataManager->GetRecordPtr(physRecNo) + RecordSizeR());
  const int32_t landing = ListInsertPosition(record.data());
  // Among equal keys the record is found by its number, one step further out each time.
  for (int32_t distance = 0; landing - distance >= 0 || landing + distance < count; ++distance) {
    if (landing - distance >= 0 && landing - distance < count &&
        FRecordList[size_t(landing - distance)] == physRecNo)
      return landing - distance;
    if (distance > 0 && landing + distance < count && FRecordList[size_t(landing + distance)] == physRecNo)
      return landing + distance;
  }
  return -1;
}

int32_t TKorvDataset::FindRecordPosition(int32_t recordId) {
  if (State() != dsEdit && State() != dsInsert) CheckTableChanged();
  if (FListLock > 0) throw KTblException(1089, this);
  // Most calls ask for the record the cursor is on: the last fetch tells which one that is
  // while the table is unchanged, else one look at it answers them without a search that
  // would touch records all over the table.
  if (IsFetchedStillAtListPos()) {
    if (FFetched.Id == recordId) return FListPos;
  } else if (FListPos >= 0 && FListPos < int32_t(FRecordList.size()) &&
             RecordIdOf(FDataManager->GetRecordPtr(FRecordList[size_t(FListPos)])) == recordId) {
    return FListPos;
  }
  // The first index of every table is the unique index on the record id.
  std::vector<uint8_t> key(size_t(RecordSizeR()), 0);
  PutI32LE(key.data() + FDataManager->Layout().RecordIdOffset, recordId);
  TKorvIndexes& indexes = *FDataManager->Indexes();
  const std::vector<int32_t>& entries = indexes.Entries(0);
  // Ids are handed out in order, so until records are deleted the id index holds id k at
  // position k - 1: one look there spares the search and its reads across the table.
  int32_t at = recordId - 1;
  if (at < 0 || at >= int32_t(entries.size()) ||
      RecordIdOf(FDataManager->GetRecordPtr(entries[size_t(at)])) != recordId) {
    at = indexes.FindKeyPosition(0, key.data());
    if (at < 0 || at >= int32_t(entries.size()) ||
        RecordIdOf(FDataManager->GetRecordPtr(entries[size_t(at)])) != recordId)
      return -1;
  }
  const int32_t physRecNo = entries[size_t(at)];
  // Shown in the record id's own order, the list is that index itself.
  if (FIndexNo == 0 && FRecordList.size() == entries.size()) return at;
  return GetPositionByPhysRecNo(physRecNo);
}

// The stored record replaces the whole record image, so the image needs no initialising.
// Without calculated or lookup fields there is nothing to clear or compute.
void TKorvDataset::FillBuffer(uint8_t* buffer, int32_t physRecNo) {
  const TRecordLayout& layout = FDataManager->Layout();
  const bool posted = FPosted.PhysRecNo == physRecNo && FPosted.ChangeStamp == FDataManager->ChangeCounter();
  std::memcpy(buffer, posted ? FPosted.Record.data() : FDataManager->GetRecordPtr(physRecNo),
              size_t(layout.RecordSize));
  if (CalcFieldsSize() > 0) {
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
  }
  std::memcpy(buffer + layout.RecordSize, buffer + layout.RecordIdOffset, 4);
  SetBookmarkFlag(buffer, bfCurrent);
}

TGetResult TKorvDataset::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  if (FDataManager == nullptr) throw Exception("Error in TKorvDataSet.GetRecord - no table was opened.");
  CheckTableChanged();
  const int32_t count = int32_t(FRecordList.size());
  if (count == 0) return grEOF;
  if (!FRereading && Active() && CurrentRecord() >= 0 && CurrentRecord() < BufferCount()) {
    const int32_t id = RecordIdOf(Buffer(CurrentRecord()));
    if (id <= FDataManager->TableHeader().LastAutoInc) {
      if (!IsFetchedAtListPos(id)) {
        const int32_t position = FindRecordPosition(id);
        if (position >= 0) FListPos = position;
      }
    } else {
      FListPos = count;
    }
  }
  FreeBlobCache();
  TGetResult result = grOK;
  for (;;) {
    result = grOK;
    if (mode == gmNext) {
      if (FListPos < count - 1) ++FListPos;
      else result = grEOF;
    } else if (mode == gmPrior) {
      if (FListPos > 0) {
        --FListPos;
      } else {
        result = grBOF;
        FListPos = -1;
      }
    } else if (FListPos < 0 || FListPos >= count) {
      result = grError;
    }
    if (result != grOK) break;
    FillBuffer(buffer, FRecordList[size_t(FListPos)]);
    FFetched = {RecordIdOf(buffer), FListPos, FRecordList[size_t(FListPos)], FDataManager->ChangeCounter()};
    const bool accepted = RecordFilterAccepts(buffer);
    if (mode == gmCurrent && !accepted) result = grError;
    if (result != grOK || accepted) break;
  }
  if (result == grError && doCheck) throw Exception("TKorvDataSet.GetRecord - No records");
  return result;
}

// Whether the record with recordId is the one the last fetch took from the list position
// the cursor is on. Every change of a record moves the change counter, and a physical
// number is in the list once, so an unchanged table and an unchanged entry there prove it.
bool TKorvDataset::IsFetchedAtListPos(int32_t recordId) const {
  return FFetched.Id == recordId && IsFetchedStillAtListPos();
}

bool TKorvDataset::IsFetchedStillAtListPos() const {
  return FListLock == 0 && FFetched.ListPos == FListPos &&
         FFetched.ChangeStamp == FDataManager->ChangeCounter() && FListPos >= 0 &&
         FListPos < int32_t(FRecordList.size()) && FRecordList[size_t(FListPos)] == FFetched.PhysRecNo;
}

void TKorvDataset::RereadCurrentRecord() {
  uint8_t* buffer = ActiveBuffer();
  if (buffer == nullptr) return;
  FRereading = true;
  try {
    GetRecord(buffer, gmCurrent, false);
  } catch (...) {
    FRereading = false;
    throw;
  }
  FRereading = false;
}

void TKorvDataset::InternalFirst() { FListPos = -1; }

void TKorvDataset::InternalLast() {
  CheckTableChanged();
  FListPos = int32_t(FRecordList.size());
}

void TKorvDataset::InternalSetToRecord(uint8_t* buffer) { InternalGotoBookmark(buffer + RecordSizeR()); }

void TKorvDataset::InternalGotoBookmark(const uint8_t* bookmark) {
  CheckTableChanged();
  if (bookmark == nullptr) throw Exception("Error in TKorvDataSet.InternalGoToBookmark - 0 pointer Bookmark");
  if (Bof() && Eof() && FRecordList.empty()) return;
  const int32_t position = FindRecordPosition(GetI32LE(bookmark));
  const int32_t before = FListPos;
  FListPos = position < 0 ? -1 : std::min(position, int32_t(FRecordList.size()) - 1);
  if (FListPos != before && !FInserting) FreeBlobCache();
}

bool TKorvDataset::BookmarkValid(const uint8_t* bookmark) {
  TOperationScope operation(*this);
  if (bookmark == nullptr || FDataManager == nullptr) return false;
  CheckTableChanged();
  const int32_t position = FindRecordPosition(GetI32LE(bookmark));
  return position >= 0 && position < int32_t(FRecordList.size());
}

int TKorvDataset::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  TOperationScope operation(*this);
  if (bookmark1 == nullptr && bookmark2 == nullptr) return 0;
  if (bookmark2 == nullptr) return -1;
  if (bookmark1 == nullptr) return 1;
  if (FDataManager == nullptr) return 0;
  const int32_t id1 = GetI32LE(bookmark1);
  const int32_t id2 = GetI32LE(bookmark2);
  if (id1 == id2) return 0;
  const int32_t p1 = FindRecordPosition(id1);
  const int32_t p2 = FindRecordPosition(id2);
  if (p1 == p2) return 0;
  return p2 < p1 ? 1 : -1;
}

int TKorvDataset::GetRecordCount() {
  RequireOpenTable("GetRecordCount");
  CheckTableChanged();
  return int(FRecordList.size());
}

int TKorvDataset::GetRecNo() {
  RequireOpenTable("GetRecNo");
  CheckActive();
  CheckTableChanged();
  int result = 0;
  if (!FRecordList.empty()) {
    uint8_t* buffer = ActiveBuffer();
    if (buffer != nullptr) {
      FListPos = FindRecordPosition(RecordIdOf(buffer));
      if (FListPos >= 0) result = FListPos + 1;
      else if (State() == dsInsert) result = FDataManager->RecordCount() + 1;
    } else {
      result = 1;
    }
  }
  FreeBlobCache();
  return result;
}

void TKorvDataset::SetRecNo(int value) {
  TOperationScope operation(*this);
  RequireOpenTable("SetRecNo");
  if (FDataManager->RecordCount() == 0 || value < 1 || value > FDataManager->RecordCount() ||
      !Active() || value == RecNo())
    return;
  DoBeforeScroll();
  FListPos = value - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TKorvDataset::InternalRefresh() {
  if (FDataManager == nullptr || !Active()) return;
  BuildRecordList();
}

}  // namespace ferrox
