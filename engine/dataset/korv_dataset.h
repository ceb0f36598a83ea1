// TKorvDataset: the engine's table dataset. It shows one stored table through the
// data-access base (TDataSet): it connects to a database through its session, attaches the
// table's engine object, keeps a record list of physical record numbers in index order, and
// reads and writes records through record buffers of the record size plus 8 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/database/korv_engine_dataset.h"
#include "engine/database/progress_types.h"
#include "engine/dataset/column_plan.h"
#include "engine/dataset/korv_master_data_link.h"
#include "engine/dataset/search_parser.h"
#include "engine/tables/korv_table_dataset.h"
#include "platform/data/dataset.h"
#include "platform/system/stream.h"
#include "platform/system/string_list.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

class TBlobField;
class TKorvDataManager;
class TKorvDatabase;
class TKorvDatabaseManager;
class TKorvSession;

// The BLOB compression mode of a table yet to be created.
enum TCompressionLevel : uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

class TKorvDataset;
using TKorvBuildIndexesProgressEvent =
    std::function<void(TKorvDataset& Sender, double PercentDone, bool Start, bool Finish)>;

// Lifetime: the session and database components it names must outlive its connection;
// the engine (kwStartEngine) must run for its whole life. Every public operation and every
// hook that touches the engine runs under its session's lock (the outermost BeginOperation
// takes it). One thread at a time uses a dataset; datasets of one session on other threads
// wait for the session lock.
class TKorvDataset : public TDataSet, public TKorvEngineDataset, public TKorvTableDataset {
public:
  explicit TKorvDataset(TComponent* owner);
  ~TKorvDataset() override;

