// TKorvDataManager: the table engine object of one table of one database. It owns the
// table's files, reads and writes the table and field headers, keeps the record page
// cache and the write log, and appends, changes and deletes records while datasets have
// the table open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tables/blob_storage.h"
#include "engine/tables/buffer_log_array.h"
#include "engine/tables/file_read_ahead.h"
#include "engine/tables/field_header.h"
#include "engine/tables/index_record_source.h"
#include "engine/tables/korv_indexes.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/records_array.h"
#include "engine/tables/table_header.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/critical_section.h"
#include "storage/files/abstract_file.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

class TKorvDataManagerList;
class TKorvTableDataset;
class TTableFileStore;

// Results of Open. The dataset layer reads them as the signed bytes -4, -3 and -1.
enum TOpenResult : uint8_t {
  orOpened = 0,
  orFilesFailed = 252,     // opening the files raised an error
  orBadPassword = 253,     // the table is encrypted and the password does not open it
  orNoRecordFile = 255,    // T + ".dat" does not exist
};

// Made by kwGetDataManager and listed in the registry from construction to destruction;
// destroyed when its last dataset disconnects (DisconnectDataset deletes it), or by the
// registry at the engine's end. The file store must outlive it; connected datasets stay
// alive while connected. Every public operation takes the manager's own re-entrant lock
// (FLock) for its whole duration; callers hold the session lock first. Record pointers
// it hands out stay valid only under that lock, until the next record operation, or
// while their page is pinned. It owns the table's indexes (TKorvIndexes), which read the
// records through the TIndexRecordSource side of this object.
class TKorvDataManager : public TRecordsSource, public TIndexRecordSource {
public:
  TKorvDataManager(std::string tableName, TTableFileStore* store, TKorvDataManagerList* registry);
  ~TKorvDataManager() override;
  TKorvDataManager(const TKorvDataManager&) = delete;
  TKorvDataManager& operator=(const TKorvDataManager&) = delete;

  const std::string& TableName() const { return FTableName; }
  TTableFileStore* Store() const { return FStore; }

  // ---- the lock ----
  void Lock();
  void Unlock();
  int32_t LockDepth() const { return FLockDepth; }

  // ---- datasets ----
  // Attaches the dataset, opening the table for the first: 0, or the code of Open (the
  // dataset is removed again then).
  uint8_t ConnectDataset(TKorvTableDataset* dataset);
  // Removes the dataset; the last one destroys the manager (closing the table), so the
  // caller must not use it afterwards.
  void DisconnectDataset(TKorvTableDataset* dataset);
  TFileStoreMode DetectFileStoreMode() const;
  int32_t DatasetCount() const { return int32_t(FDatasets.size()); }

