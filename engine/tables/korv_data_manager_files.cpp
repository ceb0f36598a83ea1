// The table's files: opening and closing them, reading and checking the headers of a
// record file that comes from outside, writing them, creating, deleting, saving an
// in-memory table and converting the old header layout.

#include "engine/tables/korv_data_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/tables/buffer_encryption.h"
#include "engine/tables/file_offsets.h"
#include "engine/tables/table_definition.h"
#include "engine/tables/table_file_store.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "platform/ui/user_interface.h"

namespace ferrox {

namespace {

// The limits lie just under a version number, so the rounding of a stored double does not matter:
// 2.2 is not below 2.199, while 2.19 is.
constexpr double kConvertBelowVersion = 2.199;
constexpr double kOldExtrasBelowVersion = 2.099;
constexpr double kBlobsUnsupportedBelowVersion = 1.249;
// Upper bound for the records moved in one step of a header conversion, counted in their new size.
constexpr size_t kMoveChunkBytes = 1 << 20;

const char* const kContactLine = "Please contact the Ferrox team for help with this table.";

}  // namespace

// Starts a header from the current settings. CreateTable keeps these values, while an open
// replaces them with those of the file in OpenTable.
void TKorvDataManager::ResetTableHeader() {
  FHeader = TTableHeader{};
  FHeader.Version = kCurrentTableVersion;
  FHeader.RecordIdVisibility = kRecordIdHidden;
  FHeader.CompressionLevel = FCompressionLevel;
  FHeader.Encrypted = FEncryptedSetting;
}

std::string TKorvDataManager::FileName(const char* extension) const {
  return FTableName + extension;
}

// A store can fail by throwing or by returning null; both end in the same exception, so callers
// get a usable file or an Exception. The file goes back to the store through CloseFile.
TAbstractFile* TKorvDataManager::OpenTableFile(const char* extension, bool create) {
  const std::string name = FileName(extension);
  TAbstractFile* file = nullptr;
  try {
    file = FStore->OpenFile(name, FStoreMode, FReadOnly, false, create);
  } catch (const std::exception&) {
    file = nullptr;
  }
  if (file == nullptr)
    throw Exception("TKorvDataManager.OpenFiles - can not open file \"" + name +
                    "\", bCreated = " + (create ? "1" : "0") + ", ReadOnly = " +
                    (FReadOnly ? "1" : "0"));
  return file;
}

// The member is cleared before the store is called, so it keeps no stale pointer even if closing
// throws. A file that is not open is skipped, which lets error paths call CloseFiles after a
// partial open.
void TKorvDataManager::CloseFile(TAbstractFile*& file) {
  TAbstractFile* closing = file;
  file = nullptr;
  if (closing != nullptr) FStore->CloseFile(closing);
}

void TKorvDataManager::CloseFiles() {
  FRecordReadAhead.Drop();
  CloseFile(FBlobDataFile);
  CloseFile(FBlobIndexFile);
  CloseFile(FIndexFile);
  CloseFile(FRecordFile);
}

// Returns false when the record file does not exist and throws when a file cannot be opened. Files
// opened before a throw stay open, so callers must run CloseFiles. The existence test is skipped
// for memory tables.
bool TKorvDataManager::OpenFiles(bool create) {
  TGuard guard(*this);
  if (!create && FStoreMode != fsmMemory && !FStore->FileExists(FileName(".dat"), FStoreMode))
    return false;
  FRecordFile = OpenTableFile(".dat", create);
  // The store may hand out a read-only file although writing was asked for; this is noted apart
  // from the FReadOnly setting.
  if (!FReadOnly && FRecordFile->ReadOnly()) FFilesReadOnly = true;
  try {
    FIndexFile = OpenTableFile(".idx", create);
  } catch (const Exception&) {
    // A writable table whose index file cannot be opened gets a new one. A read-only table must
    // not create files, so there the failure stands.
    if (FReadOnly) throw;
    FIndexFile = OpenTableFile(".idx", true);
  }
  // The headers must be read before the next test, because FLayout.HasBlobs comes from the field
  // headers.
  if (!create && !FHeadersRead) OpenTable();
  if (create || FLayout.HasBlobs) {
    FBlobIndexFile = OpenTableFile(".bif", create);
    FBlobDataFile = OpenTableFile(".bdf", create);
  }
  // These exist when files are opened under live structures, which must then switch to the new
  // file pointers. During a first open all three are still null.
  if (FLog != nullptr) FLog->SetFiles(FRecordFile, FBlobDataFile);
  if (FBlobs != nullptr) FBlobs->SetFiles(FBlobIndexFile, FBlobDataFile, FLog.get());
  if (FIndexes != nullptr) FIndexes->SetIndexFile(FIndexFile);
  return true;
}

// Reads at most kVersionProbeBytes from the start of the file. A shorter file yields just the
// bytes it has, and an empty one is not read at all.
double TKorvDataManager::ProbeVersion() {
  const int64_t size = FRecordFile->GetSize();
  std::vector<uint8_t> bytes(size_t(std::clamp<int64_t>(size, 0, kVersionProbeBytes)));
  SeekFile(*FRecordFile, 0);
  if (!bytes.empty()) FRecordFile->ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return ProbeTableVersion(bytes);
}

// The version comes first because it decides the size and layout of the table header. FHeadersRead
// is set last, so a failure on the way leaves the headers marked as unread.
void TKorvDataManager::OpenTable() {
  TGuard guard(*this);
  const std::string datName = FileName(".dat");
  const double version = ProbeVersion();
  const int64_t fileSize = FRecordFile->GetSize();
  const int32_t headerSize = TableHeaderSize(version);
  if (fileSize < headerSize)
    throw Exception("Error in TKorvDataManager.OpenTable - file " + datName +
                    " is shorter than its table header.");
  std::vector<uint8_t> bytes(static_cast<size_t>(headerSize));
  SeekFile(*FRecordFile, 0);
  FRecordFile->ReadBuffer(bytes.data(), headerSize);
  TTableHeader header = DecodeTableHeader(bytes.data(), version);
  header.Version = version;
  // Newer layouts are refused before FHeader is touched. Older ones pass, and Open converts them
  // once the indexes are loaded.
  if (version > kCurrentTableVersion)
    throw Exception("Error in TKorvDataManager.OpenTable - Invalid db engine version in file " +
                    datName + " (version = " + FloatToStrFixed2(version) +
                    ", internalCurrentVersion = " + FloatToStrFixed2(kCurrentTableVersion) +
                    ") !");
  FHeader = header;
  // From here on the file's own settings replace those the manager was given.
  FCompressionLevel = header.CompressionLevel;
  FEncryptedSetting = header.Encrypted;
  ReadFieldHeaders();
  CheckRecordFileSize();
  FHeadersRead = true;
}

// Reads the field headers behind the table header and derives the record layout and FHeaderSize,
// the offset of the first record. Values from the file are checked before they size a buffer or
// enter the layout.
void TKorvDataManager::ReadFieldHeaders() {
  const std::string datName = FileName(".dat");
  const double version = FHeader.Version;
  const int64_t entry = FieldHeaderSize(version);
  const int64_t available = FRecordFile->GetSize() - TableHeaderSize(version);
  // The count comes from the file, so it is held against the bytes really there before memory is
  // reserved. The product is 64-bit and cannot wrap.
  if (FHeader.FieldCount < 0 || FHeader.FieldCount * entry > available)
    throw Exception("Error in TKorvDataManager.OpenTable - file " + datName + " cannot hold " +
                    std::to_string(FHeader.FieldCount) + " field headers.");
  std::vector<uint8_t> bytes(size_t(FHeader.FieldCount * entry));
  SeekFile(*FRecordFile, TableHeaderSize(version));
  if (!bytes.empty()) FRecordFile->ReadBuffer(bytes.data(), int32_t(bytes.size()));
  FFieldHeaders.clear();
  for (int32_t i = 0; i < FHeader.FieldCount; ++i) {
    TFieldHeader header = DecodeFieldHeader(bytes.data() + i * entry, version);
    if (!IsStorableFieldType(header.Type) || !PlausibleFieldSize(header))
      throw Exception("Error in TKorvDataManager.OpenTable - field header " + std::to_string(i) +
                      " of file " + datName + " has type " + std::to_string(int(header.Type)) +
                      " and size " + std::to_string(header.Size) + ", which no table stores.");
    FFieldHeaders.push_back(std::move(header));
  }
  ComputeLayout();
  if (!FLayout.FitsRecordLimit())
    throw Exception("Error in TKorvDataManager.OpenTable - the records of file " + datName +
                    " would reach 65536 bytes.");
  FHeaderSize = TableHeaderSize(version) + FHeader.FieldCount * entry;
}

// Must run again whenever FFieldHeaders changes. FFieldNamesUtf8 stays parallel to it: the same
// index gives the header and its UTF-8 name.
void TKorvDataManager::ComputeLayout() {
  FLayout = TRecordLayout::Compute(FFieldHeaders, FHeader.Version);
  FFieldNamesUtf8.clear();
  for (const TFieldHeader& header : FFieldHeaders) FFieldNamesUtf8.push_back(AnsiToUtf8(header.Name));
  FRecordIdNameUtf8 = AnsiToUtf8(FHeader.RecordIdName);
}

// A file longer than its records need is cut to them; a shorter one is damaged: its
// missing records would be read as bytes that were never written.
void TKorvDataManager::CheckRecordFileSize() {
  const int64_t size = FRecordFile->GetSize();
  // A negative count is treated as 0 here and refused by the next test. With a header of 1000
  // bytes and 3 records of 40, 1120 bytes are needed: 1119 is an error, and 1130 is cut to 1120 if
  // the file is writable.
  const int64_t needed = FHeaderSize + int64_t(std::max(FHeader.RecordCount, 0)) * FLayout.RecordSize;
  if (FHeader.RecordCount < 0 || size < needed)
    throw Exception("Error in TKorvDataManager.OpenTable - file " + FileName(".dat") +
                    " is damaged: it is too short for its " + std::to_string(FHeader.RecordCount) +
                    " records.");
  if (size > needed && !FReadOnly && !FRecordFile->ReadOnly())
    FRecordFile->SetSize(ToFilePosition(needed));
}

// Writes the table header and the field headers as one block in the layout of FHeader.Version. The
// field count is taken from FFieldHeaders, so the two agree in the file.
void TKorvDataManager::SaveTableHeaders() {
  TGuard guard(*this);
  const double version = FHeader.Version;
  const int32_t entry = FieldHeaderSize(version);
  FHeader.FieldCount = int32_t(FFieldHeaders.size());
  std::vector<uint8_t> bytes(size_t(TableHeaderSize(version)) + FFieldHeaders.size() * size_t(entry));
  EncodeTableHeader(FHeader, bytes.data());
  for (size_t i = 0; i < FFieldHeaders.size(); ++i)
    EncodeFieldHeader(FFieldHeaders[i], version, bytes.data() + TableHeaderSize(version) + i * size_t(entry));
  // Bytes read ahead before this write could be out of date after it.
  FRecordReadAhead.Drop();
  SeekFile(*FRecordFile, 0);
  FRecordFile->WriteBuffer(bytes.data(), int32_t(bytes.size()));
}

void TKorvDataManager::SetRecordFileLength() {
  // Widened before multiplying: 100,000 records of 30,000 bytes give 3,000,000,000, more than 32
  // signed bits hold.
  const int64_t length = FHeaderSize + int64_t(FHeader.RecordCount) * FLayout.RecordSize;
  if (int64_t(FRecordFile->GetSize()) == length) return;
  FRecordReadAhead.Drop();
  FRecordFile->SetSize(ToFilePosition(length));
}

// Builds storage from the header in use, with one flag per field so that field numbers index it
// directly. While a table is being opened FLog is still null; CreateCacheAndLog passes the log on
// later.
std::unique_ptr<TkwBLOBStorage> TKorvDataManager::MakeBlobStorage() const {
  std::vector<bool> blobColumns;
  for (const TFieldHeader& header : FFieldHeaders) blobColumns.push_back(IsBlobFieldType(header.Type));
  TkwBLOBSettings settings;
  settings.CompressionLevel = FHeader.CompressionLevel;
  settings.Encrypted = FHeader.Encrypted;
  settings.Key = PasswordKey();
  settings.TableVersion = FHeader.Version;
  auto blobs = std::make_unique<TkwBLOBStorage>(std::move(blobColumns), std::move(settings));
  blobs->SetFiles(FBlobIndexFile, FBlobDataFile, FLog.get());
  return blobs;
}

// Returns true when surplus BLOB records were dropped, which tells Open to save the repaired
// index. It must run before CreateCacheAndLog, which gives the log the block size taken over here.
bool TKorvDataManager::LoadBlobIndex() {
  FBlobs = MakeBlobStorage();
  const bool dropped = FBlobs->LoadIndex(FHeader.RecordCount);
  // The block size the index was written with replaces the dataset's.
  FBlobBlockSize = FBlobs->Index().BlockSize();
  return dropped;
}

TSecureString TKorvDataManager::PasswordKey() const {
  std::string ansi = Utf8ToAnsi(FPassword);
  TSecureString key(ansi);
  // Destroying a string does not clear its bytes, so the plain copy of the password is wiped
  // first.
  SecureZero(ansi.data(), ansi.size());
  return key;
}

// Tries the key on the first record, read straight from the file because no cache exists yet.
// CheckRecordFileSize has already made sure the record is there. An empty table passes null
// instead.
bool TKorvDataManager::PasswordOpensTable() {
  const TSecureString key = PasswordKey();
  std::vector<uint8_t> first;
  if (FHeader.RecordCount > 0) {
    first.resize(size_t(FLayout.RecordSize));
    SeekFile(*FRecordFile, FHeaderSize);
    FRecordFile->ReadBuffer(first.data(), FLayout.RecordSize);
  }
  return CheckTablePassword(key.View(), TRecordCipherLayout::Of(FLayout),
                            first.empty() ? nullptr : first.data());
}

// Needs the final layout, header size and block size. It runs on open and again after a
// conversion, since the cache and the log are built for one record size and one header size.
void TKorvDataManager::CreateCacheAndLog() {
  FCache = std::make_unique<TkwRecordsArray>(*this, FLayout.RecordSize, FRecordsPerPage,
                                             FCacheDisabled);
  FLog = std::make_unique<TkwBufferLogArray>(FRecordFile, FHeaderSize, FLayout.RecordSize,
                                             FBlobDataFile, FLayout.HasBlobs ? FBlobBlockSize : 0);
  if (FBlobs == nullptr) return;
  // The storage still holds the previous log pointer, or null, and must get the new one.
  FBlobs->SetFiles(FBlobIndexFile, FBlobDataFile, FLog.get());
  // A flush that a BLOB write or read calls for is the table's own: the headers and the
  // record file's length are saved with the index, and the auto-flush switch is obeyed.
  // It runs inside the manager's BLOB writes, under its lock.
  FBlobs->SetAfterWrite([this] { AutoFlushLocked(); });
  FBlobs->SetFlush([this] { FlushBuffers(); });
}

// Missing files, files that fail to open and a refused password come back as result codes.
// Failures after that, while loading BLOBs or indexes or converting, are cleaned up and thrown on.
// Opening an open table changes nothing and returns orOpened.
uint8_t TKorvDataManager::Open() {
  TGuard guard(*this);
  if (FOpen) return orOpened;
  ResetTableHeader();
  FHeadersRead = false;
  FLastOpenError.clear();
  try {
    if (!OpenFiles(false)) {
      CloseFiles();
      return orNoRecordFile;
    }
  } catch (const std::exception& e) {
    FLastOpenError = e.what();
    CloseFiles();
    FreeTableStructures();
    return orFilesFailed;
  }
  try {
    // Checked before the BLOB index, cache and log are set up, so a refusal has little to undo.
    if (FHeader.Encrypted && !PasswordOpensTable()) {
      CloseFiles();
      FreeTableStructures();
      return orBadPassword;
    }
  } catch (const std::exception& e) {
    // An error during the check also counts as a bad password, but its text stays in
    // FLastOpenError, which is empty after a plain refusal.
    FLastOpenError = e.what();
    CloseFiles();
    FreeTableStructures();
    return orBadPassword;
  }
  try {
    const bool blobsDropped = FLayout.HasBlobs && LoadBlobIndex();
    CreateCacheAndLog();
    FOpen = true;
    if (blobsDropped && !FReadOnly) {
      // Raised before the flush, so the flush already sees the new count.
      ++FHeader.ChangeCounter;
      FlushBuffers();
    }
    LoadIndexes();
    // A value that is neither of the two known ones is taken as visible.
    if (FHeader.RecordIdVisibility != kRecordIdVisible && FHeader.RecordIdVisibility != kRecordIdHidden)
      FHeader.RecordIdVisibility = kRecordIdVisible;
    // Comes last because the conversion works through the log and the indexes. A 2.10 table is
    // converted here, a 2.20 table is not.
    if (FHeader.Version < kConvertBelowVersion) ConvertToCurrentTable();
  } catch (...) {
    FOpen = false;
    FreeTableStructures();
    CloseFiles();
    throw;
  }
  // Set after every step has succeeded. CloseTable flushes on this flag, so a failed open writes
  // nothing back on close.
  FOpenedSuccessfully = true;
  return orOpened;
}

void TKorvDataManager::LoadIndexes() {
  FIndexes = std::make_unique<TKorvIndexes>(*this);
  FIndexes->SetIndexFile(FIndexFile);
  FIndexes->LoadIndexes(FReadOnly);
}

// The BLOB storage goes before the log it points to. Clearing FHeadersRead makes the next
// OpenFiles read the headers from the file again; the files themselves are left to CloseFiles.
void TKorvDataManager::FreeTableStructures() {
  FBlobs.reset();
  FIndexes.reset();
  FLog.reset();
  FCache.reset();
  FFieldHeaders.clear();
  FFieldNamesUtf8.clear();
  FLayout = TRecordLayout{};
  FHeadersRead = false;
}

// Builds header and layout in memory, writes the files and leaves the table closed whether it
// succeeds or throws. Names are checked before any member or file changes.
void TKorvDataManager::CreateTable(const TFieldDefs& fields, const TIndexDefs& indexes,
                                   int32_t recordsPerPage, bool autoIndexes) {
  TGuard guard(*this);
  if (FOpen) throw Exception("TKorvDataManager.CreateTable - table \"" + FTableName + "\" is open.");
  CheckTableNames(fields, indexes);
  FRecordsPerPage = recordsPerPage;
  ResetTableHeader();
  TTableDefinition table = BuildTableDefinition(fields);
  FHeader.RecordIdName = table.RecordIdName;
  FHeader.RecordIdVisibility = table.RecordIdVisibility;
  FFieldHeaders = std::move(table.FieldHeaders);
  FHeader.FieldCount = int32_t(FFieldHeaders.size());
  ComputeLayout();
  FHeaderSize = TableHeaderSize(FHeader.Version) +
                int64_t(FHeader.FieldCount) * FieldHeaderSize(FHeader.Version);
  FHeadersRead = true;
  try {
    OpenFiles(true);
    SaveTableHeaders();
    if (FLayout.HasBlobs) {
      // A temporary storage is enough: it writes the empty index and is gone at the end of the
      // statement.
      MakeBlobStorage()->CreateIndex(FBlobBlockSize);
    } else {
      // OpenFiles(true) creates the BLOB files for any table, so one without BLOB fields closes
      // and deletes them here.
      CloseFile(FBlobDataFile);
      CloseFile(FBlobIndexFile);
      FStore->DeleteFile(FileName(".bdf"), FStoreMode);
      FStore->DeleteFile(FileName(".bif"), FStoreMode);
    }
    FIndexes = std::make_unique<TKorvIndexes>(*this);
    FIndexes->SetIndexFile(FIndexFile);
    FIndexes->CreateAutomaticIndexes(autoIndexes);
    for (const TIndexDef& index : indexes) {
      // Names with a leading '@' are those of automatic indexes, such as "@@" plus the field name
      // for a case-insensitive one. CreateAutomaticIndexes is in charge of these, so such entries
      // are not added a second time.
      if (index.Name.rfind('@', 0) == 0) continue;
      FIndexes->AddIndex(index.Name, index.Fields, true, index.CaseInsFields, index.DescFields,
                         index.Options);
    }
    FIndexes->SaveIndexesToDisk();
  } catch (...) {
    CloseFiles();
    FreeTableStructures();
    throw;
  }
  CloseFiles();
  FreeTableStructures();
}

void TKorvDataManager::FlushBeforeClose() {
  // Records and BLOB records are paired by number, so unequal counts stop the close before
  // anything is flushed.
  if (FBlobs != nullptr && FBlobs->Index().RecordCount() != FHeader.RecordCount)
    throw Exception("TKorvDataManager.CloseTable - tableHeader.RecordCount <> "
                    "blobFileHeader.RecordCount");
  FlushBuffers();
  if (FIndexes != nullptr) FIndexes->SaveIfChanged();
  // Follows the flush and cuts or extends the file to exactly RecordCount records.
  SetRecordFileLength();
}

// A failed flush is shown to the user and not thrown, so the structures are freed and the files
// closed in either case. On a table that is not open the flush is skipped and the rest finds
// nothing to do.
void TKorvDataManager::CloseTable() {
  TGuard guard(*this);
  if (!FReadOnly && FOpenedSuccessfully) {
    try {
      FlushBeforeClose();
    } catch (const std::exception&) {
      UserInterface().MessageBox("TKorvDataManager.CloseTable - Cannot flush changes. Probably "
                                 "the table is opened by other application.",
                                 "Error", TMessageIcon::Error, mbOK);
    }
  }
  FreeTableStructures();
  FOpen = false;
  FOpenedSuccessfully = false;
  CloseFiles();
}

void TKorvDataManager::DeleteTable() {
  TGuard guard(*this);
  // The record file goes last. OpenFiles takes it as the sign that a table exists, so after a
  // failure part way the table is still found and the deletion can be repeated; files already gone
  // are skipped.
  for (const char* extension : {".bdf", ".bif", ".idx", ".dat"}) {
    const std::string name = FileName(extension);
    if (FStore->FileExists(name, FStoreMode) && !FStore->DeleteFile(name, FStoreMode))
      throw Exception("Error in TKorvDataManager.DeleteTable - " + name + " file cannot be deleted.");
  }
}

void TKorvDataManager::SaveInMemoryTable() {
  TGuard guard(*this);
  // Pending records and index changes must reach the in-memory files before these are copied to
  // the store.
  FlushBuffers();
  if (FIndexes != nullptr) FIndexes->SaveIfChanged();
  if (FLayout.HasBlobs) {
    FStore->SaveFileToStore(FileName(".bdf"));
    FStore->SaveFileToStore(FileName(".bif"));
  }
  FStore->SaveFileToStore(FileName(".idx"));
  FStore->SaveFileToStore(FileName(".dat"));
}

// For a closed table the files are opened just long enough to read the header, and a missing table
// counts as not encrypted. This is a real open: it can create a missing index file or cut an
// overlong record file.
bool TKorvDataManager::IsEncrypted() {
  TGuard guard(*this);
  if (FOpen) return FHeader.Encrypted;
  bool encrypted = false;
  try {
    encrypted = OpenFiles(false) && FHeader.Encrypted;
  } catch (...) {
    CloseFiles();  // a damaged record file leaves nothing open behind it
    FreeTableStructures();
    throw;
  }
  CloseFiles();
  FreeTableStructures();
  return encrypted;
}

// Both refusals come before any change to the files. A table of version 1.20 is converted if it
// has no BLOB fields and refused if it has.
void TKorvDataManager::ConvertToCurrentTable() {
  TGuard guard(*this);
  if (FReadOnly)
    throw Exception("Error in TKorvDataManager.ConvertToCurrentTable - table is in ReadOnly mode!");
  if (FHeader.Version < kBlobsUnsupportedBelowVersion && FLayout.HasBlobs)
    throw Exception("Error in TKorvDataManager.ConvertToCurrentTable - this table format is not "
                    "supported, version = " + FloatToStrFixed2(FHeader.Version) + "\n" +
                    kContactLine);
  // Must be taken now, because ConvertOldHeaderLayout sets the version to the current one. A 2.05
  // table gets its indexes extended and rebuilt; a 2.15 table just gets the new layout.
  const bool oldExtras = FHeader.Version < kOldExtrasBelowVersion;
  ConvertOldHeaderLayout();
  if (oldExtras) AddOldVersionIndexes();
  FlushBuffers();
  FIndexes->SaveIndexesToDisk();
}

// Tables older than 2.099 had no case-insensitive automatic indexes, and ordered dates
// and times differently.
void TKorvDataManager::AddOldVersionIndexes() {
  for (size_t field = 0; field < FFieldHeaders.size(); ++field) {
    const TFieldType type = FFieldHeaders[field].Type;
    const std::string name = "@@" + FFieldNamesUtf8[field];
    // An index that is already there is kept, so no name is added twice.
    if ((type != ftString && type != ftWideString) || FIndexes->IndexOf(name) >= 0) continue;
    FIndexes->AddIndex(name, FFieldNamesUtf8[field], true, FFieldNamesUtf8[field], "",
                       ixCaseInsensitive);
  }
  for (int32_t index = 0; index < FIndexes->Count(); ++index) {
    for (int32_t column : FIndexes->Header(index).KeyFields) {
      // A negative entry names no field and cannot index FFieldHeaders.
      if (column < 0) continue;
      const TFieldType type = FFieldHeaders[size_t(column)].Type;
      if (type != ftDate && type != ftTime && type != ftDateTime) continue;
      // One date or time column is enough to rebuild the whole index from the records, so the loop
      // over its columns ends after the first.
      FIndexes->MarkNotBuilt(index);
      FIndexes->BuildIndex(index);
      break;
    }
  }
}

// The records start right after the field headers, so they move to the larger header of
// the current layout, and records of versions below 1.24 also get the current null
// bitmap size. Neither the header nor a record shrinks, so copying from the last record
// down never overwrites a record not yet moved.
void TKorvDataManager::ConvertOldHeaderLayout() {
  FRecordReadAhead.Drop();
  // Logged writes belong to the old offsets and record size, so they must reach the file before
  // anything moves.
  FLog->FlushBuffers();
  const TRecordLayout oldLayout = FLayout;
  const TRecordLayout newLayout = TRecordLayout::Compute(FFieldHeaders, kCurrentTableVersion);
  const int64_t oldHeaderSize = FHeaderSize;
  const int64_t newHeaderSize =
      kNewTableHeaderSize + int64_t(FFieldHeaders.size()) * kNewFieldHeaderSize;
  const int64_t oldR = oldLayout.RecordSize;
  const int64_t newR = newLayout.RecordSize;
  const int64_t perChunk = std::max<int64_t>(1, int64_t(kMoveChunkBytes) / newR);
  std::vector<uint8_t> oldBytes, newBytes;
  // Works in chunks from the end: 2500 records at 1000 a chunk move as 1500-2499, 500-1499 and
  // 0-499. Say the header grows from 100 to 150 bytes and a record from 20 to 22: record 2 moves
  // from 140 to 194, clear of record 1 at 120-139.
  for (int64_t end = FHeader.RecordCount; end > 0;) {
    const int64_t count = std::min(end, perChunk);
    const int64_t first = end - count;
    oldBytes.resize(size_t(count * oldR));
    // Zero-filled, so the bytes a larger null bitmap gains are 0 and not left over from the
    // previous chunk.
    newBytes.assign(size_t(count * newR), 0);
    SeekFile(*FRecordFile, oldHeaderSize + first * oldR);
    FRecordFile->ReadBuffer(oldBytes.data(), int32_t(oldBytes.size()));
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* from = oldBytes.data() + k * oldR;
      uint8_t* to = newBytes.data() + k * newR;
      std::memcpy(to, from, size_t(oldLayout.NullBitmapOffset));  // values and record id
      // The bitmap may start and end elsewhere in the new layout, so it is copied on its own,
      // limited to the smaller size. The checksum behind it follows in the same way.
      std::memcpy(to + newLayout.NullBitmapOffset, from + oldLayout.NullBitmapOffset,
                  size_t(std::min(oldLayout.NullBitmapSize, newLayout.NullBitmapSize)));
      std::memcpy(to + newLayout.ChecksumOffset, from + oldLayout.ChecksumOffset,
                  size_t(kChecksumSlotSize));
    }
    SeekFile(*FRecordFile, newHeaderSize + first * newR);
    FRecordFile->WriteBuffer(newBytes.data(), int32_t(newBytes.size()));
    end = first;
  }
  // Version, header size and layout must change together and before the calls below, which take
  // their sizes and offsets from them.
  FHeader.Version = kCurrentTableVersion;
  FHeaderSize = newHeaderSize;
  FLayout = newLayout;
  CreateCacheAndLog();
  ++FHeader.ChangeCounter;
  SaveTableHeaders();
  // Brings the file to the exact length of the new layout, also for a table without records, where
  // the loop wrote nothing.
  SetRecordFileLength();
}

}  // namespace ferrox
