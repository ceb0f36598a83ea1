// The Paradox cursor: reading by record number, and appending into a new table that
// replaces the old one at Flush.
#include "foreign/paradox/paradox_cursor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foreign/foreign_database_name.h"
#include "foreign/paradox/paradox_field_types.h"
#include "foreign/paradox/paradox_record.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

namespace fs = std::filesystem;

namespace {

// DOS United States: Paradox's code page when the header names none.
constexpr int kDefaultCodePage = 437;

// Reads records by their position from 0, and carries out appends by rewriting the whole table
// under temporary names. The first AppendRecord calls StartAppending, which makes a new document
// and copies the old records into it; Flush renames the finished files over the originals and
// opens the table again. Without a primary key, records go straight into the new document; with
// one, they wait in FKept until Flush can sort them. FAppending marks the time between, and a
// cursor destroyed during it drops its appends and leaves the originals as they were.
std::string Temporary(const std::string& path) { return path + ".tmp"; }

// Pads a BLOB file to whole 4 KiB blocks: pxlib leaves the last block short, and both
// pxlib and Paradox expect whole blocks.
void PadBlobFile(const std::string& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  // A file whose size cannot be read is left alone, and one of whole blocks gets no extra block.
  if (error || size % 4096 == 0) return;
  // 5000 bytes become 8192, the added bytes being zeros.
  fs::resize_file(path, (size / 4096 + 1) * 4096, error);
  if (error) throw Exception("Paradox BLOB file \"" + path + "\" cannot be completed");
}

}  // namespace

// Prefers the extension as given, then its upper-case form, so an existing companion file keeps
// its spelling. When neither exists, the result is the name to create, so callers must test for
// the file themselves.
std::string TParadoxCursor::CompanionPath(const std::string& path, const std::string& extension) {
  std::string lower = ReplaceFileExtension(path, extension);
  if (fs::exists(lower)) return lower;
  std::string upper = extension;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string upperPath = ReplaceFileExtension(path, upper);
  return fs::exists(upperPath) ? upperPath : lower;
}

TParadoxCursor::TParadoxCursor(std::string path, const TForeignTableOptions& options)
    : FPath(std::move(path)) {
  std::string blob = CompanionPath(FPath, ".mb");
  if (fs::exists(blob)) FBlobPath = blob;
  FDocument = TParadoxDocument::Open(FPath, FBlobPath);
  const TParadoxHeader& header = FDocument->Header();
  // The caller's choice wins over the header's code page, and the default serves when both are 0.
  FCodePage = options.CodePage != 0 ? options.CodePage
                                    : (header.CodePage != 0 ? header.CodePage : kDefaultCodePage);
  FCount = header.RecordCount;
  // The key fields are the first ones of the record, so this sum is the length of the key at its
  // start: fields of 4 and 20 bytes give 24. Zero means a table without a key.
  for (int i = 0; i < header.KeyFieldCount; ++i) FKeyBytes += header.Fields[size_t(i)].Length;
}

// FAppending is still set only when appends were not brought to an end by Flush. The document is
// released before its files are removed.
TParadoxCursor::~TParadoxCursor() {
  if (!FAppending) return;
  FDocument.reset();
  RemoveTemporaryFiles();
}

void TParadoxCursor::GetFieldDefs(TFieldDefs& defs) {
  defs.Clear();
  for (const TParadoxFieldInfo& field : FDocument->Header().Fields) {
    TFieldDef def = ParadoxFieldDef(AnsiToUtf8(field.Name, FCodePage), field.Type, field.Size);
    defs.Add(def.Name, def.DataType, def.Size, def.Required);
  }
}

void TParadoxCursor::GetIndexDefs(TIndexDefs& defs) {
  defs.Clear();
  const TParadoxHeader& header = FDocument->Header();
  if (header.KeyFieldCount == 0) return;
  std::string fields;
  for (int i = 0; i < header.KeyFieldCount; ++i) {
    if (i > 0) fields += ";";
    fields += AnsiToUtf8(header.Fields[size_t(i)].Name, FCodePage);
  }
  // Paradox's primary index has no name of its own.
  defs.Add("", fields, ixPrimary | ixUnique);
}

// A negative position stands before the first record, and -1 also answers that there is no next
// one; in an empty table the first call already gives -1.
int64_t TParadoxCursor::NextRecord(int64_t position) {
  int64_t next = position < 0 ? 0 : position + 1;
  return next < FCount ? next : -1;
}

// A negative position here starts from the end; stepping back from record 0 gives -1, as does an
// empty table.
int64_t TParadoxCursor::PriorRecord(int64_t position) {
  if (position < 0) return FCount - 1;
  return position - 1;
}