  // ---- properties ----
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& value) override;
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  bool ReadOnly() const override { return FReadOnly; }
  void SetReadOnly(bool value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  bool InMemory() const override { return FInMemory; }
  void SetInMemory(bool value);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool value) { FStoreDefs = value; }
  // Open: whether the table is encrypted; closed: the setting for a new table.
  bool Encrypted() const override;
  void SetEncrypted(bool value) { FEncrypted = value; }
  bool CacheEnabled() const override { return !FCacheDisabled; }
  void SetCacheEnabled(bool value) { FCacheDisabled = !value; }
  TCompressionLevel BLOBCompression() const;
  void SetBLOBCompression(TCompressionLevel value);  // ignored while open
  int32_t BLOBBlockSize() const override;
  void SetBLOBBlockSize(int32_t value);              // ignored while open
  // Closed: the setting for a new table; open: whether column indexes exist besides the
  // record id's.
  bool AutoIndexes();
  void SetAutoIndexes(bool value) { FAutoIndexes = value; }
  bool BDELikeFilter() const { return FBDELikeFilter; }
  void SetBDELikeFilter(bool value) { FBDELikeFilter = value; }
  // While set, values written to the visible record id reach the record (table import).
  bool AllowRecordIdWrite() const { return FAllowRecordIdWrite; }
  void SetAllowRecordIdWrite(bool value) { FAllowRecordIdWrite = value; }
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& value);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& value);
  // The filter expression and its options; the expression restricts the record list
  // while Filtered is set (korv_dataset_filter.cpp).
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions value) { FFilterOptions = value; }
  void SetFiltered(bool value) override;
  // Searches (korv_dataset_search.cpp): a condition per key field, answered from an index
  // when one fits. Lookup reads the found record without moving the cursor.
  bool Locate(const std::string& keyFields, const TVariant& keyValues,
              TLocateOptions options) override;
  TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                  const std::string& resultFields) override;
  // Filtered is set and the filter text is not blank.
  bool IsFilterActive() const;

  // ---- key searches (korv_dataset_keys.cpp) ----
  // The key fields are those of the selected index, in key order. SetKey and EditKey put
  // the dataset into set-key state, where field writes go to the lookup key (SetKey
  // clears it first); Post keeps the key written, Cancel restores the one before.
  void SetKey();
  void EditKey();
  // The first record whose key equals the lookup key; false leaves the cursor.
  bool GotoKey();
  // The first record at or after the lookup key (after it when KeyExclusive), else the
  // last record.
  void GotoNearest();
  // The lookup key set from values (one per key field, in key order), then GotoKey or
  // GotoNearest.
  bool FindKey(const std::vector<TVariant>& keyValues);
  void FindNearest(const std::vector<TVariant>& keyValues);
  // Of the key being written (set-key state only): whether the key itself is excluded,
  // and how many key fields take part (0: all of the index's).
  bool KeyExclusive() const;
  void SetKeyExclusive(bool value);
  int32_t KeyFieldCount() const;
  void SetKeyFieldCount(int32_t value);
  // The selected index's key fields: their count (0 while the table is closed), field i,
  // writing field i from another field, and whether a field is a key column.
  int32_t GetIndexFieldCount();
  TField* GetIndexField(int32_t i);
  void SetIndexField(int32_t i, TField* value);

  // ---- ranges (korv_dataset_ranges.cpp) ----
  // A range shows only the records whose key lies between a start and an end key of the
  // selected index (a bound nothing was written to is open). The four setters put the
  // dataset into set-key state on a bound (Set... clear it first); ApplyRange shows the
  // range from its first record, CancelRange all records again. Selecting another index
  // cancels the range.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues);

  // ---- master/detail (korv_dataset_master.cpp) ----
  // MasterFields names the master's fields (separated by ";") whose values select this
  // dataset's records through the first key fields of the index set by IndexName.
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& value);
  // The master link is usable: active, with fields matching the selected index's first
  // key fields in number and type.
  bool IsMasterDetailActive();
  // "5.30 " on every locale; writing it has no effect.
  std::string CurrentVersion() const { return "5.30 "; }

  TkwProgressEvent OnProgress;
  TKorvBuildIndexesProgressEvent OnBuildIndexesProgress;

  // ---- the stored table ----
  bool Exists();
  bool IsTableEncrypted();
  void GetTableNames(TStringList& list);
  // The settings, field and index definitions make a new stored table (replacing one of
  // the same name); the dataset must be closed.
  void CreateTable();
  void DeleteTable();
  // Deletes every record, keeping the table's definitions.
  void EmptyTable();

  // ---- import and export (korv_dataset_import.cpp, korv_dataset_export.cpp) ----
  // Builds the table from the open dataset of dataSource (its fields, and indexDefs when
  // given) and copies every record; warnings and errors go to log, which is cleared first.
  // False when anything was left out or failed. The dataset must be closed.
  bool ImportTable(TDataSource* dataSource, TIndexDefs* indexDefs, std::string& log);
  // Fills the field definitions of dataSource's dataset (and indexDefs when given) from
  // this table, has createProc create the foreign table, and copies every record into it.
  // defaultTableType switches on the index naming rules of default-type foreign tables.
  bool ExportTable(TDataSource* dataSource, TIndexDefs* indexDefs,
                   const std::function<void()>& createProc, std::string& log,
                   bool defaultTableType);

  // ---- what the database layer and the table engine ask (TKorvEngineDataset,
  // TKorvTableDataset) ----
  bool IsActive() const override { return Active(); }
  // The database manager closes datasets it lets go; while the table is being released
  // that is already under way.
  void CloseDataset() override {
    if (!FReleasing) Close();
  }
  void DatabaseClosing() override;
  TKorvDatabase* Database() const override { return FDatabase; }
  void ForceReadOnly() override { FReadOnly = true; }
  bool Temporary() const override { return false; }
  std::string TablePassword() const override { return FPassword; }
  int32_t RecordsPerPage() const override { return FRecordsPerPage; }
  void BuildIndexesProgress(double percentDone, bool start, bool finish) override;

  // The table's engine object while the table is open (for tools that read the table's
  // definitions), else nullptr.
  TKorvDataManager* DataManager() const { return FDataManager; }

  // ---- overrides of the base's public operations ----
  void Post() override;
  void Cancel() override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  void SetRecNo(int value) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldDataInPlace(TField* field, const uint8_t*& value) override;
  void SetFieldData(TField* field, const void* buffer) override;
  // BCD columns keep the decimals their stored digits hold (korv_dataset_fields.cpp).
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;

