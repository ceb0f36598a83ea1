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
  int InternalCloseCalls() const { return FInternalCloseCalls; }
  // How often a hook ran outside BeginOperation/EndOperation, and how deep the operations
  // are nested now.
  int HooksOutsideOperations() const { return FHooksOutsideOperations; }
  int OperationDepth() const { return FOperationDepth; }
  // The messages of the failures the base handed to InternalHandleException.
  const std::vector<std::string>& HandledFailures() const { return FHandledFailures; }
  // InternalOpen raises "cannot open" after making the default fields, before the cursor
  // is open, as a descendant whose source refuses it does.
  void SetFailOpen(bool value) { FFailOpen = value; }
  // InternalOpen leaves the bookmark size unset, as a descendant may.
  void SetNoBookmarkSize(bool value) { FNoBookmarkSize = value; }

  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  // A write stream gathers the value; CloseBlob stores it in the record being edited and
  // sends the field-change event.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override;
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
  void InternalHandleException() override;
  // One definition, "ByID" on ID.
  void UpdateIndexDefs() override;
  void InternalFirst() override {
    CheckInOperation();
    FPos = -1;
  }
  void InternalLast() override {
    CheckInOperation();
    FPos = int(FRecords.size());
  }
  void BeginOperation() override { ++FOperationDepth; }
  void EndOperation() override { --FOperationDepth; }
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(uint8_t* buffer, uint8_t* data) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalInsert() override { DropBlobValues(); }
  void InternalCancel() override { DropBlobValues(); }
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
  void CheckInOperation() {
    if (FOperationDepth == 0) ++FHooksOutsideOperations;
  }
  void DropBlobValues() {
    FBlobCache.clear();
    FBlobWrites.clear();
  }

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
  std::map<int, std::unique_ptr<TMemoryStream>> FBlobWrites;  // column -> value being written
  int FGetRecordCalls = 0;
  int FAllocatedBuffers = 0;
  int FInternalCloseCalls = 0;
  int FOperationDepth = 0;
  int FHooksOutsideOperations = 0;
  std::vector<std::string> FHandledFailures;
  bool FFailOpen = false;
  bool FNoBookmarkSize = false;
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
