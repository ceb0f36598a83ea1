// TkwBLOBIndexUpdater: keeps a table's ".bif" up to date after each flush by writing only
// what changed since the previous one, so that saving the BLOB index costs what changed
// rather than the size of the whole index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/tables/blob_index.h"
#include "platform/system/byte_buffer.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// The ".bif" it writes is an ordinary one (image length, then a zlib stream of the image)
// that any reader of the format opens, in a layout chosen for cheap updates:
//   - the zlib stream holds the image in uncompressed (stored) blocks of kStoredBlock
//     bytes, so every image byte has a fixed place in the file;
//   - the BLOB headers are followed by empty slots for more BLOB records, so appending a
//     record moves nothing;
//   - a changed record's run lists are appended behind the others, and the free-run list
//     ends the image as always. Lists left behind are unused bytes no header points at.
// When the slots run out or unused lists outweigh used ones, the image is laid out afresh.
// A file in this form stays as it is when the table closes: it is a whole, valid index.
//
// Owned by the table's BLOB storage and used under the data manager's lock. Save must be
// given the index whose changes it has followed and the file its previous Save wrote;
// after anything else wrote the file, Forget first.
class TkwBLOBIndexUpdater {
public:
  // Image bytes per stored block of the zlib stream (a stored block holds at most 65535).
  static constexpr size_t kStoredBlock = 16384;

  // Writes the index's changes (taken from it) into file, or the whole file in this
  // layout when it holds something else. Answers false, writing nothing, when the layout
  // would not fit the format's 32-bit image length; the caller then saves the index whole.
  bool Save(TkwBLOBIndex& index, TAbstractFile& file);
  // The file no longer holds what the last Save wrote.
  void Forget() { FValid = false; }
  // The index is about to hold count records (an import knows how many are coming): the
  // next layout leaves slots for that many, so that appending up to them lays nothing out
  // afresh, and the file ends without spare slots.
  void ReserveRecords(int32_t count);

private:
  bool Rebuild(const TkwBLOBIndex& index, TAbstractFile& file);
  // Writes record recNo's headers into its slot and its run lists behind the others (a
  // record at or beyond the record count gets an empty slot).
  void PutRecord(const TkwBLOBIndex& index, int32_t recNo);
  void PutFileHeader(const TkwBLOBIndex& index);
  // The free-run list at the end of the run lists; the image ends with it.
  void PutFreeRuns(const TkwBLOBIndex& index);
  void Touch(size_t from, size_t to);
  void GrowImage(size_t size);
  size_t SlotOffset(int32_t recNo) const;
  size_t StoredBlockCount() const;
  // The bytes of stored block k as they stand in the file: its 5-byte header, then its
  // image bytes.
  void AppendStoredBlock(size_t k, TBytes& out) const;
  void WriteTouchedBlocks(TAbstractFile& file);
  void WriteTail(TAbstractFile& file);

  bool FValid = false;              // the file holds what the last Save wrote
  int32_t FColumns = 0;             // BLOB columns of the laid-out image
  int32_t FCapacity = 0;            // BLOB records that have a slot
  int32_t FReservedRecords = 0;     // slots a layout holds at least
  TBytes FImage;                    // the image as the file holds it
  size_t FRunsEnd = 0;              // end of the run lists, where the free-run list starts
  int64_t FUsedRunBytes = 0;        // bytes of run lists that headers point at
  int64_t FUnusedRunBytes = 0;      // bytes of run lists left behind
  std::vector<uint32_t> FBlockAdler;  // Adler-32 of each stored block's image bytes
  std::vector<bool> FTouched;       // stored blocks changed since they were written
  size_t FWrittenBlocks = 0;        // stored blocks in the file
};

}  // namespace ferrox
