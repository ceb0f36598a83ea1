// TkwBLOBIndex: the in-memory BLOB index of a table (file header, blobMap, BLOB headers
// with their run lists, the free-run list, the next block number), its image in and out,
// and the ".bif" file form of that image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/blob_layout.h"
#include "engine/tables/kw_int_array.h"
#include "platform/system/byte_buffer.h"

namespace ferrox {

// Owned by the table's BLOB storage and used under the data manager's lock. Record
// numbers and ordinals are 0-based; callers check them against RecordCount and
// ColumnCount (Header raises for numbers outside).
class TkwBLOBIndex {
public:
  // An empty index for columnCount BLOB columns (a new table, or one saved empty).
  void Reset(int32_t columnCount, int32_t blockSize);

  // Takes an uncompressed image. Everything is checked: the column count against the
  // table's, every run against the ".bdf" size (dataFileSize) and against every other
  // run, the lists against the image. Raises "Error in TKorvDataManager.LoadBLOBIndex -
  // damaged BLOB index: ..." on any disagreement.
  void LoadImage(const uint8_t* image, size_t size, int32_t columnCount, int64_t dataFileSize);
  // The image of the index, BLOB records in number order. Headers with no stored bytes
  // are cleared first.
  TBytes BuildImage();

  // The image inside a ".bif" file of a table of the version; raises for damage and for
  // the versions from 1.249 up to 2.199, which are no longer supported.
  static TBytes ImageOfBifFile(const TBytes& file, double tableVersion);
  // The ".bif" file for an image.
  static TBytes BifFileOfImage(const TBytes& image, double tableVersion);

  const TkwBLOBFileHeader& FileHeader() const { return FFileHeader; }
  int32_t RecordCount() const { return FMap.Count(); }
  int32_t ColumnCount() const { return FFileHeader.ColumnCount; }
  int32_t BlockSize() const { return FFileHeader.BlockSize; }
  int32_t NextBlock() const { return FNextBlock; }
  const std::vector<TkwBlockRun>& FreeRuns() const { return FFreeRuns; }

  // The mutable form counts the record as changed for the next incremental save.
  TkwBLOBHeader& Header(int32_t recNo, int32_t ordinal);
  const TkwBLOBHeader& Header(int32_t recNo, int32_t ordinal) const;

  // kwAddBLOBRecord: a record of empty headers at the end.
  void AddRecord();
  // Room for count records in all, so that appending up to them moves no header (a hint:
  // room that cannot be had is not taken).
  void ReserveRecords(int32_t count);
  // Frees the record's values, then moves the last record into its number.
  void DeleteRecord(int32_t recNo);
  // Drops the records from count on, highest first (the surplus repair on open).
  void DropRecordsFrom(int32_t count);
  // Returns the value's runs to the end of the free-run list and clears its header.
  void FreeValue(TkwBLOBHeader& header);
  // Runs of blocks blocks in all: from the free-run list, taken from its end, then new
  // blocks at the end of the file.
  TkwBlockRuns AllocateBlocks(int32_t blocks);

  // What changed since the last TakeChanges: the records whose headers may differ (also
  // numbers at or beyond RecordCount, left by deletion), and whether the free-run list
  // did. Whole says that anything may differ (after Reset or LoadImage).
  struct TChanges {
    bool Whole = true;
    bool FreeRuns = false;
    std::vector<int32_t> Records;
  };
  TChanges TakeChanges();

private:
  [[noreturn]] static void Damaged(const std::string& what);
  void CheckRuns(int64_t dataFileSize) const;
  size_t HeaderIndex(int32_t recNo, int32_t ordinal) const;
  void RecordChanged(int32_t recNo);

  TkwBLOBFileHeader FFileHeader;
  TkwIntArray FMap;                      // blobMap: first header of each BLOB record
  std::vector<TkwBLOBHeader> FHeaders;   // the header array
  std::vector<TkwBlockRun> FFreeRuns;    // the free-run list
  int32_t FNextBlock = 0;                // first block beyond the ".bdf"'s end
  TChanges FChanges;                     // since the last TakeChanges
  std::vector<bool> FRecordChanged;      // by record number: listed in FChanges.Records
};

}  // namespace ferrox
