// TParadoxCursor: one Paradox table (".db" with its ".mb") opened for the foreign table:
// its fields, its primary key as the primary index, its records by number, and appends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_driver.h"
#include "foreign/paradox/paradox_document.h"

namespace ferrox {

// Positions are record numbers (0-based). Text is in the table's code page: the header's
// (437 when it names none) unless the options give another.
//
// Appending writes a new table beside the old one (".db.tmp", ".mb.tmp"): the existing
// records are copied into it first, since pxlib cannot append to a table it opened for
// reading. Flush puts it in place. A keyed table keeps its records in memory until
// Flush, which writes them in key order (as Paradox keeps them) and writes the primary
// index (".px") through pxlib; two records with the same key are refused there. A cursor
// destroyed without Flush leaves the old table as it was.
class TParadoxCursor : public TForeignCursor {
public:
  TParadoxCursor(std::string path, const TForeignTableOptions& options);
  ~TParadoxCursor() override;

  void GetFieldDefs(TFieldDefs& defs) override;
  void GetIndexDefs(TIndexDefs& defs) override;
  int CodePage() override { return FCodePage; }
  int RecordCount() override { return int(FCount); }
  int64_t NextRecord(int64_t position) override;
  int64_t PriorRecord(int64_t position) override;
  void ReadRecord(int64_t position, TForeignRow& row) override;
  std::string ReadBlob(int column, int64_t reference) override;
  int64_t AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) override;
  void Flush() override;

  // The ".mb" and ".px" files that belong to a ".db" path, as they are spelt on disk
  // (lower or upper case), or with a lower-case extension when there is none.
  static std::string CompanionPath(const std::string& path, const std::string& extension);

private:
  // The raw record at position (read, or kept while appending).
  const uint8_t* RecordAt(int64_t position);
  void StartAppending();
  void CopyExistingRecords(TParadoxDocument& from);
  void WriteKeyedRecords();
  // The highest auto-increment numbers, kept from the records written or copied.
  void NoteAutoIncValues(const uint8_t* record);
  void NumberAutoIncFields(const TForeignRow& row, uint8_t* record);
  void RemoveTemporaryFiles();

  std::string FPath;
  std::string FBlobPath;         // the ".mb" file, empty when the table has none
  int FCodePage = 0;
  std::unique_ptr<TParadoxDocument> FDocument;  // the table as opened, or the new one
  bool FAppending = false;
  int64_t FCount = 0;
  int FKeyBytes = 0;             // bytes of the leading key fields, 0 when not keyed
  std::vector<std::string> FKept;  // a keyed table's records while appending
  std::vector<uint8_t> FRecord;  // the record last read
  int64_t FRecordPosition = -1;  // its position
  std::vector<std::string> FLastBlobs;  // BLOB values of the record last appended
  std::vector<long> FLastAutoInc;  // per field: the highest auto-increment number written
};

}  // namespace ferrox
