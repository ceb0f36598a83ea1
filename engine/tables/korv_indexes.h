// TKorvIndexes: the indexes of one open table, owned by its TKorvDataManager: the index
// definitions in index-number order with their arrays of record numbers, adding indexes,
// building them, keeping them up to date as records change, and the ".idx" file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/index_record_source.h"
#include "platform/data/index_defs.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// One key part as AddIndex resolves it from the column lists.
struct TIndexKeyPart {
  std::string FieldName;         // a column's name or the record id's name (UTF-8)
  bool Descending = false;
  bool CaseInsensitive = false;  // kept only for string parts
};

// The table (record source) and the index file must outlive the object; the caller holds
// the table's lock around every call. An index that is not built has no valid array; it
// is built on its next use (Entries, BuildIndex, BuildAll, saving).
class TKorvIndexes {
public:
  explicit TKorvIndexes(TIndexRecordSource& table);
  TKorvIndexes(const TKorvIndexes&) = delete;
  TKorvIndexes& operator=(const TKorvIndexes&) = delete;

  // The table's ".idx" file, open; nullptr until set. Loading and saving use it.
  void SetIndexFile(TAbstractFile* file) { FFile = file; }

  int32_t Count() const { return static_cast<int32_t>(FIndexes.size()); }
  const TIndexHeader& Header(int32_t indexNo) const;
  // The index number of the index named name (ignoring case), -1 when there is none.
  int32_t IndexOf(const std::string& name) const;
  bool IsBuilt(int32_t indexNo) const;
  // The index's record numbers in index order, built first when needed.
  const std::vector<int32_t>& Entries(int32_t indexNo);

  // Adding indexes. AddIndex takes column lists separated by ";": a column that does not
  // exist raises KTblException 1067; the index file is saved unless dontSave.
  void AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                const std::string& caseInsFields, const std::string& descFields,
                TIndexOptions options);
  // A temporary index ("$_IDX_" and digits), never saved; answers its name.
  std::string AddTemporaryIndex(const std::string& fields, const std::string& descFields,
                                const std::string& caseInsFields);
  void InternalAddIndex(const std::string& name, const std::vector<TIndexKeyPart>& parts,
                        bool descending, bool caseInsensitive, TIndexOptions options);
  // "@" + the record id's name, and with perColumn "@@" + name and "@" + name for every
  // indexable column, in field order; built at once.
  void CreateAutomaticIndexes(bool perColumn);

  // Building.
  void BuildIndex(int32_t indexNo);
  void MarkNotBuilt(int32_t indexNo);
  // Marks every index not built and builds each, reporting progress to the table.
  void RebuildAll();
  void BuildAll();

  // Searches: where the key of record bytes key belongs in the index (an entry with the
  // same key, else the first entry after it); and the position of record recordNo, -1
  // when it is not in the array.
  int32_t FindKeyPosition(int32_t indexNo, const uint8_t* key, bool partialKey = false,
                          bool caseInsensitive = false);
  int32_t FindPosition(int32_t indexNo, int32_t recordNo);

  // Maintenance, called by the table for each record operation. With allIndexes every
  // built index is kept up to date, otherwise only currentIndex, and the others are
  // marked not built. Each answers the record's position in currentIndex (-1 when
  // currentIndex is -1).
  // After record recordNo was added (the table's record count includes it).
  int32_t RecordAppended(int32_t recordNo, int32_t currentIndex, bool allIndexes);
  // Before record recordNo's bytes are replaced by newRecord (the table still has the old).
  int32_t RecordChanging(int32_t recordNo, const uint8_t* newRecord, int32_t currentIndex,
                         bool allIndexes);
  // Before record recordNo is deleted and the last record takes its number (the record
  // count still includes both). Answers the position of the record that takes the
  // number, -1 when the deleted record was the last.
  int32_t RecordDeleting(int32_t recordNo, int32_t currentIndex, bool allIndexes);

  // The index file. Load reads it on open; a damaged or missing one is rebuilt from the
  // automatic indexes and saved unless readOnly. Save writes it (building what is not
  // built); SaveIfChanged only when the table changed since the file was written.
  void LoadIndexes(bool readOnly);
  void SaveIndexesToDisk();
  void SaveIfChanged();
  // The change counter the index file holds.
  int32_t StoredChangeCounter() const { return FStoredChangeCounter; }

  // Drops every definition and array (the table closes).
  void Clear();

  // Changes, to a value no other list of this process has had, whenever an index is
  // added or dropped, so that what a table keeps of its key columns can tell it is out
  // of date.
  uint64_t DefinitionStamp() const { return FDefinitionStamp; }

private:
  struct TIndex {
    TIndexHeader Header;
    std::vector<int32_t> Entries;  // valid only when Built
    bool Built = false;
    // A copy of the record of Entries.back(), so that an append after it needs no read of
    // the table; empty when not known. Dropped whenever the array or a record changes
    // other than by an append, and kept with the table version it was read under.
    std::vector<uint8_t> LastRecord;
    double LastRecordVersion = 0;
  };

  TIndex& At(int32_t indexNo);
  const TIndex& At(int32_t indexNo) const;
  void CheckNewIndexName(const std::string& name) const;
  TIndexHeader MakeHeader(const std::string& name, const std::vector<TIndexKeyPart>& parts,
                          bool descending, bool caseInsensitive, TIndexOptions options) const;
  void AppendIndex(TIndexHeader header, bool build);
  void AddAutomaticIndexes(bool perColumn, bool build);
  void AddAutomaticIndex(const std::string& name, const std::string& fieldName,
                         TIndexOptions options, bool build);
  void SortIndex(TIndex& index);
  std::vector<uint8_t> CopyRecord(int32_t recordNo);
  int32_t FindKeyIn(const TIndex& index, const uint8_t* key, bool partialKey,
                    bool caseInsensitive);
  int32_t AppendPosition(TIndex& index, const uint8_t* key);
  const uint8_t* LastEntryRecord(TIndex& index);
  int32_t FindRecordIn(const TIndex& index, const uint8_t* key, int32_t recordNo);
  bool Maintains(int32_t indexNo, int32_t currentIndex, bool allIndexes) const;
  int32_t MoveChangedEntry(TIndex& index, int32_t recordNo, const uint8_t* oldRecord,
                           const uint8_t* newRecord);
  void DeleteEntry(TIndex& index, int32_t recordNo, const uint8_t* deleted,
                   const uint8_t* last, int32_t lastNo, int32_t& takerPosition);
  void RebuildFromAutomatic(int32_t autoNameCount, bool readOnly);
  std::vector<uint8_t> ReadWholeFile();
  TAbstractFile& RequireFile();
  void DefinitionsChanged();

  TIndexRecordSource& FTable;
  TAbstractFile* FFile = nullptr;    // the ".idx" file, not owned
  std::vector<TIndex> FIndexes;      // in index-number order
  int32_t FStoredChangeCounter = 0;  // the change counter the index file holds
  std::vector<uint8_t> FAppended;    // the appended record's copy, kept for its room
  uint64_t FDefinitionStamp = 0;     // see DefinitionStamp
};

}  // namespace ferrox