  // ---- settings the dataset layer gives before CreateTable or Open ----
  void SetStoreMode(TFileStoreMode mode) { FStoreMode = mode; }
  TFileStoreMode StoreMode() const { return FStoreMode; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool ReadOnly() const { return FReadOnly; }
  bool FilesReadOnly() const { return FFilesReadOnly; }
  void SetCompressionLevel(uint8_t level) { FCompressionLevel = level; }
  void SetEncrypted(bool encrypted) { FEncryptedSetting = encrypted; }
  void SetCacheDisabled(bool disabled) { FCacheDisabled = disabled; }
  void SetRecordsPerPage(int32_t recordsPerPage) { FRecordsPerPage = recordsPerPage; }
  void SetBlobBlockSize(int32_t blockSize) { FBlobBlockSize = blockSize; }  // a new table's

  // ---- the table's files ----
  uint8_t Open();
  bool OpenFiles(bool create);
  void CloseFiles();
  // Reads and checks the table header and the field headers of the record file.
  void OpenTable();
  void SaveTableHeaders();
  // Creates the files of a new, empty table and closes it again. Runs on a table that
  // is not open.
  void CreateTable(const TFieldDefs& fields, const TIndexDefs& indexes, int32_t recordsPerPage,
                   bool autoIndexes);
  // Flushes and releases everything; an error while flushing is shown in an error box
  // and the close goes on.
  void CloseTable();
  void DeleteTable();
  void SaveInMemoryTable();
  void ConvertToCurrentTable();
  bool IsEncrypted();
  bool IsOpen() const { return FOpen; }
  // Why the last Open answered 252: the message of the error opening the files raised.
  const std::string& LastOpenError() const { return FLastOpenError; }

  // ---- records ----
  // Each answers a position in the current index (-1 while there is no index component
  // or no current index).
  int32_t AppendRecord(const uint8_t* record, int32_t currentIndex);
  int32_t ChangeRecord(const uint8_t* record, int32_t currentIndex, int32_t recNo);
  int32_t kwDeleteRecord(int32_t currentIndex, int32_t recNo);
  // R bytes of record recNo, to be read only: from the page cache, or from a kept copy of
  // a searched record. Valid until the next record call; a page lock does not pin a copy.
  const uint8_t* GetRecordPtr(int32_t recNo);
  // The record for a binary search over one of the table's indexes that probes it depth
  // levels below its first probe. Only the bytes an index comparison reads (the columns
  // of the table's indexes, the record id, the null bitmap) are sure to be the record's:
  // a table served through single-record pages answers from the key bytes it keeps.
  const uint8_t* GetSearchRecordPtr(int32_t recNo, int32_t depth);
  void LockRecordPage(int32_t recNo);
  void UnlockRecordPage(int32_t recNo);

  // ---- BLOB values (fieldNum counts every field; recNo is a record number) ----
  // Each does nothing for a table without BLOB records (or without BLOB columns).
  // Appends the BLOB record of the record about to be appended.
  void kwAddBLOBRecord();
  // Frees the record's values and moves the last BLOB record into its number.
  void DeleteBLOBRecord(int32_t recNo);
  void DeleteBLOBValue(int32_t fieldNum, int32_t recNo);
  // Replaces the stream's content with the value and rewinds it.
  void kwReadBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo);
  // Stores the stream's content as the value; an empty stream deletes it.
  void kwWriteBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo);
  // The table is about to hold count records (an import): the BLOB index's saves make
  // room for them at once instead of growing step by step.
  void ReserveBLOBRecords(int32_t count);
  // The table's BLOB storage while it is open with BLOB columns, else nullptr.
  TkwBLOBStorage* Blobs() { return FBlobs.get(); }

  // ---- indexes ----
  // The table's indexes while it is open (nullptr when closed).
  TKorvIndexes* Indexes() { return FIndexes.get(); }
  // Adds an index and builds it; saves the index file unless dontSave.
  void AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                const std::string& caseInsFields, const std::string& descFields,
                TIndexOptions options);

  // ---- the write log ----
  void FlushBuffers();
  void AutoFlush();
  void AutoFlushOff() { FAutoFlush = false; }
  void AutoFlushOn(bool flushNow);
  TkwBufferLogArray* Log() { return FLog.get(); }
  TkwRecordsArray* Cache() { return FCache.get(); }

  // ---- what the dataset layer reads of the table ----
  const TTableHeader& TableHeader() const { return FHeader; }
  const TFieldHeaderList& FieldHeaders() const { return FFieldHeaders; }
  const TRecordLayout& Layout() const { return FLayout; }
  int64_t HeaderSize() const { return FHeaderSize; }
  // The column named name ignoring case; -1 for the record id's name; -2, or with
  // raiseIfMissing an exception, when there is none.
  int32_t InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const override;

  // TRecordsSource and TIndexRecordSource
  int32_t RecordCount() const override { return FHeader.RecordCount; }
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override;

  // TIndexRecordSource
  const uint8_t* RecordPointer(int32_t recNo) override { return GetRecordPtr(recNo); }
  const uint8_t* SearchRecordPointer(int32_t recNo, int32_t depth) override {
    return GetSearchRecordPtr(recNo, depth);
  }
  int32_t FieldCount() const override { return int32_t(FFieldHeaders.size()); }
  TFieldType FieldType(int32_t fieldNo) const override { return FFieldHeaders.at(size_t(fieldNo)).Type; }
  int32_t FieldOffset(int32_t fieldNo) const override { return FLayout.FieldOffsets.at(size_t(fieldNo)); }
  int32_t FieldSize(int32_t fieldNo) const override { return FFieldHeaders.at(size_t(fieldNo)).Size; }
  const std::string& FieldName(int32_t fieldNo) const override { return FFieldNamesUtf8.at(size_t(fieldNo)); }
  int32_t RecordIdOffset() const override { return FLayout.RecordIdOffset; }
  int32_t NullBitmapOffset() const override { return FLayout.NullBitmapOffset; }
  int32_t RecordSize() const override { return FLayout.RecordSize; }
  const std::string& RecordIdName() const override { return FRecordIdNameUtf8; }
  double TableVersion() const override { return FHeader.Version; }
  int32_t ChangeCounter() const override { return FHeader.ChangeCounter; }
  // Passed on to every connected dataset.
  void BuildIndexesProgress(double percentDone, bool start, bool finish) override;