protected:
  // ---- the session lock, once per public operation ----
  void BeginOperation() override;
  void EndOperation() override;

  // ---- hooks of the base ----
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  int GetRecordSize() override;
  void InternalInitRecord(uint8_t* buffer) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(uint8_t* buffer, uint8_t* data) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void ClearCalcFields(uint8_t* buffer) override;
  bool GetCanModify() override { return !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  uint8_t* GetActiveRecordBuffer() override;
  bool FindRecord(bool restart, bool goForward) override;
  void UpdateIndexDefs() override;
  bool GetIsIndexField(TField* field) override;

  // ---- master/detail, for TKorvTable ----
  TKorvMasterDataLink& MasterLink() { return FMasterLink; }

private:
  // ---- connection and opening (korv_dataset.cpp) ----
  TKorvSession& Session() const;
  void SetConnectionFlag(int flag, bool value);
  void OpenTable();
  void ReleaseTable();
  void ReadIndexDefs();
  void SelectStoredIndex();
  // Runs operation with connection flag held; the flag is dropped on every exit.
  void WithConnection(int flag, const std::function<void()>& operation);
  TFileStoreMode FileStoreMode() const;
  void RequireOpenTable(const char* operation) const;

  // ---- record buffers and field data (korv_dataset_fields.cpp) ----
  int32_t StoredFieldCount() const;
  uint8_t* FieldRecordBuffer();
  int32_t RecordSizeR() const;
  int32_t RecordIdOf(const uint8_t* buffer) const;
  void SetRecordIdOf(uint8_t* buffer, int32_t id) const;
  void SetColumnNull(uint8_t* buffer, int32_t column, bool isNull) const;
  void FreeBlobCache();
  void WriteBlobCache(int32_t physicalRecNo);
  void DeleteBlobValues();
  TMemoryStream* CachedBlob(TField* field, TBlobStreamMode mode);
  // An empty stream for column's cache entry: the one kept from an earlier record, else new.
  std::unique_ptr<TMemoryStream> EmptyBlobStream(int32_t column);
  // Empties column's cache entry (see FBlobSpare).
  void ReleaseCachedBlob(size_t column);

  // ---- the record list (korv_dataset_navigation.cpp) ----
  void BuildRecordList();
  void CheckTableChanged();
  // What a search does before it moves the cursor: leaves edit or set-key state as the base
  // does, runs the before-scroll event, forgets the cursor position, rebuilds a stale list.
  void PrepareCursorMove();
  // The list position of the record with id recordId, -1 when it is not in the list.
  int32_t FindRecordPosition(int32_t recordId);
  int32_t GetPositionByPhysRecNo(int32_t physRecNo);
  // Where record bytes would go in the list under the selected index.
  int32_t ListInsertPosition(const uint8_t* record);
  void RereadCurrentRecord();
  void FillBuffer(uint8_t* buffer, int32_t physRecNo);
  void KeepPostedRecord(const uint8_t* buffer, int32_t physRecNo);
  bool IsFetchedAtListPos(int32_t recordId) const;
  // The list position holds the record the last fetch took from there (FFetched.Id).
  bool IsFetchedStillAtListPos() const;

  // ---- restrictions of the record list (korv_dataset_filter.cpp) ----
  // The record list from the selected index's entries: the range's run of them, without
  // the records the master condition and the filter expression reject.
  void ApplyRestrictions(const std::vector<int32_t>& entries, std::vector<int32_t>& list);
  bool IsViewRestricted();
  // Whether record bytes pass the master condition, the range and the filter expression
  // (and, asked to, OnFilterRecord).
  bool IsRecordInView(const uint8_t* record, bool callOnFilterRecord);
  // Whether IsRecordInView looks at the record at all (otherwise it accepts every one).
  bool ViewTestsRecords(bool callOnFilterRecord);
  // How many of the index entries, from the first, are consecutive physical numbers.
  size_t ConsecutivePrefix(const std::vector<int32_t>& entries);

  // ---- index selection and searches (korv_dataset_search.cpp) ----
  void OpenIndex(const std::string& name, int32_t number);
  void SelectDefaultIndex();
  // The physical number of the first record in view whose keyFields equal keyValues, -1
  // when none (or a value is Null).
  int32_t PrepareAndLocate(const std::string& keyFields, const TVariant& keyValues,
                           TFilterOptions search, TSearchOperator op);
  int32_t FindMatchingRecord(const std::vector<TSearchOperation>& conditions, TFilterOptions search);
  size_t DrivingCondition(const std::vector<TSearchOperation>& conditions, TFilterOptions search);
  void SetTablePositionByPhysRecNo(int32_t physRecNo);

  // ---- FindFirst and its kin (korv_dataset_find.cpp) ----
  void ComputeFindMatches();
  int32_t NextFindMatch(bool restart, bool goForward);

  // ---- key buffers and ranges (korv_dataset_keys.cpp, korv_dataset_ranges.cpp) ----
  enum TKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiCount };
  // A key: record bytes holding the key fields' values, and how a search uses them.
  struct TKeyBuffer {
    std::vector<uint8_t> Record;  // a record buffer; empty until first used after open
    bool Modified = false;        // a key value was written since it was cleared
    bool Exclusive = false;       // the key itself is left out (nearest: after it)
    int32_t FieldCount = 0;       // key parts compared; 0 all of the index's
  };
  TKeyBuffer& InitKeyBuffer(TKeyIndex which);
  void ResetKeyBuffers();
  void EnterKeyState(TKeyIndex which, bool clear);
  // Leaves set-key state keeping (commit) or restoring the key written.
  void PostKeyBuffer(bool commit);
  // Writes values into the key fields of buffer which, as FindKey and SetRange do.
  void SetKeyFields(TKeyIndex which, const std::vector<TVariant>& values);
  const TKeyBuffer& CurrentKey() const;
  // record against key under the selected index's first key parts (as many as key uses).
  int CompareWithKey(const uint8_t* record, const TKeyBuffer& key);
  // The first position of list (in the selected index's order) whose record is not before
  // key (after: not at key either).
  int32_t KeyListPosition(const std::vector<int32_t>& list, const TKeyBuffer& key, bool after);
  // Whether OnFilterRecord accepts the record at a list position (the list holds only
  // records the rest of the view accepts); the first such position from 'from' on, list
  // size when none.
  bool IsAcceptedAt(int32_t position);
  int32_t FirstAcceptedFrom(int32_t from);
  bool IsRangeActive() const;
  bool IsInRange(const uint8_t* record);
  // The run [first, last) of entries (in the selected index's order) inside the range.
  void RangeRun(const std::vector<int32_t>& entries, size_t& first, size_t& last);

  // ---- master/detail (korv_dataset_master.cpp) ----
  // The master condition restricts the record list: the link is usable and the selected
  // index is the one IndexName names.
  bool MasterRestrictsList();
  void BuildMasterFilter();
  void MasterChanged();
  void MasterDisabled();
  void RefreshMaster();

  // ---- editing (korv_dataset_editing.cpp) ----
  void CheckUniqueKeys(uint8_t* buffer, bool renumber, bool primaryToo, const char* operation);
  void KeepListAfterOwnBlobChange();
  void InsertIntoRecordList(const uint8_t* buffer);
  void UpdateInRecordList(const uint8_t* buffer);
  std::vector<uint8_t> StoredRecordCopy(int32_t physRecNo);
  void DeleteFromRecordList();
  [[noreturn]] void RaiseKeyViolation(const char* operation, const std::string& indexName);

  // ---- table creation (korv_dataset_tables.cpp) ----
  void InternalCreateTable();
  void InternalDeleteTable();

  // ---- import and export (korv_dataset_import.cpp, korv_dataset_export.cpp) ----
  void ReportProgress(double percentDone);
  void StartProgress(TkwProgressProcess process, int recordCount);
  bool ImportRecords(TDataSet& foreign, const std::vector<std::string>& engineNames,
                     std::string& log);
  std::vector<std::pair<TField*, TField*>> ImportFieldPairs(
      TDataSet& foreign, const std::vector<std::string>& engineNames);
  void CopyForeignValue(TField& source, TField& target);
  void ImportBlobValue(TBlobField& target, TStream& value);
  bool ExportRecords(TDataSet& foreign, std::string& log);

  std::string FTableName;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FPassword;               // the table password (wiped when replaced)
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FAutoIndexes = false;
  bool FStoreDefs = false;
  bool FEncrypted = false;
  bool FCacheDisabled = false;
  bool FBDELikeFilter = false;
  bool FAllowRecordIdWrite = false;
  TCompressionLevel FBLOBCompression = clNone;
  int32_t FBLOBBlockSize = 512;
  int32_t FRecordsPerPage = 1000;
  std::string FIndexName;
  std::string FIndexFieldNames;
  std::string FFilter;
  TFilterOptions FFilterOptions = 0;
  TSearchParser FFilterParser;                    // the parsed Filter text
  uint8_t* FLookupBuffer = nullptr;               // while Lookup reads its found record
  TSearchParser FFindParser;                      // the Filter text as a search expression
  std::vector<int32_t> FFindMatches;              // its matches' physical numbers, list order
  int32_t FFindPos = -1;                          // the current match
  bool FFindMatchesStale = true;                  // the list changed since they were found
  TKeyBuffer FKeyBuffers[kiCount];                // lookup key, range bounds, saved key
  TKeyIndex FKeyIndex = kiLookup;                 // the key written in set-key state
  TKorvMasterDataLink FMasterLink{*this};         // follows the master source
  TSearchParser FMasterParser;                    // the master condition of the last build

  TKorvDatabase* FDatabase = nullptr;             // while connected
  uint16_t FConnectionFlags = 0;                  // bit per reason to be connected
  TKorvDatabaseManager* FDatabaseManager = nullptr;
  TKorvDataManager* FDataManager = nullptr;       // while the table is open
  bool FCursorOpen = false;
  bool FReleasing = false;                        // ReleaseTable is running
  TKorvSession* FLockedSession = nullptr;         // locked by the outermost operation

  int32_t FRecordBufferSize = 0;                  // R + 8 + calculated fields
  int32_t FChangeStamp = 0;                       // engine change counter the list matches
  int32_t FListLock = 0;
  std::vector<int32_t> FRecordList;               // physical record numbers in index order
  int32_t FListPos = -1;                          // -1 before the first, size after the last
  bool FRereading = false;
  // The record GetRecord last put into a buffer, while the table has not changed since:
  // its id, list position and physical number spare the next fetch a look at the table.
  struct TFetched {
    int32_t Id = 0, ListPos = -1, PhysRecNo = -1, ChangeStamp = 0;
  } FFetched;
  // The bytes this dataset's last Post stored, while the table has not changed since: the
  // fetch that follows every Post takes them from here instead of the engine's page cache.
  struct TPosted {
    int32_t PhysRecNo = -1, ChangeStamp = 0;
    std::vector<uint8_t> Record;  // R bytes
  } FPosted;
  // ConsecutivePrefix's last answer, for the index array and table change it was counted in.
  struct TConsecutivePrefix {
    const int32_t* Entries = nullptr;
    size_t Count = 0;
    int32_t ChangeStamp = 0;
    size_t Length = 0;
  } FConsecutivePrefix;
  int32_t FIndexNo = 0;                           // the selected index
  bool FInserting = false;
  std::vector<std::unique_ptr<TMemoryStream>> FBlobCache;  // per stored column, current record
  std::vector<TColumnPlan> FColumnPlans;          // per stored column, made when the table opens
  // Per stored column: a stream of an earlier record's value, emptied and kept for the next
  // value (its room is small), so that a record's BLOB does not cost a new stream.
  std::vector<std::unique_ptr<TMemoryStream>> FBlobSpare;

  TkwProgressProcess FProgressProcess = kwppImport;  // reported with each import/export step
  double FPercentDone = 0;                        // the percentage reported next
  double FPercentTotal = 1e-6;                    // records to copy (1e-6 for none)
};

// Whether the stream starts like a bitmap wrapped in a graphic header: 01 00 00 01, four
// bytes, then "BM". The stream is left at its start.
bool IsStreamGraphic(TStream& stream);

// The table component applications use: TKorvDataset with its master source.
class TKorvTable : public TKorvDataset {
public:
  using TKorvDataset::TKorvDataset;
  // Refuses a source of this dataset or of one of its details.
  void SetMasterSource(TDataSource* value);

protected:
  TDataSource* GetMasterSource() override { return MasterLink().DataSource(); }
  // A new detail record starts with the master's key values.
  void DoOnNewRecord() override;
};

}  // namespace ferrox
