// Opening and creating through pxlib, with our header checks first, errors captured
// from pxlib's handler, and allocations bounded.
#include "foreign/paradox/paradox_document.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

using namespace paradox_layout;

namespace {

// pxlib allocates some bookkeeping beyond the values it reads; a value itself is never
// larger than its file.
constexpr int64_t kAllocationSlack = 1 << 20;

// Gives -1 when stat fails, which Open keeps apart from an empty file: a table of -1 is refused,
// while a BLOB file of -1 counts as 0 bytes.
int64_t FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : -1;
}

}  // namespace

// Only stores the values. FDoc stays null until MakeDocument, so when a header check in Open
// raises, the destructor finds nothing to close.
TParadoxDocument::TParadoxDocument(std::string path, int64_t allocationLimit)
    : FPath(std::move(path)), FAllocationLimit(allocationLimit) {}

void TParadoxDocument::MakeDocument() {
  // pxlib hands this pointer back to OnError and, as errorhandler_user_data, to the allocators, so
  // the object must stay at one address while FDoc lives.
  FDoc = PX_new3(OnError, Allocate, Reallocate, Release, this);
  if (FDoc == nullptr) Fail("pxlib cannot make a document");
}

std::unique_ptr<TParadoxDocument> TParadoxDocument::Open(const std::string& path,
                                                         const std::string& blobPath) {
  int64_t size = FileSize(path);
  if (size < 0) throw Exception("Paradox table \"" + path + "\" cannot be opened");
  int64_t blobSize = blobPath.empty() ? 0 : std::max<int64_t>(FileSize(blobPath), 0);
  // With a table of 3000 bytes and a BLOB file of 10,000, one allocation may take 10,000 +
  // 1,048,576 = 1,058,576 bytes.
  std::unique_ptr<TParadoxDocument> document(
      new TParadoxDocument(path, std::max(size, blobSize) + kAllocationSlack));
  // The header is checked from our own read before pxlib reads anything.
  std::ifstream file(path, std::ios::binary);
  // Takes 64 KiB at most, or the whole of a smaller file, so the read must fill the buffer
  // exactly; a shorter one sets the fail bit and is refused.
  std::string head(size_t(std::min<int64_t>(size, 0x10000)), '\0');
  file.read(head.data(), std::streamsize(head.size()));
  if (!file) throw Exception("Paradox table \"" + path + "\" cannot be read");
  document->FHeader = ReadParadoxHeader(head, size, path);
  CheckParadoxBlocks(document->FHeader,
                     [&file](int64_t offset, uint8_t* blockHead) {
                       // A read that ran past the end leaves the fail bit set, and seekg would
                       // then fail too, so each block starts from a cleared stream.
                       file.clear();
                       file.seekg(offset);
                       file.read(reinterpret_cast<char*>(blockHead), kBlockHeadSize);
                       return bool(file);
                     },
                     path);
  document->MakeDocument();
  document->Check(PX_open_file(document->FDoc, path.c_str()), "opening");
  // Made even for an empty path: a non-null FBlobFile is what makes ReadBlob bypass pxlib for a
  // table opened for reading.
  document->FBlobFile = std::make_unique<TParadoxBlobFile>(blobPath);
  document->FHasBlobFile = !blobPath.empty();
  return document;
}