private:
  // The byte runs every index comparison reads (see GetSearchRecordPtr).
  std::vector<TRecordByteRange> IndexedByteRanges() const;
  // Holds the manager's lock for a scope.
  class TGuard {
  public:
    explicit TGuard(TKorvDataManager& manager) : FManager(manager) { FManager.Lock(); }
    ~TGuard() { FManager.Unlock(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

  private:
    TKorvDataManager& FManager;
  };

  void ResetTableHeader();
  std::string FileName(const char* extension) const;
  TAbstractFile* OpenTableFile(const char* extension, bool create);
  void CloseFile(TAbstractFile*& file);
  double ProbeVersion();
  void ReadFieldHeaders();
  void ComputeLayout();
  void CheckRecordFileSize();
  void SetRecordFileLength();
  void CreateCacheAndLog();
  // AutoFlush for the manager's own operations, which hold its lock already.
  void AutoFlushLocked();
  void FreeTableStructures();
  void CheckRecordNumber(int32_t recNo, const char* operation) const;
  void CheckWritable(const char* operation) const;
  bool InBurst() const;
  // The change counter of the record-file header as stored.
  int32_t StoredChangeCounter();
  void LogRecord(int32_t recNo, const uint8_t* record);
  void NoteOperation();
  void ConnectFirstDataset(TKorvTableDataset* dataset);
  void ConnectFurtherDataset(TKorvTableDataset* dataset);
  void FlushBeforeClose();
  void ConvertOldHeaderLayout();
  void AddOldVersionIndexes();
  void LoadIndexes();
  // Before a record operation: where the burst rule allows, indexes left unbuilt are
  // built; answers whether every index is kept up to date by the operation.
  bool PrepareIndexes();
  // The BLOB storage of the table's fields and settings, over its files.
  std::unique_ptr<TkwBLOBStorage> MakeBlobStorage() const;
  // Loads the BLOB index on open; answers whether surplus BLOB records were dropped.
  bool LoadBlobIndex();
  // The password as the cipher key: its bytes in the engine's code page.
  TSecureString PasswordKey() const;
  // The password check of an encrypted table on open: false when the password does not
  // decipher record 0 (any non-empty password opens an empty table).
  bool PasswordOpensTable();
  // Deciphers count records read for a page, checking each against its checksum slot.
  void DecodeRecords(uint8_t* records, int32_t count);

  std::string FTableName;                 // the file-name stem, as the dataset gave it
  TTableFileStore* FStore;                // the database manager (not owned)
  TKorvDataManagerList* FRegistry;        // lists this manager (not owned), may be nullptr
  TCriticalSection FLock;
  int32_t FLockDepth = 0;                 // nesting of FLock on its thread

  std::vector<TKorvTableDataset*> FDatasets;  // connected, in connection order
  TFileStoreMode FStoreMode = fsmDefault;
  bool FReadOnly = false;
  bool FFilesReadOnly = false;            // the files could only be opened for reading
  std::string FPassword;                  // up to 255 characters, wiped when released
  int32_t FRecordsPerPage = 1000;
  bool FCacheDisabled = false;
  uint8_t FCompressionLevel = 0;          // setting for a new table
  bool FEncryptedSetting = false;         // setting for a new table
  int32_t FBlobBlockSize = 512;

  TTableHeader FHeader;
  TFieldHeaderList FFieldHeaders;
  std::vector<std::string> FFieldNamesUtf8;  // the names of FFieldHeaders as UTF-8
  std::string FRecordIdNameUtf8;
  TRecordLayout FLayout;
  int64_t FHeaderSize = 0;                // H: where record 0 starts
  bool FHeadersRead = false;

  TAbstractFile* FRecordFile = nullptr;   // T.dat, from FStore
  TAbstractFile* FIndexFile = nullptr;    // T.idx
  TAbstractFile* FBlobIndexFile = nullptr;  // T.bif
  TAbstractFile* FBlobDataFile = nullptr;   // T.bdf
  std::unique_ptr<TkwRecordsArray> FCache;
  std::unique_ptr<TkwBufferLogArray> FLog;
  std::unique_ptr<TKorvIndexes> FIndexes;
  std::unique_ptr<TkwBLOBStorage> FBlobs;  // while open with BLOB columns
  bool FOpen = false;
  bool FOpenedSuccessfully = false;
  bool FAutoFlush = true;
  std::string FLastOpenError;             // message behind the last result 252

  TkwFileReadAhead FRecordReadAhead;      // of the record file; dropped wherever it is written
  uint32_t FLastOperationTick = 0;        // for the burst rule
  int32_t FBurstLength = 0;               // operations in a row less than 1000 ms apart
};

}  // namespace ferrox
