// TMemoryDataset: a small dataset over an array of records in memory, for the tests of
// the data-access base. It overrides the base's hooks plainly (records in insertion
// order, a cursor index, bookmarks holding a record id) so that every behaviour a test
// sees comes from the base class.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

namespace ferrox::testing {

// The schema is FieldDefs, filled before the first Open; the records stay across Close
// and Open. Counters tell the tests how often the base called the hooks.
class TMemoryDataset : public TDataSet {
public:
  explicit TMemoryDataset(TComponent* owner = nullptr) : TDataSet(owner) {}
  ~TMemoryDataset() override;

  void SetReadOnly(bool value) { FReadOnly = value; }
  // The source this dataset follows as a detail (only reported, for IsLinkedTo).
  void SetMasterSourceLink(TDataSource* source) { FMasterSource = source; }
  // Stored records (not only those OnFilterRecord accepts), in their order.
  int StoredCount() const { return int(FRecords.size()); }
  int GetRecordCalls() const { return FGetRecordCalls; }
  int AllocatedBuffers() const { return FAllocatedBuffers; }

  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void SetRecNo(int value) override;
  void SetFiltered(bool value) override;

protected:
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  int GetRecordSize() override { return FRecordSize; }
  void InternalInitRecord(uint8_t* buffer) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FCursorOpen; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { FPos = -1; }
  void InternalLast() override { FPos = int(FRecords.size()); }
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(uint8_t* buffer, uint8_t* data) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalInsert() override { FBlobCache.clear(); }
  void InternalCancel() override { FBlobCache.clear(); }
  void ClearCalcFields(uint8_t* buffer) override;
  bool GetCanModify() override { return !FReadOnly; }
  TDataSource* GetMasterSource() override { return FMasterSource; }
  int GetRecordCount() override;
  int GetRecNo() override;

private:
  struct TRecord {
    int32_t Id = 0;
    std::vector<uint8_t> Data;       // the column values and null flags of a buffer
    std::vector<std::string> Blobs;  // one value per column (used by BLOB columns)
  };
  friend class TMemoryBlobStream;

  // Buffer layout:
  //   [0, FDataSize)                 column values, column i at FOffsets[i]
  //   [FDataSize, +columns)          null flags, one byte a column (1 = NULL)
  //   [FInfoOffset, +4)              bookmark: the record id, little-endian
  //   [FInfoOffset + 4]              bookmark flag
  //   [FCalcOffset, +CalcFieldsSize) the calculated-field area
  int ColumnCount() const { return int(FOffsets.size()); }
  int IndexOfId(int32_t id) const;
  int32_t BufferId(const uint8_t* buffer) const;
  bool IsNullFlag(const uint8_t* buffer, int column) const { return buffer[FDataSize + column] != 0; }
  void StoreRecord(TRecord& record, const uint8_t* buffer);
  int InsertRecordAt(int index, const uint8_t* buffer);
  void StoreBlobValue(TField* field, const std::string& value);

  std::vector<TRecord> FRecords;
  int32_t FNextId = 1;
  int FPos = -1;  // -1 before the first record, FRecords.size() after the last
  bool FCursorOpen = false;
  bool FReadOnly = false;
  TDataSource* FMasterSource = nullptr;
  std::vector<int> FOffsets;  // per column
  std::vector<int> FSizes;    // per column (0 for BLOBs)
  std::vector<bool> FIsBlob;  // per column
  int FDataSize = 0;
  int FInfoOffset = 0;
  int FCalcOffset = 0;
  int FRecordSize = 0;
  std::map<int, std::string> FBlobCache;  // column -> value written while editing
  int FGetRecordCalls = 0;
  int FAllocatedBuffers = 0;
};

// Makes a persistent field of class T named name on the closed dataset.
template <class T>
T& AddField(TDataSet& dataSet, const std::string& name, TFieldKind kind = fkData, int size = -1) {
  auto field = std::make_unique<T>();
  field->SetFieldName(name);
  field->SetFieldKind(kind);
  if (size >= 0) field->SetSize(size);
  T& result = *field;
  dataSet.Fields().Add(std::move(field));
  return result;
}

}  // namespace ferrox::testing
