// TKorvDataset's life: construction, properties, the connection to the database through
// the session, opening the table's engine object, the field and index definitions, and
// releasing everything on close.
#include "engine/dataset/korv_dataset.h"

#include <cstdio>

#include "engine/database/korv_database.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/korv_engine.h"
#include "engine/database/korv_session.h"
#include "engine/database/korv_session_list.h"
#include "engine/database/kw_get_data_manager.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "engine/tables/table_definition.h"
#include "platform/ui/index_build_progress.h"
#include "platform/ui/user_interface.h"

namespace ferrox {
namespace {

bool SameName(const std::string& a, const std::string& b) { return Utf8SameText(a, b); }

// Gives the ";"-separated form that index definitions carry: names A and B become "A;B", and an
// empty list gives "".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ";";
    text += name;
  }
  return text;
}

}  // namespace

TKorvDataset::TKorvDataset(TComponent* owner) : TDataSet(owner) {
  // The callbacks capture this; the link is a member of the dataset, so it cannot outlive what
  // they point at.
  FMasterLink.OnMasterChange = [this](TKorvMasterDataLink&) { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this](TKorvMasterDataLink&) { MasterDisabled(); };
}

// Close has to run here and not be left to the base destructor, because by then calls to
// InternalClose and CloseCursor would no longer reach this class's overrides.
TKorvDataset::~TKorvDataset() {
  Destroying();
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; the failure goes where the base sends quiet ones.
    try {
      InternalHandleException();
    } catch (...) {
    }
  }
  // Goes through SetPassword so that the characters are wiped before the string gives its memory
  // back.
  SetPassword("");
}

// ---- the session lock ------------------------------------------------------------------

TKorvSession& TKorvDataset::Session() const {
  // An empty session name, or one the session list does not know, falls back to the default
  // session without an error.
  TKorvSession* session = FSessionName.empty() ? nullptr : kwSessions().FindSession(FSessionName);
  return session != nullptr ? *session : kwDefaultSession();
}

// The base calls these for the outermost operation only: the operations it runs inside
// (Post runs UpdateRecord, InternalPost, ...) hold the lock already.
void TKorvDataset::BeginOperation() {
  TKorvSession& session = Session();
  session.Lock();
  // The locked session is remembered because Session() looks it up by name each time; EndOperation
  // must unlock the very object that was locked, whatever the name leads to by then.
  FLockedSession = &session;
}

void TKorvDataset::EndOperation() {
  TKorvSession* session = FLockedSession;
  if (session == nullptr) return;
  FLockedSession = nullptr;
  session->Unlock();
}

// ---- properties --------------------------------------------------------------------------

void TKorvDataset::SetTableName(const std::string& value) {
  // Assigning the present name again is accepted even while the table is open; only a real change
  // requires a closed dataset.
  if (value == FTableName) return;
  CheckInactive();
  FTableName = value;
}

void TKorvDataset::SetSessionName(const std::string& value) {
  CheckInactive();
  FSessionName = value;
}

void TKorvDataset::SetDatabaseName(const std::string& value) {
  Close();
  // A database is named either by name or by file, so a non-empty value here clears the other one.
  // An empty value leaves the other as it is.
  if (!value.empty()) FDatabaseFileName.clear();
  FDatabaseName = value;
}

void TKorvDataset::SetDatabaseFileName(const std::string& value) {
  Close();
  if (!value.empty()) FDatabaseName.clear();
  FDatabaseFileName = value;
}

void TKorvDataset::SetPassword(const std::string& value) {
  // Must come before the assignment, which may free the old buffer with the password still in it.
  SecureZero(FPassword.data(), FPassword.size());
  FPassword = value;
}

void TKorvDataset::SetReadOnly(bool value) {
  Close();
  FReadOnly = value;
}

void TKorvDataset::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

bool TKorvDataset::Encrypted() const {
  if (FDataManager != nullptr) return FDataManager->TableHeader().Encrypted;
  return FEncrypted;
}

TCompressionLevel TKorvDataset::BLOBCompression() const {
  if (FDataManager != nullptr)
    return TCompressionLevel(FDataManager->TableHeader().CompressionLevel);
  return FBLOBCompression;
}

void TKorvDataset::SetBLOBCompression(TCompressionLevel value) {
  if (FDataManager == nullptr) FBLOBCompression = value;
}

