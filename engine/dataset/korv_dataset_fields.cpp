// TKorvDataset's record buffers and field values. A buffer is the stored record (R bytes),
// an 8-byte record-info block (the bookmark's record id and the bookmark flag), then the
// calculated-field area. BLOB values go through a per-record cache of memory streams; BCD
// values are converted to the 12 digits a column stores.
#include <cmath>
#include <cstring>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/field_header.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/data/bcd.h"
#include "platform/data/database_error.h"
#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

constexpr int32_t kBookmarkFlagOffset = 4;  // in the record-info block, after the record id

// A stored BCD value is the first 8 bytes of the native form: the precision byte, the
// sign-and-places byte and six bytes of digits, so at most 12 digits survive.
constexpr int kStoredBcdSize = 8;
constexpr int kStoredBcdDigits = 12;

// A memory stream over a cached BLOB value: what a field reads and writes between
// CreateBlobStream and CloseBlob. The value stays in the cache, which the dataset owns.
class TKorvBlobStream : public TStream {
public:
  TKorvBlobStream(TMemoryStream* cache, TBlobStreamMode mode) : FCache(cache), FMode(mode) {
    if (FCache != nullptr) {
      if (mode == bmWrite) FCache->SetSize(0);
      FCache->Seek(0, TSeekOrigin::soBeginning);
    }
  }
  int64_t Read(void* buffer, int64_t count) override {
    return FCache != nullptr ? FCache->Read(buffer, count) : 0;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (FMode == bmRead) throw Exception("Error in TKorvBlobStream.Write - blob stream is read only!");
    return FCache != nullptr ? FCache->Write(buffer, count) : 0;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return FCache != nullptr ? FCache->Seek(offset, origin) : 0;
  }
  void SetSize(int64_t size) override {
    if (FMode == bmRead) throw Exception("Error in TKorvBlobStream.Write - blob stream is read only!");
    if (FCache != nullptr) FCache->SetSize(size);
  }
  int64_t Size() override { return FCache != nullptr ? FCache->Size() : 0; }

private:
  TMemoryStream* FCache;  // the cached value, or nullptr without a current record
  TBlobStreamMode FMode;
};

}  // namespace

// From the header list the engine object keeps, without a virtual call: every field read
// and write asks.
int32_t TKorvDataset::StoredFieldCount() const { return int32_t(FDataManager->FieldHeaders().size()); }

int32_t TKorvDataset::RecordSizeR() const { return FDataManager->Layout().RecordSize; }

int32_t TKorvDataset::RecordIdOf(const uint8_t* buffer) const {
  return GetI32LE(buffer + FDataManager->Layout().RecordIdOffset);
}

void TKorvDataset::SetRecordIdOf(uint8_t* buffer, int32_t id) const {
  PutI32LE(buffer + FDataManager->Layout().RecordIdOffset, id);
}

void TKorvDataset::SetColumnNull(uint8_t* buffer, int32_t column, bool isNull) const {
  uint8_t* bitmap = buffer + FDataManager->Layout().NullBitmapOffset;
  if (isNull) bitmap[column / 8] |= uint8_t(1u << (column % 8));
  else bitmap[column / 8] &= uint8_t(~(1u << (column % 8)));
}

uint8_t* TKorvDataset::AllocRecordBuffer() { return new uint8_t[size_t(FRecordBufferSize)](); }

void TKorvDataset::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int TKorvDataset::GetRecordSize() {
  RequireOpenTable("GetRecordCount");
  return FRecordBufferSize;
}

void TKorvDataset::InternalInitRecord(uint8_t* buffer) {
  if (FDataManager == nullptr) return;
  const TRecordLayout& layout = FDataManager->Layout();
  std::memset(buffer, 0, size_t(layout.RecordSize));
  std::memset(buffer + layout.NullBitmapOffset, 0xFF, size_t(layout.NullBitmapSize));
  SetRecordIdOf(buffer, FDataManager->TableHeader().LastAutoInc + 1);
}

void TKorvDataset::ClearCalcFields(uint8_t* buffer) {
  if (CalcFieldsSize() > 0 && FDataManager != nullptr)
    std::memset(buffer + RecordSizeR() + 8, 0, size_t(CalcFieldsSize()));
}

// Stored columns first: nearly every read is one. Their plan says where the value lies and
// which stored values count as none, so no read asks the column's type.
bool TKorvDataset::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = FieldRecordBuffer();
  if (FDataManager == nullptr || record == nullptr) return false;
  const int32_t column = field->FieldNo() - 1;
  const int32_t storedCount = int32_t(FColumnPlans.size());
  if (column >= 0 && column < storedCount) {
    const TColumnPlan& plan = FColumnPlans[size_t(column)];
    if (buffer == nullptr) return !plan.IsNull(record);
    if (!plan.HasValue(record)) return false;
    std::memcpy(buffer, record + plan.Offset, size_t(plan.StorageSize));
    return true;
  }
  if (column == storedCount) {
    if (buffer != nullptr) std::memcpy(buffer, record + FDataManager->Layout().RecordIdOffset, 4);
    return true;
  }
  if (field->Calculated() || field->Lookup()) {
    const uint8_t* slot = record + RecordSizeR() + 8 + field->Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, size_t(field->DataSize()));
    return true;
  }
  return false;
}

