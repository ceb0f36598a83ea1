// The table engine object's life, its lock, the datasets connected to it and the look-up
// of columns by name. The table files are in korv_data_manager_files.cpp, the record
// operations and the flush in korv_data_manager_records.cpp.

#include "engine/tables/korv_data_manager.h"

#include <algorithm>

#include "engine/tables/korv_data_manager_list.h"
#include "engine/tables/korv_table_dataset.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

namespace {

// Applied both to the password the first dataset stores and to each later one compared with it, so
// an overlong password still matches itself.
constexpr size_t kMaxPasswordLength = 255;

// The writes go through a volatile pointer because the compiler could otherwise drop them as
// stores to memory nobody reads again. They must precede clear, which only resets the length.
void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

}  // namespace

TKorvDataManager::TKorvDataManager(std::string tableName, TTableFileStore* store,
                                   TKorvDataManagerList* registry)
    : FTableName(std::move(tableName)), FStore(store), FRegistry(registry) {
  ResetTableHeader();
  if (FRegistry != nullptr) FRegistry->Add(this);
}

// The guard lives inside the try block, so the lock is released before the members, FLock among
// them, are destroyed.
TKorvDataManager::~TKorvDataManager() {
  try {
    TGuard guard(*this);
    if (FOpen) CloseTable();
  } catch (const std::exception&) {
    // CloseTable reports its own flush errors; what is left is closing files that are
    // being released anyway.
  }
  Wipe(FPassword);
  if (FRegistry != nullptr) FRegistry->Remove(this);
}

// FLockDepth changes only while FLock is held: raised after Enter here and lowered before Leave in
// Unlock.
void TKorvDataManager::Lock() {
  FLock.Enter();
  ++FLockDepth;
}

void TKorvDataManager::Unlock() {
  --FLockDepth;
  FLock.Leave();
}

// ---- datasets ----

TFileStoreMode TKorvDataManager::DetectFileStoreMode() const {
  if (FDatasets.empty())
    throw Exception("TKorvDataManager.DetectFileStoreMode - there is no datasets, "
                    "datasetList.count = 0");
  bool temporarySeen = false;
  int32_t inMemory = 0;
  for (const TKorvTableDataset* dataset : FDatasets) {
    if (temporarySeen && !dataset->Temporary())
      throw Exception("TKorvDataManager.DetectFileStoreMode - more then one dataset was "
                      "opened in temporary mode!");
    temporarySeen = temporarySeen || dataset->Temporary();
    if (dataset->InMemory()) ++inMemory;
  }
  if (temporarySeen) return fsmTemporary;
  // All or none must be in memory: with three datasets, a count of 1 or 2 throws, while 0 gives
  // fsmDefault and 3 gives fsmMemory.
  if (inMemory > 0 && inMemory < int32_t(FDatasets.size()))
    throw Exception("TKorvDataManager.DetectFileStoreMode - Cannot open table in both "
                    "InMemory and not InMemory modes.");
  return inMemory > 0 ? fsmMemory : fsmDefault;
}

uint8_t TKorvDataManager::ConnectDataset(TKorvTableDataset* dataset) {
  TGuard guard(*this);
  if (!FDatasets.empty()) {
    if (dataset->InMemory() != (FStoreMode == fsmMemory))
      throw Exception("TKorvDataManager.ConnectDataset - Cannot open dataset in both InMemory "
                      "and other modes.");
    if (dataset->Temporary() && FStoreMode != fsmTemporary)
      throw Exception("TKorvDataManager.ConnectDataset - Cannot open dataset in both Temporary "
                      "and other modes.");
  }
  // The dataset joins the list before the table opens because ConnectFirstDataset calls
  // DetectFileStoreMode, which throws on an empty list. Every failure below therefore has to take
  // it out again.
  FDatasets.push_back(dataset);
  if (FDatasets.size() > 1) {
    try {
      ConnectFurtherDataset(dataset);
    } catch (...) {
      FDatasets.pop_back();
      throw;
    }
    return orOpened;
  }
  uint8_t result = orFilesFailed;
  try {
    ConnectFirstDataset(dataset);
    result = Open();
  } catch (...) {
    FDatasets.pop_back();
    throw;
  }
  // Open can also fail by returning a code, which the catch above does not see, so the list is
  // restored here too.
  if (result != orOpened) {
    FDatasets.pop_back();
    return result;
  }
  if (FFilesReadOnly) {
    dataset->ForceReadOnly();
    FReadOnly = true;
  }
  return orOpened;
}

// Copies the settings that the first dataset brings; ConnectDataset calls Open straight
// afterwards, so they have to be complete here. Later datasets do not replace them.
void TKorvDataManager::ConnectFirstDataset(TKorvTableDataset* dataset) {
  FRecordsPerPage = dataset->RecordsPerPage();
  // Overwrites the old characters first, as assigning a new value need not erase them.
  Wipe(FPassword);
  FPassword = dataset->TablePassword().substr(0, kMaxPasswordLength);
  FCacheDisabled = !dataset->CacheEnabled();
  FEncryptedSetting = dataset->Encrypted();
  FBlobBlockSize = dataset->BLOBBlockSize() > 0 ? dataset->BLOBBlockSize() : 512;
  FStoreMode = DetectFileStoreMode();
  FReadOnly = dataset->ReadOnly();
}

void TKorvDataManager::ConnectFurtherDataset(TKorvTableDataset* dataset) {
  std::string password = dataset->TablePassword().substr(0, kMaxPasswordLength);
  const bool differs = password != FPassword;
  // Wiped before the check below, so the copy is also cleared when that throws.
  Wipe(password);
  if (differs && dataset->Encrypted())
    throw Exception("TKorvDataManager.ConnectDataset - Inavlid password for table \"" +
                    FTableName + "\"");
  // Files already found to be read-only are not reopened; the dataset is forced to read-only
  // instead.
  if (FReadOnly && !dataset->ReadOnly() && !FFilesReadOnly) {
    // The files were opened for reading only; a writing dataset needs them writable.
    FReadOnly = false;
    CloseFiles();
    OpenFiles(false);
    if (FFilesReadOnly) FReadOnly = true;
  }
  if (FFilesReadOnly) dataset->ForceReadOnly();
}

// An unknown dataset changes nothing. The last one stays in FDatasets, and the delete waits until
// the guard's scope ends, because the guard's destructor still unlocks this object.
void TKorvDataManager::DisconnectDataset(TKorvTableDataset* dataset) {
  bool last = false;
  {
    TGuard guard(*this);
    const auto found = std::find(FDatasets.begin(), FDatasets.end(), dataset);
    if (found == FDatasets.end()) return;
    if (FDatasets.size() == 1) {
      last = true;
    } else {
      FDatasets.erase(found);
      FStoreMode = DetectFileStoreMode();
    }
  }
  if (last) delete this;
}

// No dataset may connect or disconnect from within this call, as that would change FDatasets under
// the loop.
void TKorvDataManager::BuildIndexesProgress(double percentDone, bool start, bool finish) {
  for (TKorvTableDataset* dataset : FDatasets) dataset->BuildIndexesProgress(percentDone, start, finish);
}

// ---- columns ----

int32_t TKorvDataManager::InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const {
  for (size_t i = 0; i < FFieldNamesUtf8.size(); ++i)
    if (SameText(FFieldNamesUtf8[i], name)) return int32_t(i);
  if (SameText(FRecordIdNameUtf8, name)) return -1;
  if (raiseIfMissing)
    throw Exception("Error in TKorvDataManager.InternalGetFieldNo - field \"" + name +
                    "\" not found!");
  return -2;
}

}  // namespace ferrox