int32_t TKorvDataset::BLOBBlockSize() const {
  // An open table without a BLOB store has no block size of its own, so the setting is returned
  // for it as for a closed table.
  if (FDataManager != nullptr && FDataManager->Blobs() != nullptr)
    return FDataManager->Blobs()->Index().BlockSize();
  return FBLOBBlockSize;
}

void TKorvDataset::SetBLOBBlockSize(int32_t value) {
  if (FDataManager == nullptr) FBLOBBlockSize = value;
}

bool TKorvDataset::AutoIndexes() {
  if (!Active()) return FAutoIndexes;
  IndexDefs().Update();
  // Counts the indexes whose name starts with "@". The record id's own index is among them, so a
  // count of 1 answers false and 2 or more answers true.
  int automatic = 0;
  for (const TIndexDef& index : IndexDefs())
    if (index.Name.rfind('@', 0) == 0) ++automatic;
  return automatic > 1;
}

void TKorvDataset::SetInMemory(bool value) {
  TOperationScope operation(*this);
  if (value == FInMemory) return;
  if (!Active()) {
    FInMemory = value;
    return;
  }
  // Leaving memory mode saves the table first, closes it and then deletes the in-memory copy.
  // FInMemory changes only after that, because FileStoreMode() answers fsmMemory from it and the
  // deletion is meant for the old store. Going the other way saves and deletes nothing; the table
  // is just closed and reopened in the new mode.
  const bool saveFirst = FInMemory && !value;
  if (saveFirst) FDataManager->SaveInMemoryTable();
  Close();
  if (saveFirst) InternalDeleteTable();
  FInMemory = value;
  Open();
}

void TKorvDataset::BuildIndexesProgress(double percentDone, bool start, bool finish) {
  if (OnBuildIndexesProgress) {
    OnBuildIndexesProgress(*this, percentDone, start, finish);
    return;
  }
  IndexBuildProgress().Report(FTableName, percentDone, start, finish);
}

// ---- the connection ----------------------------------------------------------------------

void TKorvDataset::SetConnectionFlag(int flag, bool value) {
  // Each flag is one reason to be connected, and the database is held while at least one bit is
  // set. From 0, flag 3 gives 8 and connects; flag 0 then gives 9 with no new connection; dropping
  // flag 3 leaves 1, still connected; dropping flag 0 gives 0 and disconnects. Setting a set bit
  // or clearing a clear one does nothing.
  const uint16_t bit = uint16_t(1u << flag);
  TOperationScope operation(*this);
  if (value && (FConnectionFlags & bit) == 0) {
    if (FConnectionFlags == 0) {
      FDatabaseManager = nullptr;
      TKorvDatabase* database = Session().OpenDatabase(FDatabaseName, FDatabaseFileName, Owner());
      FDatabase = database;
      FDatabase->AddDataset(this);
      FDatabaseManager = FDatabase->Manager();
    }
    // The bit is set only once the database is open and knows the dataset, so when OpenDatabase
    // raises, the flags stay 0 and the next call tries again from the start.
    FConnectionFlags |= bit;
  } else if (!value && (FConnectionFlags & bit) != 0) {
    FConnectionFlags &= uint16_t(~bit);
    if (FConnectionFlags == 0 && FDatabase != nullptr) {
      // Both fields are cleared before the database is told, so a DatabaseClosing that arrives
      // during these calls finds no database to leave a second time.
      TKorvDatabase* database = FDatabase;
      FDatabase = nullptr;
      FDatabaseManager = nullptr;
      database->RemoveDataset(this);
      Session().CloseDatabase(database);
    }
  }
}

void TKorvDataset::WithConnection(int flag, const std::function<void()>& operation) {
  TOperationScope scope(*this);
  // Calls can nest: when the flag was held already, it belongs to the outer call and stays set
  // here, on success and on failure alike.
  const bool had = (FConnectionFlags & (1u << flag)) != 0;
  SetConnectionFlag(flag, true);
  try {
    operation();
  } catch (...) {
    if (!had) SetConnectionFlag(flag, false);
    throw;
  }
  if (!had) SetConnectionFlag(flag, false);
}

void TKorvDataset::DatabaseClosing() {
  TOperationScope operation(*this);
  if (Active()) {
    Close();
  } else if (FDatabase != nullptr) {
    FDatabase->RemoveDataset(this);
  }
}