// The same answers as GetFieldData with a buffer, without the copy: the stored slot of a
// column (and the record id) is the field's native value as it is.
bool TKorvDataset::GetFieldDataInPlace(TField* field, const uint8_t*& value) {
  value = nullptr;
  // Browsing outside a Lookup, the buffer is the active one: a scan's reads take it here
  // without the call that finds it in every other state.
  const uint8_t* record = FLookupBuffer == nullptr && State() == dsBrowse
                              ? (IsEmpty() ? nullptr : ActiveBuffer())
                              : FieldRecordBuffer();
  if (FDataManager == nullptr || record == nullptr) return true;
  const int32_t column = field->FieldNo() - 1;
  const int32_t storedCount = int32_t(FColumnPlans.size());
  if (column >= 0 && column < storedCount) {
    const TColumnPlan& plan = FColumnPlans[size_t(column)];
    if (!plan.NativeInPlace) return false;
    if (plan.HasValue(record)) value = record + plan.Offset;
    return true;
  }
  if (column == storedCount) {
    value = record + FDataManager->Layout().RecordIdOffset;
    return true;
  }
  return false;
}

void TKorvDataset::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    throw KTblException(1085, this);
  // Editing and inserting write the active buffer; the other states ask which one.
  uint8_t* record = FLookupBuffer == nullptr && (state == dsEdit || state == dsInsert) ? ActiveBuffer()
                                                                                       : FieldRecordBuffer();
  if (record == nullptr || FDataManager == nullptr) return;
  const int32_t column = field->FieldNo() - 1;
  if (field->Calculated() || field->Lookup()) {
    uint8_t* slot = record + RecordSizeR() + 8 + field->Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, size_t(field->DataSize()));
  } else if (column >= 0 && size_t(column) < FColumnPlans.size()) {
    field->Validate(buffer);
    // The column's store encoding copies the value and tells an empty one, which is stored
    // as NULL and leaves the value bytes as they were.
    const TColumnPlan& plan = FColumnPlans[size_t(column)];
    const bool empty =
        buffer == nullptr || StoreColumnValue(plan, record, static_cast<const uint8_t*>(buffer));
    plan.SetNull(record, empty);
  } else if (column == int32_t(FColumnPlans.size())) {
    if ((state == dsSetKey || FAllowRecordIdWrite) && buffer != nullptr)
      std::memcpy(record + FDataManager->Layout().RecordIdOffset, buffer, 4);
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// The native BCD form of value as a column stores it: as many decimals as the 12 stored
// digits leave room for, since the stored value carries its own places (the field's Size,
// the decimals elsewhere, is 0 for every bound column). An integer part of more than 12
// digits is refused.
namespace {
void StoredBcdFromDouble(TField& field, TDataSet* dataSet, double value, uint8_t* native) {
  // Everything from here on rounds to 13 integer digits (and NaN fails the test too).
  if (!(std::fabs(value) < 999999999999.5)) {
    DatabaseError(Format(data_messages::kFieldRange, FloatToStr(value), field.FieldName(),
                         "-999999999999", "999999999999"),
                  dataSet);
  }
  DoubleToBcd(value, 0, native);
  const int integerDigits = native[kBcdPrecisionOffset];
  DoubleToBcd(value, kStoredBcdDigits - integerDigits, native);
}
}  // namespace

void TKorvDataset::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  // Calculated and lookup fields keep the whole native form in the calculated-field area.
  if (field->DataType() != ftBCD || field->Calculated() || field->Lookup()) {
    TDataSet::DataConvert(field, source, dest, toNative);
    return;
  }
  if (toNative) {
    StoredBcdFromDouble(*field, this, *static_cast<const double*>(source), static_cast<uint8_t*>(dest));
    return;
  }
  // Only the stored bytes are read: the digits past them count as zeros.
  uint8_t native[kBcdSize] = {};
  std::memcpy(native, source, kStoredBcdSize);
  *static_cast<double*>(dest) = BcdToDouble(native);
}

// ---- bookmarks of a buffer ------------------------------------------------------------------

void TKorvDataset::GetBookmarkData(uint8_t* buffer, uint8_t* data) {
  if (data == nullptr) throw Exception("Error in TKorvDataSet.GetBookmarkData - 0 pointer Data");
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.GetBookmarkData - 0 pointer Buffer");
  std::memcpy(data, buffer + RecordSizeR(), 4);
  std::memset(data + 4, 0, 4);
}

