// TForeignTable: a table of a foreign database (a directory of table files or an alias)
// as a dataset of the data-access base, so that the import and export code reads and
// writes it like any other dataset. The records come from the driver that its session
// chooses for DatabaseName and TableName.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_driver.h"
#include "foreign/foreign_row.h"
#include "foreign/foreign_session.h"
#include "platform/data/dataset.h"

namespace ferrox {

// Owns its open cursor. The session (ForeignSession() unless another is given) must
// outlive the table. Records are read one at a time from the driver, never all at once.
// Existing records are read only: Append and Post add records, Edit and Delete raise.
// Main thread only.
class TForeignTable : public TDataSet {
public:
  explicit TForeignTable(TComponent* owner = nullptr, TForeignSession* session = nullptr);
  ~TForeignTable() override;

  // The source and the table; changed only while the table is closed.
  const std::string& DatabaseName() const { return FName.DatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& TableName() const { return FName.TableName; }
  void SetTableName(const std::string& value);
  // ttDefault for a table of the default type (a directory name without an extension),
  // else the kind its driver serves. It follows the names; it cannot be set.
  TTableType TableType();
  // Choices for the next open or CreateTable (code page, dBASE level).
  TForeignTableOptions& Options() { return FOptions; }

  bool Exists();
  // Removes the table; a table that is not there is no error. The table must be closed.
  void DeleteTable();
  // Creates the table from FieldDefs and IndexDefs; raises on failure. What the driver
  // changed to fit (a name cut to a length, made unique) is in CreateMessages().
  void CreateTable();
  const std::vector<std::string>& CreateMessages() const { return FCreateMessages; }

  // The text of a field of the current record in UTF-8, exactly as the source holds it
  // (string and memo fields are read from the table's own code page, not through the
  // engine's); other fields answer their AsString. "" for NULL.
  std::string FieldAsUtf8(TField* field);
  // The same into text, whose storage is reused (the dump reads millions of values).
  void FieldAsUtf8(TField* field, std::string& text);
  // The code page of the table's text while open (0: UTF-8).
  int CodePage() const { return FCodePage; }

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  // A write stream gathers the value; CloseBlob(field) puts it into the new record.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;

protected:
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  int GetRecordSize() override { return FRecordSize; }
  void InternalInitRecord(uint8_t* buffer) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FCursor != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { FPosition = kBeforeFirst; }
  void InternalLast() override { FPosition = kAfterLast; }
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(uint8_t* buffer, uint8_t* data) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalInsert() override { DropBlobValues(); }
  void InternalCancel() override { DropBlobValues(); }
  void ClearCalcFields(uint8_t* buffer) override;
  int GetRecordCount() override;
  int GetRecNo() override;

private:
  static constexpr int64_t kBeforeFirst = -1;
  static constexpr int64_t kAfterLast = -2;

  // Buffer layout:
  //   [0, RowSize)              the row (values and null flags, TForeignRowLayout)
  //   [FInfoOffset, +8)         bookmark: the driver's record position, little-endian
  //   [FInfoOffset + 8]         bookmark flag
  //   [FCalcOffset, +CalcFieldsSize) the calculated-field area
  TForeignDriver& Driver();
  void CheckClosedForNames() const;
  int Column(const TField* field) const { return field->FieldNo() - 1; }
  bool IsTextColumn(int column) const;
  bool IsMemoColumn(int column) const;
  int64_t BufferPosition(const uint8_t* buffer) const;
  std::string BlobValue(int column, const uint8_t* buffer);
  const std::string& ReadBlobValue(int column, const uint8_t* buffer);
  // Appends text stored in the table's code page to text as UTF-8.
  void AppendUtf8(std::string_view stored, std::string& text) const;
  void StoreBlobValue(TField* field, std::string value);
  void DropBlobValues() {
    FBlobValues.clear();
    FBlobWrites.clear();
  }
  void AppendBuffer(uint8_t* buffer);

  TForeignSession* FSession;             // not owned
  TForeignTableName FName;
  TForeignTableOptions FOptions;
  std::vector<std::string> FCreateMessages;
  std::unique_ptr<TForeignCursor> FCursor;  // while open
  TForeignRowLayout FLayout;
  int FCodePage = 0;
  int64_t FPosition = kBeforeFirst;      // the cursor's record, or one of the two ends
  int FInfoOffset = 0;
  int FCalcOffset = 0;
  int FRecordSize = 0;
  std::map<int, std::string> FBlobValues;  // column -> value written into the new record
  // The last BLOB value read, its storage kept for the next read unless a read stream
  // still shares it (the next read then fills a new one).
  std::shared_ptr<std::string> FBlobText = std::make_shared<std::string>();
  // column -> the value a write stream gathers until CloseBlob
  std::map<int, std::shared_ptr<TMemoryStream>> FBlobWrites;
};

}  // namespace ferrox
