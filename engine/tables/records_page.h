// TRecordsPage: one page of consecutive records of a table held in memory, and the
// interface through which pages read records from their table.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrox {

// What the page cache reads of its table. The data manager implements it; every call
// comes under the table's lock.
class TRecordsSource {
public:
  virtual ~TRecordsSource() = default;
  virtual int32_t RecordCount() const = 0;
  // The newest version of count records from first on (the write log's before the
  // file's), decoded, into destination: count * R bytes.
  virtual void ReadRecords(int32_t first, int32_t count, uint8_t* destination) = 0;
};

// Owns its buffer of capacity x R bytes. The pointers it hands out stay valid until its
// capacity changes or it is reset. Used under the owning table's lock.
class TRecordsPage {
public:
  TRecordsPage(int32_t recordSize, int32_t maxRecordCount);

  int32_t MaxRecordCount() const { return FMaxRecordCount; }
  // Reallocates the buffer; failure raises "TRecordsPage.SetMaxRecordCount - Unable to
  // realloc memory.".
  void SetMaxRecordCount(int32_t count);

  // Counts as an access; raises "TRecordsPage.GetRecordPtr - Cannot find record" outside
  // the page.
  uint8_t* GetRecordPtr(int32_t recNo);
  // Appends R bytes (zero bytes when record is nullptr); raises "TRecordsPage.
  // AppendRecord - Page overflow." when full.
  void AppendRecord(const uint8_t* record);
  void CopyRecords(int32_t startRecNo, uint8_t* destination, int32_t count) const;
  void DeleteLastRecord();
  // Reads records pageNumber x capacity onwards, as many as the table has, at most the
  // capacity.
  void LoadPage(int32_t pageNumber, TRecordsSource& source);
  // Assigns the page to pageNumber with no records (-1: holds nothing).
  void Reset(int32_t pageNumber);

  int32_t PageNumber() const { return FPageNumber; }
  int32_t FirstRecord() const { return FFirstRecord; }
  int32_t RecordCount() const { return FRecordCount; }
  bool Full() const { return FRecordCount >= FMaxRecordCount; }
  int32_t UseCount() const { return FUseCount; }
  uint32_t LastUse() const { return FLastUse; }
  bool Locked() const { return FLockCount > 0; }
  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount > 0) --FLockCount;
  }

private:
  std::vector<uint8_t> FBuffer;  // FMaxRecordCount x FRecordSize bytes
  int32_t FRecordSize;           // R
  int32_t FMaxRecordCount = 0;   // capacity in records
  int32_t FFirstRecord = 0;      // record number of slot 0
  int32_t FRecordCount = 0;      // records present
  int32_t FPageNumber = -1;      // which page of the table; -1 none
  int32_t FUseCount = 0;         // accesses since (re)assigned
  uint32_t FLastUse = 0;         // tick count of the last access
  int32_t FLockCount = 0;        // pins
};

}  // namespace ferrox