TFileStoreMode TKorvDataset::FileStoreMode() const { return FInMemory ? fsmMemory : fsmDefault; }

void TKorvDataset::RequireOpenTable(const char* operation) const {
  if (FDataManager == nullptr)
    throw Exception(std::string("Error in TKorvDataSet.") + operation + " - no table was opened.");
}

// ---- opening and closing -----------------------------------------------------------------

void TKorvDataset::OpenCursor(bool infoQuery) {
  TOperationScope operation(*this);
  // Taken before the base opens the cursor, so that OpenTable finds a database manager and does
  // not count the connection as its own. CloseCursor drops this flag.
  SetConnectionFlag(0, true);
  TDataSet::OpenCursor(infoQuery);
}

void TKorvDataset::CloseCursor() {
  TOperationScope operation(*this);
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    // The connection is given up even when closing fails; otherwise the dataset would keep the
    // database open with no cursor to show for it.
    SetConnectionFlag(0, false);
    throw;
  }
  SetConnectionFlag(0, false);
}

void TKorvDataset::InternalOpen() {
  TOperationScope operation(*this);
  // Raised while the fields and the index are set up and lowered on both ways out, so that the
  // count is back at its former value before BuildRecordList runs.
  ++FListLock;
  try {
    OpenTable();
    FChangeStamp = FDataManager->ChangeCounter();
    FCursorOpen = true;
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Worked out after the fields are created and bound, because the calculated fields add to the
    // size. A record of 100 bytes with 20 bytes of calculated fields gives 100 + 8 + 20 = 128.
    FRecordBufferSize = RecordSizeR() + 8 + CalcFieldsSize();
    SelectStoredIndex();
  } catch (...) {
    --FListLock;
    throw;
  }
  --FListLock;
  BuildRecordList();
}

void TKorvDataset::SelectStoredIndex() {
  // Index 0 is used unless a name is set. FIndexName wins over FIndexFieldNames, and a value that
  // matches no index raises instead of falling back to index 0.
  FIndexNo = 0;
  if (!FIndexName.empty()) {
    const int32_t indexNo = FDataManager->Indexes()->IndexOf(FIndexName);
    if (indexNo < 0)
      throw Exception("TKorvDataSet.InternalOpen - Invalid index name '" + FIndexName + "'");
    FIndexNo = indexNo;
  } else if (!FIndexFieldNames.empty()) {
    for (int i = 0; i < IndexDefs().Count(); ++i) {
      // The whole joined list is compared, so "A;B" matches neither an index on A alone nor one on
      // "B;A". The first index that matches is taken.
      if (SameName(IndexDefs()[i].Fields, FIndexFieldNames)) {
        FIndexNo = FDataManager->Indexes()->IndexOf(IndexDefs()[i].Name);
        return;
      }
    }
    throw Exception("TKorvDataSet.InternalOpen - Invalid index field names '" + FIndexFieldNames +
                    "'");
  }
}