std::unique_ptr<TParadoxDocument> TParadoxDocument::Create(
    const std::string& path, const std::string& tableName, const std::string& blobPath,
    const std::vector<TParadoxFieldInfo>& fields, int keyFields, int codePage) {
  // A new table has no file size to bound allocations by, so the limit is left at the largest
  // value.
  std::unique_ptr<TParadoxDocument> document(new TParadoxDocument(path, INT64_MAX));
  document->MakeDocument();
  // pxlib keeps the field array and frees it, with the names, through our Release.
  auto* array = static_cast<pxfield_t*>(std::calloc(fields.size(), sizeof(pxfield_t)));
  if (array == nullptr) throw std::bad_alloc();
  int recordSize = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Each name is a block of its own from the C heap, as the array is, because Release gives both
    // to std::free.
    array[i].px_fname = strdup(fields[i].Name.c_str());
    array[i].px_ftype = char(fields[i].Type);
    array[i].px_flen = fields[i].Length;
    array[i].px_fdc = fields[i].Type == kBcd ? fields[i].Size : 0;
    recordSize += fields[i].Length;
  }
  int type = keyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB;
  document->Check(PX_create_file(document->FDoc, array, int(fields.size()), path.c_str(), type),
                  "creating");
  // pxlib first stores the whole path as the table name, which a long path would let
  // overflow its slot; the header is written again with the file name alone.
  std::string name = tableName.substr(0, 78);
  document->Check(PX_set_parameter(document->FDoc, "tablename", name.c_str()),
                  "setting the table name");
  // PX_set_value takes a float, which holds whole numbers of this size, such as 1252, exactly.
  document->Check(PX_set_value(document->FDoc, "numprimkeys", float(keyFields)),
                  "setting the key fields");
  document->Check(PX_set_value(document->FDoc, "codepage", float(codePage)),
                  "setting the code page");
  if (!blobPath.empty()) {
    document->Check(PX_set_blob_file(document->FDoc, blobPath.c_str()), "creating its BLOB file");
    document->FHasBlobFile = true;
  }
  // ReadParadoxHeader never runs for a created table, so the header is filled by hand;
  // RecordSize() and WritePrimaryIndex depend on it.
  document->FHeader.RecordSize = recordSize;
  document->FHeader.KeyFieldCount = keyFields;
  document->FHeader.CodePage = codePage;
  for (const TParadoxFieldInfo& field : fields) document->FHeader.Fields.push_back(field);
  return document;
}

// FDoc is null after Close or when Open raised before MakeDocument. Errors of closing are not
// raised here; a caller that needs them calls Close first.
TParadoxDocument::~TParadoxDocument() {
  if (FDoc == nullptr) return;
  PX_close(FDoc);
  PX_delete(FDoc);
}

void TParadoxDocument::Close() {
  if (FDoc == nullptr) return;
  // Cleared first, so that a message left by an earlier call is not taken for a failure to close.
  FLastError.clear();
  PX_close(FDoc);
  PX_delete(FDoc);
  // Set to null before Fail can throw, or the destructor would close and delete the document a
  // second time.
  FDoc = nullptr;
  if (!FLastError.empty()) Fail("closing");
}

int TParadoxDocument::RecordCount() const { return PX_get_num_records(FDoc); }

void TParadoxDocument::GetRecord(int recno, uint8_t* buffer) {
  FLastError.clear();
  if (PX_get_record(FDoc, recno, reinterpret_cast<char*>(buffer)) == nullptr) {
    // Messages count records from 1: recno 0 is reported as record 1.
    Fail("reading record " + std::to_string(recno + 1));
  }
}

void TParadoxDocument::PutRecord(const uint8_t* buffer, int recno) {
  FLastError.clear();
  // pxlib takes a non-const pointer but only reads the record.
  Check(PX_put_recordn(FDoc, reinterpret_cast<char*>(const_cast<uint8_t*>(buffer)), recno),
        "writing record " + std::to_string(recno + 1));
}

std::string TParadoxDocument::ReadBlob(const uint8_t* field, int length, bool graphic) {
  if (FBlobFile != nullptr) return FBlobFile->Read(field, length, graphic);
  // The field is a leader followed by a pointer of kBlobPointerBytes, whose bytes 4 to 7 hold the
  // value's size. A value no longer than the leader is stored whole in the record and needs no
  // BLOB file.
  int leader = length - kBlobPointerBytes;
  uint32_t size = GetU32LE(field + leader + 4);
  if (size == 0) return {};
  if (int64_t(size) <= leader) return std::string(reinterpret_cast<const char*>(field), size);
  if (!FHasBlobFile) Fail("a BLOB value lies in a BLOB file that is missing");
  if (int64_t(size) > FAllocationLimit - kAllocationSlack) Fail("a BLOB value is larger than its file");
  int modification = 0;
  int blobSize = 0;
  char* value = nullptr;
  FLastError.clear();
  const char* data = reinterpret_cast<const char*>(field);
  int result = graphic ? PX_get_data_graphic(FDoc, data, length, &modification, &blobSize, &value)
                       : PX_get_data_blob(FDoc, data, length, &modification, &blobSize, &value);
  // A null value without a reported error is not a failure; it comes back as an empty string.
  if (result < 0 || (value == nullptr && !FLastError.empty())) Fail("reading a BLOB value");
  // Copied before pxlib's buffer is released. A negative size is taken as 0, since as size_t it
  // would become enormous.
  std::string bytes = value != nullptr ? std::string(value, size_t(std::max(blobSize, 0))) : "";
  if (value != nullptr) FDoc->free(FDoc, value);
  return bytes;
}

