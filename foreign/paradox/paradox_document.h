// TParadoxDocument: one Paradox table file opened or created through pxlib, with its
// BLOB file, pxlib's errors turned into exceptions that name the file, and pxlib's
// allocations bounded by the size of the files, so that no damaged value can make it
// allocate without limit. Opening checks the header and the block chain first
// (paradox_header.h): pxlib itself trusts them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <paradox.h>
}

#include "foreign/paradox/paradox_blob_file.h"
#include "foreign/paradox/paradox_header.h"

namespace ferrox {

// Owns the pxlib document (and so its open files) until destruction, which closes it.
// Not shared between threads: pxlib keeps no global state but the document's.
class TParadoxDocument {
public:
  // Opens path for reading; blobPath is its ".mb" file or empty when there is none.
  static std::unique_ptr<TParadoxDocument> Open(const std::string& path,
                                                const std::string& blobPath);
  // Creates path (and blobPath when not empty) with the fields (names in the table's
  // code page), keyFields leading fields as the primary key, codePage and tableName (the
  // file name the table will have) in the header.
  static std::unique_ptr<TParadoxDocument> Create(const std::string& path,
                                                  const std::string& tableName,
                                                  const std::string& blobPath,
                                                  const std::vector<TParadoxFieldInfo>& fields,
                                                  int keyFields, int codePage);
  ~TParadoxDocument();
  TParadoxDocument(const TParadoxDocument&) = delete;
  TParadoxDocument& operator=(const TParadoxDocument&) = delete;

  const TParadoxHeader& Header() const { return FHeader; }
  const std::string& Path() const { return FPath; }
  int RecordSize() const { return FHeader.RecordSize; }
  int RecordCount() const;
  bool HasBlobFile() const { return FHasBlobFile; }

  // The raw record recno (0-based) into buffer (RecordSize bytes).
  void GetRecord(int recno, uint8_t* buffer);
  // Stores the raw record at recno (RecordCount() appends).
  void PutRecord(const uint8_t* buffer, int recno);
  // The value of the BLOB field at field (length bytes of a raw record), read by
  // TParadoxBlobFile from the table opened for reading, or through pxlib from the BLOB
  // file of a table being written.
  std::string ReadBlob(const uint8_t* field, int length, bool graphic);
  // Puts value into the BLOB field at field (in the record, or in the BLOB file).
  void PutBlob(uint8_t* field, int length, const std::string& value);
  // Writes the primary index file for the first keyFields fields (the records must be in
  // key order) to path.
  void WritePrimaryIndex(const std::string& path, int keyFields);
  // Closes pxlib's files now, raising what pxlib reported.
  void Close();

  pxdoc_t* Handle() const { return FDoc; }
  // Raises Exception with pxlib's last error and what when result is negative.
  void Check(int result, const std::string& what);

private:
  TParadoxDocument(std::string path, int64_t allocationLimit);
  static void OnError(pxdoc_t* doc, int type, const char* message, void* data);
  static void* Allocate(pxdoc_t* doc, size_t size, const char* caller);
  static void* Reallocate(pxdoc_t* doc, void* memory, size_t size, const char* caller);
  static void Release(pxdoc_t* doc, void* memory);
  void MakeDocument();
  [[noreturn]] void Fail(const std::string& what);

  std::string FPath;
  int64_t FAllocationLimit;   // the largest single allocation pxlib may make
  pxdoc_t* FDoc = nullptr;
  TParadoxHeader FHeader;
  std::string FLastError;     // pxlib's last error message
  bool FHasBlobFile = false;
  std::unique_ptr<TParadoxBlobFile> FBlobFile;  // of a table opened for reading
  std::vector<pxfield_t> FFields;  // a created table's fields, owned here for pxlib
  std::vector<std::string> FNames; // their names
};

}  // namespace ferrox
