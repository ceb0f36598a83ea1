// The record operations of the table engine object: append, change and delete keeping
// record numbers dense, reading records for the page cache with the write log's newest
// versions, and the flushes of the write log.

#include "engine/tables/korv_data_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/tables/buffer_encryption.h"
#include "engine/tables/file_offsets.h"
#include "engine/tables/table_header.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/system_info.h"

namespace ferrox {

namespace {

// Operations less than this far apart count as one burst.
constexpr uint32_t kBurstGapMs = 1000;
// During a burst longer than this only the current index is kept up to date.
constexpr int32_t kBurstLength = 100;
// Indexes left unbuilt are built before an operation on a table with more records.
constexpr int32_t kBuildIndexesAbove = 10;

}  // namespace

void TKorvDataManager::CheckRecordNumber(int32_t recNo, const char* operation) const {
  if (!FOpen)
    throw Exception(std::string("TKorvDataManager.") + operation + " - table \"" + FTableName +
                    "\" is not open.");
  if (recNo < 0 || recNo >= FHeader.RecordCount)
    throw Exception(std::string("TKorvDataManager.") + operation + " - record number " +
                    std::to_string(recNo) + " out of range, RecordCount = " +
                    std::to_string(FHeader.RecordCount));
}

void TKorvDataManager::CheckWritable(const char* operation) const {
  if (!FOpen)
    throw Exception(std::string("TKorvDataManager.") + operation + " - table \"" + FTableName +
                    "\" is not open.");
  if (FReadOnly)
    throw Exception(std::string("TKorvDataManager.") + operation + " - table \"" + FTableName +
                    "\" is in ReadOnly mode!");
}

void TKorvDataManager::NoteOperation() {
  const uint32_t now = GetTickCount();
  FBurstLength = uint32_t(now - FLastOperationTick) < kBurstGapMs ? FBurstLength + 1 : 0;
  FLastOperationTick = now;
}

bool TKorvDataManager::InBurst() const { return FBurstLength > kBurstLength; }

bool TKorvDataManager::PrepareIndexes() {
  NoteOperation();
  if (InBurst()) return false;
  if (FHeader.RecordCount > kBuildIndexesAbove) FIndexes->BuildAll();
  return true;
}

void TKorvDataManager::AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                                const std::string& caseInsFields, const std::string& descFields,
                                TIndexOptions options) {
  TGuard guard(*this);
  if (FIndexes == nullptr)
    throw Exception("TKorvDataManager.AddIndex - table \"" + FTableName + "\" is not open.");
  FIndexes->AddIndex(name, fields, dontSave, caseInsFields, descFields, options);
}

// An encrypted table logs an enciphered copy; the cache keeps the record in clear.
void TKorvDataManager::LogRecord(int32_t recNo, const uint8_t* record) {
  if (!FHeader.Encrypted) {
    FLog->AddRecord(recNo, record);
    return;
  }
  std::vector<uint8_t> copy(record, record + FLayout.RecordSize);
  const TSecureString key = PasswordKey();
  ChangeBufferEncryption(copy.data(), TRecordCipherLayout::Of(FLayout), key.View(), true);
  FLog->AddRecord(recNo, copy.data());
}

void TKorvDataManager::DecodeRecords(uint8_t* records, int32_t count) {
  const TSecureString key = PasswordKey();
  for (int32_t k = 0; k < count; ++k)
    ChangeBufferEncryption(records + int64_t(k) * FLayout.RecordSize,
                           TRecordCipherLayout::Of(FLayout), key.View(), false);
}

const uint8_t* TKorvDataManager::GetRecordPtr(int32_t recNo) {
  TGuard guard(*this);
  CheckRecordNumber(recNo, "GetRecordPtr");
  return FCache->ReadRecordPtr(recNo);
}

const uint8_t* TKorvDataManager::GetSearchRecordPtr(int32_t recNo, int32_t depth) {
  TGuard guard(*this);
  CheckRecordNumber(recNo, "GetSearchRecordPtr");
  if (FIndexes != nullptr && FCache->KeyRangesStamp() != FIndexes->DefinitionStamp())
    FCache->SetKeyRanges(IndexedByteRanges(), FIndexes->DefinitionStamp());
  return FCache->GetSearchRecordPtr(recNo, depth);
}

