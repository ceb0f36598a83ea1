// TkwBLOBStorage: the BLOB values of one table: checksummed, compressed and enciphered on
// their way to the ".bdf" blocks (through the write log), and back; the BLOB index it
// loads from and saves to the ".bif" file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/tables/blob_index.h"
#include "engine/tables/blob_index_updater.h"
#include "engine/tables/file_read_ahead.h"
#include "engine/tables/buffer_log_array.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/stream.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// How the values of the table are stored.
struct TkwBLOBSettings {
  int32_t CompressionLevel = 0;  // TCompressionLevel ordinal
  bool Encrypted = false;
  TSecureString Key;             // the table password's stored bytes; empty = none
  double TableVersion = 4.5;
};

// Owned by the data manager and used under its lock. The files and the log are the
// manager's (not owned) and must stay open while this object is used. blobColumns holds,
// for each field of the table in field order, whether it is a BLOB column.
class TkwBLOBStorage {
public:
  TkwBLOBStorage(std::vector<bool> blobColumns, TkwBLOBSettings settings);

  // The table's ".bif" and ".bdf", and the write log that carries block writes.
  void SetFiles(TAbstractFile* indexFile, TAbstractFile* dataFile, TkwBufferLogArray* log);
  // Called after a value went to the log (the manager's auto flush); by default the log
  // flushes when due and the index's changes are saved after a flush.
  void SetAfterWrite(std::function<void()> afterWrite) { FAfterWrite = std::move(afterWrite); }
  // Called before a read while the log holds entries (the manager's flush); by default
  // the log is flushed and the index's changes saved.
  void SetFlush(std::function<void()> flush) { FFlush = std::move(flush); }
  void SetSettings(TkwBLOBSettings settings) { FSettings = std::move(settings); }

  TkwBLOBIndex& Index() { return FIndex; }
  int32_t BlobColumnCount() const { return FColumnCount; }

  // An empty index of a new table, saved.
  void CreateIndex(int32_t blockSize);
  // Loads the index of a table with tableRecordCount records; BLOB records beyond that
  // count are dropped (answers true when any was). Raises for a damaged index and for
  // one with fewer BLOB records than the table has records.
  bool LoadIndex(int32_t tableRecordCount);
  // Writes the whole index, compressed, to the ".bif"; an index without BLOB records also
  // empties the ".bdf". A new table's index is saved this way.
  void SaveIndex();
  // The save after every flush: brings the ".bif" up to date with what changed since the
  // last save, writing only that (see TkwBLOBIndexUpdater); saves whole where that form
  // cannot serve.
  void SaveIndexChanges();
  // The table is about to hold count records: see TkwBLOBIndexUpdater::ReserveRecords.
  void ReserveIndexRecords(int32_t count) {
    FIndex.ReserveRecords(count);
    FUpdater.ReserveRecords(count);
  }

  void kwAddBLOBRecord() { FIndex.AddRecord(); }
  void DeleteBLOBRecord(int32_t recNo);
  void DeleteBLOBValue(int32_t fieldNum, int32_t recNo);
  // Replaces the stream's content with the value and rewinds it.
  void kwReadBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo);
  // Stores the stream's content as the value; an empty stream deletes it. A non-empty
  // value that is overwritten first gives its blocks back to the free-run list.
  void kwWriteBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo);

private:
  int32_t OrdinalOf(int32_t fieldNum, const char* operation) const;
  void CheckRecord(int32_t recNo, const char* operation) const;
  void WritePlainValue(const uint8_t* bytes, int32_t size, int32_t ordinal, int32_t recNo);
  int32_t BlocksFor(int32_t storedSize) const;
  uint8_t* LogValue(TkwBLOBHeader encoded, int32_t blocks, int32_t ordinal, int32_t recNo);
  void AfterWrite();
  void SetChecksum(const uint8_t* bytes, int32_t size, TkwBLOBHeader& header);
  TBytes& EncodeValue(TBytes& value, int32_t valueSize, TkwBLOBHeader& header);
  void ReleaseLargeBuffers();
  TBytes& ReadBlocks(const TkwBLOBHeader& header);
  TBytes& DecodeValue(TBytes& stored, const TkwBLOBHeader& header);

  std::vector<int32_t> FOrdinals;  // per field: its BLOB column ordinal, -1 for others
  int32_t FColumnCount;            // BLOB columns
  TkwBLOBSettings FSettings;
  TkwBLOBIndex FIndex;
  TkwBLOBIndexUpdater FUpdater;    // the incremental saves of FIndex
  TAbstractFile* FIndexFile = nullptr;  // T.bif (not owned)
  TAbstractFile* FDataFile = nullptr;   // T.bdf (not owned)
  TkwBufferLogArray* FLog = nullptr;    // (not owned)
  std::function<void()> FAfterWrite;
  std::function<void()> FFlush;
  TBytes FValueBuffer;       // a value on its way to the log, kept for the next write
  TBytes FCompressedBuffer;  // its compressed bytes, likewise
  TBytes FReadBuffer;        // the stored bytes of the value read last, kept for the next read
  TBytes FDecodedBuffer;     // its decompressed bytes, likewise
  TkwFileReadAhead FReadAhead;  // ".bdf" blocks of a scan; dropped whenever the file may change
};

}  // namespace ferrox