void TKorvDataset::OpenTable() {
  TOperationScope operation(*this);
  // Remembers whether this call made the connection, since a failure may undo only that. Callers
  // that already hold a flag keep their connection.
  const bool connectedHere = FDatabaseManager == nullptr;
  if (connectedHere) SetConnectionFlag(0, true);
  bool registered = false;
  try {
    FDatabaseManager->ConnectDataset(this);
    registered = true;
    FDataManager = kwGetDataManager(FTableName, FDatabaseManager);
    // The narrowing to a signed byte makes a code that arrives as 255 read as -1, which the tests
    // below expect.
    const int8_t result = int8_t(FDataManager->ConnectDataset(this));
    const std::string quoted = "\"" + FTableName + "\"";
    if (result == -1) throw Exception("TKorvDataset.OpenTable - table " + quoted + " does not exist.");
    if (result == -3) throw Exception("TKorvDataset.OpenTable - invalid password.");
    if (result == -4)
      throw Exception("TKorvDataset.OpenTable - table " + quoted +
                      " does not exist or some files of table are missed or locked.");
    if (result != 0) throw Exception("TKorvDataset.OpenTable - error.");
  } catch (...) {
    // Whatever refused the table (a result code, or the engine raising for a second
    // dataset's password), nothing of the attempt may stay behind: an engine object no
    // dataset holds is freed so that it never outlives its store, and the database
    // manager forgets the dataset so that it never names a destroyed one.
    if (FDataManager != nullptr && FDataManager->DatasetCount() == 0) delete FDataManager;
    FDataManager = nullptr;
    FCursorOpen = false;
    if (registered && FDatabaseManager != nullptr) {
      // While this is set, CloseDataset does nothing, so a database manager that closes the
      // datasets it lets go does not start a Close in the middle of this cleanup.
      FReleasing = true;
      try {
        FDatabaseManager->DisconnectDataset(this);
      } catch (...) {
        // The refusal is what the caller hears about.
      }
      FReleasing = false;
    }
    // Comes last because dropping the final flag clears FDatabaseManager, which the disconnect
    // above still needs.
    if (connectedHere) SetConnectionFlag(0, false);
    throw;
  }
  FCursorOpen = true;
  SetBookmarkSize(8);
  FRecordList.clear();
  ReadIndexDefs();
  FListPos = -1;
  FInserting = false;
  FBlobCache.clear();
  FBlobSpare.clear();
  // One entry per stored column, so that a column number indexes both lists directly; a table
  // without BLOB columns keeps them empty.
  if (FDataManager->Layout().HasBlobs) {
    FBlobCache.resize(size_t(StoredFieldCount()));
    FBlobSpare.resize(size_t(StoredFieldCount()));
  }
  // The plans hold offsets of this table's layout and must be made anew on each open. Column 10,
  // for example, has its null bit in byte 10 / 8 = 1 of the bitmap, with mask 1 << 2 = 4.
  FColumnPlans = MakeColumnPlans(FDataManager->FieldHeaders(), FDataManager->Layout());
}

void TKorvDataset::ReleaseTable() {
  TOperationScope operation(*this);
  FreeBlobCache();
  FBlobCache.clear();
  FBlobSpare.clear();
  // The engine object moves to a local and the field is cleared before the disconnects, so code
  // called back from them sees a closed table, and a raised error leaves no stale pointer behind.
  TKorvDataManager* dataManager = FDataManager;
  FDataManager = nullptr;
  FCursorOpen = false;
  FRecordList.clear();
  // These caches are matched by change stamp, and FConsecutivePrefix also holds a pointer into an
  // index array. Kept past the close, they could seem to fit the next table opened.
  FFetched = {};
  FPosted = {};
  FConsecutivePrefix = {};
  FReleasing = true;
  try {
    if (dataManager != nullptr) dataManager->DisconnectDataset(this);
    if (FDatabaseManager != nullptr) FDatabaseManager->DisconnectDataset(this);
  } catch (...) {
    FReleasing = false;
    throw;
  }
  FReleasing = false;
}

void TKorvDataset::InternalClose() {
  TOperationScope operation(*this);
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // Keys, ranges and the master condition are in the terms of the table that was open.
  ResetKeyBuffers();
  FMasterParser = TSearchParser{};
  // An open that failed after OpenTable succeeded still holds the table, and this releases it.
  // When OpenTable itself failed it has cleaned up already, and both tests are false.
  if (FCursorOpen || FDataManager != nullptr) ReleaseTable();
}

void TKorvDataset::InternalHandleException() {
  // Rethrows the exception being handled to learn its type, so this may be called only from within
  // a catch block; with no current exception, throw ends the program.
  try {
    throw;
  } catch (const std::exception& error) {
    UserInterface().MessageBox(error.what(), "Error", TMessageIcon::Error, mbOK);
  } catch (...) {
  }
}

void TKorvDataset::ReadIndexDefs() {
  TKorvIndexes* indexes = FDataManager->Indexes();
  IndexDefs().Clear();
  for (int32_t i = 0; i < indexes->Count(); ++i) {
    const TIndexHeader& header = indexes->Header(i);
    std::vector<std::string> fields, descending, caseInsensitive;
    for (int32_t part = 0; part < header.KeyCount(); ++part) {
      const int32_t column = header.KeyFields[size_t(part)];
      // A negative column number stands for the record id, which has no field header. It is listed
      // by its name and skips the per-part flags. With key fields 2 and -1, column 2 called Name
      // and descending, and the record id called ID, Fields is "Name;ID" and DescFields is "Name".
      if (column < 0) {
        fields.push_back(FDataManager->RecordIdName());
        continue;
      }
      const std::string& name = FDataManager->FieldName(column);
      fields.push_back(name);
      if (!header.PartAscendingBit(part)) descending.push_back(name);
      if (header.PartCaseInsensitiveBit(part)) caseInsensitive.push_back(name);
    }
    // Only the primary and unique bits are taken over from the header; descending and
    // case-insensitive come from its separate whole-index flags.
    TIndexOptions options = 0;
    if (header.Options & ixPrimary) options |= ixPrimary;
    if (header.Options & ixUnique) options |= ixUnique;
    if (header.Descending) options |= ixDescending;
    if (header.CaseInsensitive) options |= ixCaseInsensitive;
    TIndexDef& def = IndexDefs().Add(header.Name, JoinNames(fields), options);
    def.DescFields = JoinNames(descending);
    def.CaseInsFields = JoinNames(caseInsensitive);
  }
}

