// TListDataset: a dataset for the tests of the data-access base that finds its records the
// way the engine's table dataset does: through a record list and a list position that
// every fetch first sets again from the record id in the buffer the base's cursor was
// last on (CurrentRecord), taking a record id above the last one given out as a new,
// unposted record that stands after the last record.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/data/dataset.h"

namespace ferrox::testing {

// One integer field, "Value" (FieldDefs is filled by the constructor). Records keep their
// ids; a posted new record, inserted or appended, goes to the end of the list as the
// engine stores it, and the position moves there. Bookmarks hold the record id.
class TListDataset : public TDataSet {
public:
  struct TRecord {
    int32_t Id = 0;
    bool HasValue = false;
    int32_t Value = 0;
  };

  TListDataset();
  ~TListDataset() override;

  const std::vector<TRecord>& Records() const { return FRecords; }
  // The id of the record the active buffer shows, 0 when none.
  int32_t ActiveId();

  bool BookmarkValid(const uint8_t* bookmark) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetRecNo(int value) override;

protected:
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  int GetRecordSize() override { return kRecordSize; }
  void InternalInitRecord(uint8_t* buffer) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FCursorOpen; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { FListPos = -1; }
  void InternalLast() override { FListPos = int(FRecords.size()); }
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(uint8_t* buffer, uint8_t* data) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  int GetRecordCount() override { return int(FRecords.size()); }
  int GetRecNo() override;

private:
  // Buffer layout:
  //   [0, 4)   record image: the record id, little-endian
  //   [4, 8)   record image: the value
  //   [8]      record image: 1 when the value is NULL
  //   [9, 13)  bookmark: the record id
  //   [13]     bookmark flag
  static constexpr int kImageId = 0;
  static constexpr int kImageValue = 4;
  static constexpr int kImageNull = 8;
  static constexpr int kBookmark = 9;
  static constexpr int kFlag = 13;
  static constexpr int kRecordSize = 14;

  // The list position of the record with that id, -1 when there is none.
  int FindRecordPosition(int32_t id) const;
  // The position from the buffer of CurrentRecord, as every fetch begins.
  void ResyncPosition();
  void StoreNewRecord(const uint8_t* buffer);

  std::vector<TRecord> FRecords;  // the record list, in the order shown
  int FListPos = -1;              // -1 before the first record, size() after the last
  int32_t FLastId = 0;            // the last record id given out
  bool FCursorOpen = false;
};

}  // namespace ferrox::testing