// The pointer leads into FRecord or FKept, so use it before the next read or append. The error
// message counts records from 1.
const uint8_t* TParadoxCursor::RecordAt(int64_t position) {
  if (position < 0 || position >= FCount) {
    throw Exception("Paradox table \"" + FPath + "\": record " + std::to_string(position + 1) +
                    " does not exist");
  }
  // While a keyed table is being appended to, its records are not yet in the new document; FKept
  // holds them in the order of their positions.
  if (FAppending && FKeyBytes > 0) {
    return reinterpret_cast<const uint8_t*>(FKept[size_t(position)].data());
  }
  if (position != FRecordPosition) {
    FRecord.assign(size_t(FDocument->RecordSize()), 0);
    // Forgotten before the read, so that a read that throws does not leave a half-filled buffer
    // passing for a record.
    FRecordPosition = -1;
    FDocument->GetRecord(int(position), FRecord.data());
    FRecordPosition = position;
  }
  return FRecord.data();
}

void TParadoxCursor::ReadRecord(int64_t position, TForeignRow& row) {
  DecodeParadoxRecord(*FDocument, RecordAt(position), position, row);
}

std::string TParadoxCursor::ReadBlob(int column, int64_t reference) {
  // The reference is a record position. The values of the record just appended are answered from
  // memory; FLastBlobs is empty until the first append, and then the size test sends the call on
  // to the document.
  if (FAppending && reference == FCount - 1 && size_t(column) < FLastBlobs.size()) {
    return FLastBlobs[size_t(column)];
  }
  const TParadoxHeader& header = FDocument->Header();
  const TParadoxFieldInfo& field = header.Fields[size_t(column)];
  const uint8_t* record = RecordAt(reference);
  int offset = ParadoxFieldOffsets(header)[size_t(column)];
  return FDocument->ReadBlob(record + offset, field.Length, field.Type == paradox_layout::kGraphic);
}

void TParadoxCursor::StartAppending() {
  // A copy, because the document that owns the header is moved away below.
  std::vector<TParadoxFieldInfo> fields = FDocument->Header().Fields;
  bool hasBlobs = std::any_of(fields.begin(), fields.end(), [](const TParadoxFieldInfo& field) {
    return IsParadoxBlobType(field.Type);
  });
  // An existing BLOB file keeps its name, a table with BLOB fields but no file gets a new ".mb",
  // and one without such fields gets none.
  std::string blobPath = hasBlobs ? (FBlobPath.empty() ? ReplaceFileExtension(FPath, ".mb") : FBlobPath)
                                  : std::string();
  std::unique_ptr<TParadoxDocument> old = std::move(FDocument);
  FBlobPath = blobPath;
  // Set before the files are created, so that the destructor removes them if creating or copying
  // throws.
  FAppending = true;
  FDocument = TParadoxDocument::Create(Temporary(FPath), fs::path(FPath).filename().string(),
                                       FBlobPath.empty() ? "" : Temporary(FBlobPath),
                                       fields, old->Header().KeyFieldCount, old->Header().CodePage);
  // The cached record came from the old document, and its BLOB pointers mean nothing in the new
  // file.
  FRecordPosition = -1;
  CopyExistingRecords(*old);
}

void TParadoxCursor::CopyExistingRecords(TParadoxDocument& from) {
  const TParadoxHeader& header = from.Header();
  std::vector<int> offsets = ParadoxFieldOffsets(header);
  std::vector<uint8_t> record(size_t(header.RecordSize));
  for (int recno = 0; recno < int(FCount); ++recno) {
    from.GetRecord(recno, record.data());
    for (size_t i = 0; i < header.Fields.size(); ++i) {
      const TParadoxFieldInfo& field = header.Fields[i];
      if (!IsParadoxBlobType(field.Type)) continue;
      uint8_t* slot = record.data() + offsets[i];
      // The pointer names a place in the old BLOB file, so the value is fetched and stored anew.
      // It must be fetched before the slot is cleared, since the slot holds that pointer; an empty
      // value leaves the slot all zeros.
      std::string value = from.ReadBlob(slot, field.Length, field.Type == paradox_layout::kGraphic);
      std::memset(slot, 0, size_t(field.Length));
      if (!value.empty()) FDocument->PutBlob(slot, field.Length, value);
    }
    NoteAutoIncValues(record.data());
    if (FKeyBytes > 0) {
      FKept.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
    } else {
      FDocument->PutRecord(record.data(), recno);
    }
  }
}

// Keeps the highest number seen in each auto-increment field, over the copied and the appended
// records alike, for NumberAutoIncFields to continue from.
void TParadoxCursor::NoteAutoIncValues(const uint8_t* record) {
  const TParadoxHeader& header = FDocument->Header();
  std::vector<int> offsets = ParadoxFieldOffsets(header);
  FLastAutoInc.resize(header.Fields.size(), 0);
  for (size_t i = 0; i < header.Fields.size(); ++i) {
    if (header.Fields[i].Type != paradox_layout::kAutoInc) continue;
    long value = 0;
    char* slot = reinterpret_cast<char*>(const_cast<uint8_t*>(record)) + offsets[i];
    // pxlib answers 0 for a NULL field and a negative number for an error; neither counts.
    if (PX_get_data_long(FDocument->Handle(), slot, 4, &value) > 0)
      FLastAutoInc[i] = std::max(FLastAutoInc[i], value);
  }
}