// Changes the caller's raw record, so it must run before PutRecord stores that record.
void TParadoxDocument::PutBlob(uint8_t* field, int length, const std::string& value) {
  FLastError.clear();
  Check(PX_put_data_blob(FDoc, reinterpret_cast<char*>(field), length,
                         const_cast<char*>(value.data()), int(value.size())),
        "writing a BLOB value");
}

// Builds the index as a second pxlib document with the key fields alone, then lets pxlib fill it
// from this table, which must still be open. If a step raises, the destructor of index closes its
// file.
void TParadoxDocument::WritePrimaryIndex(const std::string& path, int keyFields) {
  TParadoxDocument index(path, INT64_MAX);
  index.MakeDocument();
  auto* array = static_cast<pxfield_t*>(std::calloc(size_t(keyFields), sizeof(pxfield_t)));
  if (array == nullptr) throw std::bad_alloc();
  for (int i = 0; i < keyFields; ++i) {
    const TParadoxFieldInfo& field = FHeader.Fields[size_t(i)];
    array[i].px_fname = strdup(field.Name.c_str());
    array[i].px_ftype = char(field.Type);
    array[i].px_flen = field.Length;
    array[i].px_fdc = field.Type == kBcd ? field.Size : 0;
  }
  index.Check(PX_create_file(index.FDoc, array, keyFields, path.c_str(), pxfFileTypPrimIndex),
              "creating the primary index");
  FLastError.clear();
  Check(PX_write_primary_index(FDoc, index.FDoc), "writing the primary index");
  // Closed explicitly because the destructor would drop an error from the last writes.
  index.Close();
}

void TParadoxDocument::Check(int result, const std::string& what) {
  if (result < 0) Fail(what);
}

void TParadoxDocument::Fail(const std::string& what) {
  std::string message = "Paradox table \"" + FPath + "\": " + what + " failed";
  if (!FLastError.empty()) message += ": " + FLastError;
  throw Exception(message);
}

// Runs inside pxlib's C code, so it only keeps the message; Check or Fail throws once the call has
// returned. A later message replaces an earlier one.
void TParadoxDocument::OnError(pxdoc_t*, int type, const char* message, void* data) {
  // Warnings are pxlib's remarks about odd but readable files.
  if (type == PX_Warning || data == nullptr) return;
  static_cast<TParadoxDocument*>(data)->FLastError = message != nullptr ? message : "";
}

void* TParadoxDocument::Allocate(pxdoc_t* doc, size_t size, const char*) {
  // pxlib may allocate before there is a document or its user data; no limit can be looked up
  // then.
  if (doc != nullptr && doc->errorhandler_user_data != nullptr) {
    auto* self = static_cast<TParadoxDocument*>(doc->errorhandler_user_data);
    if (size > uint64_t(self->FAllocationLimit)) return nullptr;
  }
  // At least one byte is asked for, so that null means failure and nothing else.
  return std::malloc(size == 0 ? 1 : size);
}

void* TParadoxDocument::Reallocate(pxdoc_t* doc, void* memory, size_t size, const char*) {
  if (doc != nullptr && doc->errorhandler_user_data != nullptr) {
    auto* self = static_cast<TParadoxDocument*>(doc->errorhandler_user_data);
    // As with a failed realloc, the old block stays valid and still belongs to pxlib.
    if (size > uint64_t(self->FAllocationLimit)) return nullptr;
  }
  // A size of 0 could make realloc free the block, so it is raised to 1.
  return std::realloc(memory, size == 0 ? 1 : size);
}

void TParadoxDocument::Release(pxdoc_t*, void* memory) { std::free(memory); }

}  // namespace ferrox