// Every byte an index comparison reads: the key columns of every index, the record id and
// the null bitmap beside it.
std::vector<TRecordByteRange> TKorvDataManager::IndexedByteRanges() const {
  std::vector<TRecordByteRange> ranges;
  ranges.push_back({FLayout.RecordIdOffset, kRecordIdSize});
  ranges.push_back({FLayout.NullBitmapOffset, FLayout.NullBitmapSize});
  for (int32_t indexNo = 0; indexNo < FIndexes->Count(); ++indexNo) {
    for (int32_t column : FIndexes->Header(indexNo).KeyFields) {
      if (column == kRecordIdColumn) continue;
      ranges.push_back({FieldOffset(column), FieldSize(column)});
    }
  }
  return TkwKeyBytesStore::MergeRanges(std::move(ranges));
}

void TKorvDataManager::LockRecordPage(int32_t recNo) {
  TGuard guard(*this);
  FCache->LockRecordPage(recNo);
}

void TKorvDataManager::UnlockRecordPage(int32_t recNo) {
  TGuard guard(*this);
  FCache->UnlockRecordPage(recNo);
}

void TKorvDataManager::ReadRecords(int32_t first, int32_t count, uint8_t* destination) {
  TGuard guard(*this);
  if (first < 0 || count < 0 || int64_t(first) + count > FHeader.RecordCount)
    throw Exception("TKorvDataManager.ReadRecords - records " + std::to_string(first) + " to " +
                    std::to_string(int64_t(first) + count - 1) + " out of range");
  const int64_t recordSize = FLayout.RecordSize;
  const int64_t fileSize = FRecordFile->GetSize();
  const int64_t inFile = std::clamp<int64_t>((fileSize - FHeaderSize) / recordSize - first, 0, count);
  // Small reads that follow each other come from a window read ahead, so that a scan of a
  // table served through single-record pages does not pay a system call for each record.
  if (inFile > 0)
    FRecordReadAhead.Read(*FRecordFile, FHeaderSize + int64_t(first) * recordSize,
                          inFile * recordSize, destination);
  std::memset(destination + inFile * recordSize, 0, size_t((count - inFile) * recordSize));
  if (!FLog->Empty()) {
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* logged = FLog->FindRecord(first + k);
      if (logged != nullptr) std::memcpy(destination + k * recordSize, logged, size_t(recordSize));
    }
  }
  if (FHeader.Encrypted) DecodeRecords(destination, count);
}

int32_t TKorvDataManager::AppendRecord(const uint8_t* record, int32_t currentIndex) {
  TGuard guard(*this);
  CheckWritable("AppendRecord");
  const bool allIndexes = PrepareIndexes();
  const int32_t recordId = FLayout.RecordId(record);
  if (recordId >= FHeader.LastAutoInc) FHeader.LastAutoInc = recordId;
  ++FHeader.ChangeCounter;
  const int32_t recNo = FHeader.RecordCount;
  FCache->AddRecord(record);
  ++FHeader.RecordCount;
  // Logged before the indexes see it: an index built now reads the table in long runs
  // from the file and the log, not from the page cache.
  LogRecord(recNo, record);
  const int32_t position = FIndexes->RecordAppended(recNo, currentIndex, allIndexes);
  AutoFlushLocked();
  return position;
}

int32_t TKorvDataManager::ChangeRecord(const uint8_t* record, int32_t currentIndex, int32_t recNo) {
  TGuard guard(*this);
  CheckWritable("ChangeRecord");
  CheckRecordNumber(recNo, "ChangeRecord");
  const bool allIndexes = PrepareIndexes();
  const int32_t recordId = FLayout.RecordId(record);
  if (recordId >= FHeader.LastAutoInc) FHeader.LastAutoInc = recordId;
  ++FHeader.ChangeCounter;
  uint8_t* cached = FCache->GetRecordPtr(recNo);
  FCache->LockRecordPage(recNo);
  int32_t position = -1;
  try {
    position = FIndexes->RecordChanging(recNo, record, currentIndex, allIndexes);
    cached = FCache->GetRecordPtr(recNo);
    std::memmove(cached, record, size_t(FLayout.RecordSize));
    FCache->RecordChanged(recNo, cached);
    LogRecord(recNo, cached);
  } catch (...) {
    FCache->UnlockRecordPage(recNo);
    throw;
  }
  FCache->UnlockRecordPage(recNo);
  AutoFlushLocked();
  return position;
}

