// TMemoryRecordTable: a small table held in memory that serves the index component as its
// record source in tests: columns laid out as the engine lays out records, records kept
// as byte rows, a change counter, and every progress report recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/index_record_source.h"

namespace ferrox {

struct TMemoryColumn {
  std::string Name;
  TFieldType Type;
  int32_t Size;  // storage size in the record
};

// Records are numbered densely like the engine's: Delete moves the last record into the
// hole. Not thread-safe; nothing must be kept alive.
class TMemoryRecordTable : public TIndexRecordSource {
public:
  struct TProgress {
    double Percent;
    bool Start;
    bool Finish;
  };

  TMemoryRecordTable(std::vector<TMemoryColumn> columns, std::string recordIdName = "RecId",
                     double version = 4.5);

  // A new record: all zero, every column NULL, the given record id.
  std::vector<uint8_t> NewRecord(uint32_t recordId) const;
  // Column setters on a record buffer; each clears the column's NULL bit.
  void SetString(std::vector<uint8_t>& record, int32_t field, const std::string& ansi) const;
  void SetWide(std::vector<uint8_t>& record, int32_t field, const std::u16string& text) const;
  void SetInt(std::vector<uint8_t>& record, int32_t field, int64_t value) const;
  void SetDouble(std::vector<uint8_t>& record, int32_t field, double value) const;
  void SetBytes(std::vector<uint8_t>& record, int32_t field, const std::vector<uint8_t>& bytes) const;
  void SetNull(std::vector<uint8_t>& record, int32_t field) const;

  // Record operations as the engine does them, without indexes; each counts a change.
  int32_t Append(const std::vector<uint8_t>& record);
  void Change(int32_t recordNo, const std::vector<uint8_t>& record);
  void Delete(int32_t recordNo);
  const std::vector<uint8_t>& Record(int32_t recordNo) const { return FRecords.at(size_t(recordNo)); }

  void SetChangeCounter(int32_t value) { FChangeCounter = value; }
  void SetVersion(double value) { FVersion = value; }
  const std::vector<TProgress>& Progress() const { return FProgress; }
  int32_t PointerReads() const { return FPointerReads; }
  int32_t RunReads() const { return FRunReads; }

  int32_t RecordCount() const override { return int32_t(FRecords.size()); }
  const uint8_t* RecordPointer(int32_t recNo) override;
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override;
  int32_t FieldCount() const override { return int32_t(FColumns.size()); }
  TFieldType FieldType(int32_t fieldNo) const override { return FColumns.at(size_t(fieldNo)).Type; }
  int32_t FieldOffset(int32_t fieldNo) const override { return FOffsets.at(size_t(fieldNo)); }
  int32_t FieldSize(int32_t fieldNo) const override { return FColumns.at(size_t(fieldNo)).Size; }
  const std::string& FieldName(int32_t fieldNo) const override { return FColumns.at(size_t(fieldNo)).Name; }
  int32_t RecordIdOffset() const override { return FDataSize; }
  int32_t NullBitmapOffset() const override { return FDataSize + 4; }
  int32_t RecordSize() const override { return FRecordSize; }
  const std::string& RecordIdName() const override { return FRecordIdName; }
  int32_t InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const override;
  double TableVersion() const override { return FVersion; }
  int32_t ChangeCounter() const override { return FChangeCounter; }
  void BuildIndexesProgress(double percentDone, bool start, bool finish) override;

private:
  std::vector<TMemoryColumn> FColumns;
  std::vector<int32_t> FOffsets;
  int32_t FDataSize = 0;
  int32_t FRecordSize = 0;
  std::string FRecordIdName;
  double FVersion;
  int32_t FChangeCounter = 0;
  std::vector<std::vector<uint8_t>> FRecords;
  std::vector<uint8_t> FPointed;   // the copy RecordPointer hands out, overwritten each call
  std::vector<TProgress> FProgress;
  int32_t FPointerReads = 0;       // RecordPointer calls
  int32_t FRunReads = 0;           // ReadRecords calls
};

}  // namespace ferrox