void TKorvDataset::UpdateIndexDefs() {
  TOperationScope operation(*this);
  if (FDataManager != nullptr) {
    ReadIndexDefs();
    return;
  }
  // A closed table is opened just for the reading. ReleaseTable must run inside the connection
  // scope, since it still needs FDatabaseManager, and it runs on failure too.
  WithConnection(3, [&] {
    OpenTable();
    try {
      ReadIndexDefs();
    } catch (...) {
      ReleaseTable();
      throw;
    }
    ReleaseTable();
  });
}

void TKorvDataset::InternalInitFieldDefs() {
  TOperationScope operation(*this);
  if (FDataManager == nullptr) {
    WithConnection(3, [&] {
      OpenTable();
      try {
        // Recurses only once: OpenTable has set FDataManager, so the inner call goes straight to
        // filling the definitions.
        InternalInitFieldDefs();
      } catch (...) {
        ReleaseTable();
        throw;
      }
      ReleaseTable();
    });
    return;
  }
  FieldDefs().Clear();
  const TFieldHeaderList& headers = FDataManager->FieldHeaders();
  for (int32_t column = 0; column < int32_t(headers.size()); ++column) {
    const TFieldHeader& header = headers[size_t(column)];
    // Text sizes leave out the terminator: a stored size of 21 gives 20 for ANSI text, and 42
    // gives 40 for wide text, counted in bytes. Types without a variable length keep 0.
    int size = 0;
    if (header.Type == ftString) size = header.Size - 1;
    else if (header.Type == ftWideString) size = header.Size - 2;
    else if (header.Type == ftBytes) size = header.Size;
    FieldDefs().Add(FDataManager->FieldName(column), header.Type, size, header.Required);
  }
  // The visible record id goes after all stored columns, so definition i still describes stored
  // column i.
  if (FDataManager->TableHeader().RecordIdVisibility == kRecordIdVisible)
    FieldDefs().Add(FDataManager->RecordIdName(), ftAutoInc, 0, false);
}

// ---- the stored table, asked about while closed ------------------------------------------

bool TKorvDataset::IsTableEncrypted() {
  TOperationScope operation(*this);
  if (FDataManager != nullptr) return FDataManager->IsEncrypted();
  // Answers true when the table cannot be read, so a caller treats an unreadable table as
  // encrypted. A failure to connect is not caught here and reaches the caller.
  bool encrypted = true;
  WithConnection(3, [&] {
    TKorvDataManager* manager = kwGetDataManager(FTableName, FDatabaseManager);
    try {
      encrypted = manager->IsEncrypted();
    } catch (const Exception&) {
      encrypted = true;
    }
    // The engine object was fetched without connecting this dataset to it, so it is freed here
    // unless another dataset is using it.
    if (manager->DatasetCount() == 0) delete manager;
  });
  return encrypted;
}

void TKorvDataset::GetTableNames(TStringList& list) {
  TOperationScope operation(*this);
  WithConnection(3, [&] { FDatabaseManager->GetTableNames(list); });
}

bool TKorvDataset::Exists() {
  TOperationScope operation(*this);
  if (Active()) return true;
  bool exists = false;
  try {
    WithConnection(3, [&] {
      // The memory store is searched only for an in-memory table with no database file name; in
      // every other case the default store is asked.
      exists = FDatabaseManager->FileExists(FTableName + ".dat",
                                            FInMemory && FDatabaseFileName.empty() ? fsmMemory
                                                                                  : fsmDefault);
    });
  } catch (const Exception&) {
    return false;  // no database could be connected
  }
  return exists;
}

}  // namespace ferrox
