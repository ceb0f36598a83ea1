// TKorvDataset's operations on the stored table as a whole: creating it from the field
// and index definitions and the dataset's settings, deleting it, and emptying it.
#include "engine/dataset/korv_dataset.h"
#include "engine/database/korv_database_manager.h"
#include "engine/database/kw_get_data_manager.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Frees a table engine object that no dataset has open, on every exit.
class TIdleDataManager {
public:
  explicit TIdleDataManager(TKorvDataManager* manager) : FManager(manager) {}
  ~TIdleDataManager() { Release(); }
  // A copy would hold the same pointer, and both destructors could then delete the one manager.
  TIdleDataManager(const TIdleDataManager&) = delete;
  TIdleDataManager& operator=(const TIdleDataManager&) = delete;
  TKorvDataManager* operator->() const { return FManager; }
  // A manager that some dataset still has open is left alone. Clearing the pointer turns the
  // destructor's later call into a no-op, and the holder must not be dereferenced after this.
  void Release() {
    if (FManager != nullptr && FManager->DatasetCount() == 0) delete FManager;
    FManager = nullptr;
  }

private:
  TKorvDataManager* FManager;
};

}  // namespace

void TKorvDataset::CreateTable() {
  TOperationScope operation(*this);
  InternalCreateTable();
}

void TKorvDataset::DeleteTable() {
  TOperationScope operation(*this);
  InternalDeleteTable();
}

// Empties by re-creating: the stored definitions are read through a short open, then
// InternalCreateTable drops the old table and builds a new one from them.
void TKorvDataset::EmptyTable() {
  TOperationScope operation(*this);
  const bool wasActive = Active();
  Close();
  // The definitions of the stored table make the new, empty one.
  TFieldDefs fields;
  TIndexDefs indexes;
  bool encrypted = false;
  TCompressionLevel compression = clNone;
  int32_t blockSize = 512;
  bool autoIndexes = false;
  // A missing table makes this throw before anything has been deleted or changed in the settings.
  Open();
  fields = FieldDefs();
  indexes = IndexDefs();
  encrypted = Encrypted();
  compression = BLOBCompression();
  blockSize = BLOBBlockSize();
  autoIndexes = AutoIndexes();
  Close();
  // InternalCreateTable reads its settings from these members, so they carry the stored table's
  // values during the call and get their own back on success and on failure. With 512 in
  // FBLOBBlockSize and 1024 in the stored table, the new table gets 1024 and the member returns to
  // 512.
  const bool savedEncrypted = FEncrypted;
  const TCompressionLevel savedCompression = FBLOBCompression;
  const int32_t savedBlockSize = FBLOBBlockSize;
  const bool savedAutoIndexes = FAutoIndexes;
  FAutoIndexes = autoIndexes;
  FEncrypted = encrypted;
  FBLOBCompression = compression;
  FBLOBBlockSize = blockSize;
  FieldDefs() = fields;
  IndexDefs() = indexes;
  try {
    InternalCreateTable();
  } catch (...) {
    FEncrypted = savedEncrypted;
    FBLOBCompression = savedCompression;
    FBLOBBlockSize = savedBlockSize;
    FAutoIndexes = savedAutoIndexes;
    throw;
  }
  FEncrypted = savedEncrypted;
  FBLOBCompression = savedCompression;
  FBLOBBlockSize = savedBlockSize;
  FAutoIndexes = savedAutoIndexes;
  if (wasActive) Open();
}

void TKorvDataset::InternalCreateTable() {
  TOperationScope operation(*this);
  if (Active())
    throw Exception("TKorvDataSet.InternalCreateTable - Cannot perform this operation on an open DataSet.");
  if (FInMemory && FDatabaseName.empty() && FDatabaseFileName.empty()) FDatabaseName = "MEMORY";
  WithConnection(3, [&] {
    TIdleDataManager manager(kwGetDataManager(FTableName, FDatabaseManager));
    if (manager->DatasetCount() > 0)
      throw Exception("TKorvDataSet.InternalCreateTable - Table is busy, table " + FTableName);
    // InternalDeleteTable fetches a manager for the same table and frees it when idle, so this
    // holder has to let go first or it could be left with a dangling pointer.
    manager.Release();
    if (FDatabaseManager->FileExists(FTableName + ".dat", FileStoreMode())) InternalDeleteTable();
    TIdleDataManager fresh(kwGetDataManager(FTableName, FDatabaseManager));
    if (FBLOBBlockSize < 1)
      throw Exception("TKorvDataSet.InternalCreateTable - BlobBlockSize must be > 0");
    fresh->SetCompressionLevel(uint8_t(FBLOBCompression));
    fresh->SetBlobBlockSize(FBLOBBlockSize);
    fresh->SetEncrypted(FEncrypted);
    fresh->SetStoreMode(FileStoreMode());
    // Works on a copy, so columns added from field objects stay out of FieldDefs. A definition
    // wins over a field object of the same name: with A defined and data fields A and B plus a
    // calculated C, the table gets A and B.
    TFieldDefs fields = FieldDefs();
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* field = Fields()[i];
      if (field->FieldKind() == fkData && fields.Find(field->FieldName()) == nullptr)
        fields.Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    fresh->CreateTable(fields, IndexDefs(), FRecordsPerPage, FAutoIndexes);
  });
}

void TKorvDataset::InternalDeleteTable() {
  TOperationScope operation(*this);
  if (Active()) throw Exception("Error in TKorvDataset.InternalDeleteTable - table is opened.");
  WithConnection(12, [&] {
    TIdleDataManager manager(kwGetDataManager(FTableName, FDatabaseManager));
    // The Active check above covers only this dataset; the count also catches a table held open by
    // another one.
    if (manager->DatasetCount() > 0)
      throw Exception("TKorvDataSet.InternalDeleteTable - Table is busy, table " + FTableName);
    manager->SetStoreMode(FileStoreMode());
    manager->DeleteTable();
  });
}

}  // namespace ferrox