int32_t TKorvDataManager::kwDeleteRecord(int32_t currentIndex, int32_t recNo) {
  TGuard guard(*this);
  CheckWritable("kwDeleteRecord");
  CheckRecordNumber(recNo, "kwDeleteRecord");
  const bool allIndexes = PrepareIndexes();
  ++FHeader.ChangeCounter;
  const int32_t last = FHeader.RecordCount - 1;
  const int32_t position = FIndexes->RecordDeleting(recNo, currentIndex, allIndexes);
  if (recNo < last) {
    // The last record takes the deleted number: its bytes are logged there first, so that
    // a page loaded later shows it even when the deleted record's page is not cached.
    const std::vector<uint8_t> moved(FCache->GetRecordPtr(last),
                                     FCache->GetRecordPtr(last) + FLayout.RecordSize);
    LogRecord(recNo, moved.data());
  }
  FCache->DeleteRecord(recNo);
  --FHeader.RecordCount;
  AutoFlushLocked();
  return position;
}

// ---- the write log ----

void TKorvDataManager::AutoFlush() {
  TGuard guard(*this);
  AutoFlushLocked();
}

// Runs after every record and BLOB write: most calls find the switch off or no limit
// reached, so they take no second turn of the lock.
void TKorvDataManager::AutoFlushLocked() {
  if (!FAutoFlush || FReadOnly || FLog == nullptr) return;
  if (!FLog->FlushIfDue()) return;
  FRecordReadAhead.Drop();
  SaveTableHeaders();
  SetRecordFileLength();
  if (FBlobs != nullptr) FBlobs->SaveIndexChanges();
}

void TKorvDataManager::AutoFlushOn(bool flushNow) {
  TGuard guard(*this);
  FAutoFlush = true;
  if (flushNow) AutoFlushLocked();
}

int32_t TKorvDataManager::StoredChangeCounter() {
  const double version = FHeader.Version;
  const int32_t offset = TableHeaderSize(version) - 4;
  uint8_t bytes[4];
  SeekFile(*FRecordFile, offset);
  FRecordFile->ReadBuffer(bytes, 4);
  return GetI32LE(bytes);
}

void TKorvDataManager::FlushBuffers() {
  TGuard guard(*this);
  if (FReadOnly || !FOpen) return;
  if (StoredChangeCounter() == FHeader.ChangeCounter) return;
  FRecordReadAhead.Drop();
  SaveTableHeaders();
  SetRecordFileLength();
  FRecordFile->Flush();
  FLog->FlushBuffers();
  if (FBlobs != nullptr) FBlobs->SaveIndexChanges();
}

// ---- BLOB values ----

void TKorvDataManager::kwAddBLOBRecord() {
  TGuard guard(*this);
  if (FBlobs != nullptr) FBlobs->kwAddBLOBRecord();
}

void TKorvDataManager::DeleteBLOBRecord(int32_t recNo) {
  TGuard guard(*this);
  if (FBlobs == nullptr || FBlobs->Index().RecordCount() == 0) return;
  CheckWritable("DeleteBLOBRecord");
  FBlobs->DeleteBLOBRecord(recNo);
  ++FHeader.ChangeCounter;
}

void TKorvDataManager::DeleteBLOBValue(int32_t fieldNum, int32_t recNo) {
  TGuard guard(*this);
  if (FBlobs == nullptr) return;
  CheckWritable("DeleteBLOBValue");
  FBlobs->DeleteBLOBValue(fieldNum, recNo);
  ++FHeader.ChangeCounter;
}

void TKorvDataManager::ReserveBLOBRecords(int32_t count) {
  TGuard guard(*this);
  if (FBlobs != nullptr) FBlobs->ReserveIndexRecords(count);
}

void TKorvDataManager::kwReadBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo) {
  TGuard guard(*this);
  if (FBlobs != nullptr) FBlobs->kwReadBLOBValue(stream, fieldNum, recNo);
}

// The change counter moves with every value written, so that the next flush writes the
// value's blocks even when no record changed with it.
void TKorvDataManager::kwWriteBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo) {
  TGuard guard(*this);
  if (FBlobs == nullptr) return;
  CheckWritable("kwWriteBLOBValue");
  // Counted first, so that the headers an automatic flush saves during the write say so.
  ++FHeader.ChangeCounter;
  FBlobs->kwWriteBLOBValue(stream, fieldNum, recNo);
}

}  // namespace ferrox