// A writer that leaves an auto-increment field NULL (an export copies no record ids) gets
// the number after the highest the table holds, as Paradox itself numbers such fields.
void TParadoxCursor::NumberAutoIncFields(const TForeignRow& row, uint8_t* record) {
  const TParadoxHeader& header = FDocument->Header();
  std::vector<int> offsets = ParadoxFieldOffsets(header);
  // When no records were copied the list is still empty, so the first number given is 1.
  FLastAutoInc.resize(header.Fields.size(), 0);
  for (size_t i = 0; i < header.Fields.size(); ++i) {
    if (header.Fields[i].Type != paradox_layout::kAutoInc || !row.IsNull(int(i))) continue;
    char* slot = reinterpret_cast<char*>(record) + offsets[i];
    PX_put_data_long(FDocument->Handle(), slot, 4, int(FLastAutoInc[i] + 1));
  }
  // Also notes a number the writer supplied: after 7, a supplied 50 makes the next one 51.
  NoteAutoIncValues(record);
}

// Returns the position of the new record. In a keyed table that position holds only until Flush,
// which sorts the records by key.
int64_t TParadoxCursor::AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) {
  if (!FAppending) StartAppending();
  std::vector<uint8_t> record(size_t(FDocument->RecordSize()));
  EncodeParadoxRecord(*FDocument, row, blobs, record.data());
  // Has to follow the encoding, which fills the same buffer from the row.
  NumberAutoIncFields(row, record.data());
  if (FKeyBytes > 0) {
    FKept.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
  } else {
    FDocument->PutRecord(record.data(), int(FCount));
  }
  FLastBlobs = blobs;
  // Kept as the cached record, so that reading back the new position needs no read from the
  // document.
  FRecord = record;
  FRecordPosition = FCount;
  return FCount++;
}

void TParadoxCursor::WriteKeyedRecords() {
  const size_t keyBytes = size_t(FKeyBytes);
  auto byKey = [keyBytes](const std::string& a, const std::string& b) {
    return std::memcmp(a.data(), b.data(), keyBytes) < 0;
  };
  // Paradox encodes keys so that their bytes sort as their values do.
  std::stable_sort(FKept.begin(), FKept.end(), byKey);
  // After sorting, equal keys lie side by side, so comparing neighbours finds every duplicate. The
  // exception comes before any file is renamed, so the old table is still in place.
  for (size_t i = 1; i < FKept.size(); ++i) {
    if (std::memcmp(FKept[i - 1].data(), FKept[i].data(), keyBytes) == 0) {
      throw Exception("Paradox table \"" + FPath + "\": two records have the same primary key");
    }
  }
  for (size_t i = 0; i < FKept.size(); ++i) {
    FDocument->PutRecord(reinterpret_cast<const uint8_t*>(FKept[i].data()), int(i));
  }
}

// Does nothing without appends. The order matters: sorted records, then the index over them, then
// closing, and only then the renames.
void TParadoxCursor::Flush() {
  if (!FAppending) return;
  std::string indexPath = CompanionPath(FPath, ".px");
  if (FKeyBytes > 0) {
    WriteKeyedRecords();
    FDocument->WritePrimaryIndex(Temporary(indexPath), FDocument->Header().KeyFieldCount);
  }
  FDocument->Close();
  FDocument.reset();
  // Padding must wait until the document is closed, when nothing more is written to the BLOB file.
  if (!FBlobPath.empty()) PadBlobFile(Temporary(FBlobPath));
  std::error_code error;
  fs::rename(Temporary(FPath), FPath, error);
  // Each rename runs only if the ones before it succeeded, so error keeps the first failure.
  if (!error && !FBlobPath.empty()) fs::rename(Temporary(FBlobPath), FBlobPath, error);
  if (!error && FKeyBytes > 0) fs::rename(Temporary(indexPath), indexPath, error);
  if (error) throw Exception("Paradox table \"" + FPath + "\" cannot be replaced: " + error.message());
  FAppending = false;
  FKept.clear();
  // Sorting may have moved the records, so the cached one may no longer belong to its position.
  FRecordPosition = -1;
  FDocument = TParadoxDocument::Open(FPath, FBlobPath);
}

// Some of these files may not exist, for the index is written only in Flush, so errors in removing
// them are ignored.
void TParadoxCursor::RemoveTemporaryFiles() {
  std::error_code ignored;
  fs::remove(Temporary(FPath), ignored);
  if (!FBlobPath.empty()) fs::remove(Temporary(FBlobPath), ignored);
  fs::remove(Temporary(CompanionPath(FPath, ".px")), ignored);
}

}  // namespace ferrox