void TKorvDataset::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  if (data == nullptr) return;
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.SetBookmarkData - 0 pointer to Buffer.");
  std::memcpy(buffer + RecordSizeR(), data, 4);
}

TBookmarkFlag TKorvDataset::GetBookmarkFlag(uint8_t* buffer) {
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.GetBookmarkFlag - 0 pointer Buffer");
  return TBookmarkFlag(buffer[RecordSizeR() + kBookmarkFlagOffset]);
}

void TKorvDataset::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  if (buffer == nullptr) throw Exception("Error in TKorvDataSet.SetBookmarkFlag - 0 pointer Buffer");
  buffer[RecordSizeR() + kBookmarkFlagOffset] = uint8_t(value);
}

// ---- BLOB values ------------------------------------------------------------------------------

std::unique_ptr<TStream> TKorvDataset::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TOperationScope operation(*this);
  if (mode != bmRead && FReadOnly)
    throw Exception("Error in TKorvDataset.CreateBlobStream - Dataset is read only!");
  return std::make_unique<TKorvBlobStream>(CachedBlob(field, mode), mode);
}

// The cache stream of field's column for the current record, loaded from the table unless
// it is being written anew; nullptr without a current record.
TMemoryStream* TKorvDataset::CachedBlob(TField* field, TBlobStreamMode mode) {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return nullptr;
  if (FDataManager == nullptr)
    throw Exception("Error in TKorvDataSet.InternalCreateBLOBStream - table is not opened.");
  const int32_t column = field->FieldNo() - 1;
  if (column < 0 || size_t(column) >= FBlobCache.size()) return nullptr;
  const bool editing = State() == dsEdit || State() == dsInsert;
  std::unique_ptr<TMemoryStream>& cached = FBlobCache[size_t(column)];
  if (cached != nullptr && editing) {
    if (mode == bmWrite) cached->SetSize(0);
  } else {
    ReleaseCachedBlob(size_t(column));  // browsing: the value is read afresh
    cached = EmptyBlobStream(column);
    if (mode != bmWrite && !FInserting) {
      const int32_t position = FindRecordPosition(RecordIdOf(record));
      if (position >= 0 && position < int32_t(FRecordList.size()))
        FDataManager->kwReadBLOBValue(cached.get(), column, FRecordList[size_t(position)]);
    }
  }
  cached->Seek(0, TSeekOrigin::soBeginning);
  return cached.get();
}

void TKorvDataset::CloseBlob(TField* field) {
  uint8_t* record = GetActiveRecordBuffer();
  const int32_t column = field->FieldNo() - 1;
  if (record == nullptr || column < 0 || size_t(column) >= FBlobCache.size()) return;
  TMemoryStream* cached = FBlobCache[size_t(column)].get();
  if (cached == nullptr) return;
  SetColumnNull(record, column, cached->Size() == 0);
  if (State() == dsEdit || State() == dsInsert) {
    field->SetModified(true);
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

std::unique_ptr<TMemoryStream> TKorvDataset::EmptyBlobStream(int32_t column) {
  std::unique_ptr<TMemoryStream>& spare = FBlobSpare[size_t(column)];
  if (spare != nullptr) return std::move(spare);
  return std::make_unique<TMemoryStream>();
}

// A stream whose room is small is kept, empty, for the column's next value; a larger one
// is freed, so that one big value does not stay in memory.
void TKorvDataset::ReleaseCachedBlob(size_t column) {
  constexpr size_t kKeptBlobRoom = 64 * 1024;
  std::unique_ptr<TMemoryStream>& cached = FBlobCache[column];
  if (cached == nullptr) return;
  if (cached->Bytes().capacity() <= kKeptBlobRoom) {
    cached->Clear();
    FBlobSpare[column] = std::move(cached);
  }
  cached.reset();
}

void TKorvDataset::FreeBlobCache() {
  for (size_t column = 0; column < FBlobCache.size(); ++column) ReleaseCachedBlob(column);
}

void TKorvDataset::WriteBlobCache(int32_t physicalRecNo) {
  uint8_t* record = GetActiveRecordBuffer();
  for (size_t column = 0; column < FBlobCache.size(); ++column) {
    TMemoryStream* cached = FBlobCache[column].get();
    if (cached == nullptr) continue;
    FDataManager->kwWriteBLOBValue(cached, int32_t(column), physicalRecNo);
    if (record != nullptr) SetColumnNull(record, int32_t(column), cached->Size() == 0);
  }
}

void TKorvDataset::DeleteBlobValues() {
  uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return;
  const int32_t position = FindRecordPosition(RecordIdOf(record));
  if (position >= 0 && position < int32_t(FRecordList.size()))
    FDataManager->DeleteBLOBRecord(FRecordList[size_t(position)]);
}

}  // namespace ferrox
