// The Paradox driver: table files, deletion with the companion files, creation through
// pxlib with the primary key.
#include "foreign/paradox/paradox_driver.h"

#include <filesystem>

#include "foreign/foreign_database_name.h"
#include "foreign/paradox/paradox_cursor.h"
#include "foreign/paradox/paradox_document.h"
#include "foreign/paradox/paradox_field_types.h"
#include "foreign/paradox/paradox_record.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

namespace fs = std::filesystem;

namespace {

// The code page of the tables we create: the engine's ANSI code page, which every
// Paradox 7 reader maps.
int CreationCodePage(const TForeignTableOptions& options) {
  // 0 means that the options name no code page. The result both encodes the field names and goes
  // into the header, so the two agree.
  return options.CodePage != 0 ? options.CodePage : EngineCodePage();
}

// How many leading fields the primary index definition names, in order; raises when its
// fields are not the leading ones.
int KeyFieldCount(const TFieldDefs& fieldDefs, const TIndexDefs& indexDefs,
                  const std::string& path) {
  for (const TIndexDef& index : indexDefs) {
    // The first primary definition decides; later ones are not looked at.
    if (!index.HasOption(ixPrimary)) continue;
    std::vector<std::string> fields = SplitFieldNames(index.Fields);
    for (size_t i = 0; i < fields.size(); ++i) {
      // The count is tested first, so a key with more fields than the table raises instead of
      // indexing past the end. With fields A, B and the key "B", position 0 compares A with B and
      // raises.
      if (int(i) >= fieldDefs.Count() || !SameText(fieldDefs[int(i)].Name, fields[i])) {
        throw Exception("Paradox table \"" + path +
                        "\": the primary key must be made of the leading fields, in order");
      }
    }
    return int(fields.size());
  }
  // Without a key, Create makes a non-indexed table and no ".px" file is written.
  return 0;
}

}  // namespace

std::string TParadoxDriver::TablePath(const TForeignTableName& name) {
  std::string table = name.TableName;
  // "all" becomes "all.db", while "all.db" stays as it is.
  if (TableNameExtension(table).empty()) table += ".db";
  return TableFilePath(name.DatabaseName, table);
}

bool TParadoxDriver::TableExists(const TForeignTableName& name) {
  // A directory of that name does not count as a table, though CreateTable still refuses the name.
  return fs::is_regular_file(TablePath(name));
}

void TParadoxDriver::DeleteTable(const TForeignTableName& name) {
  std::string path = TablePath(name);
  // Errors are dropped, so a table that lacks one of its companion files is deleted just the same.
  std::error_code ignored;
  for (const char* extension : {".mb", ".px"}) {
    fs::remove(TParadoxCursor::CompanionPath(path, extension), ignored);
  }
  fs::remove(path, ignored);
}

void TParadoxDriver::CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                                 const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                                 std::vector<std::string>& messages) {
  std::string path = TablePath(name);
  // Must come before the try block: its handler deletes the files of this name, which would
  // destroy a table that was already there.
  if (fs::exists(path)) throw Exception("Paradox table \"" + path + "\" exists already");
  if (fieldDefs.Count() == 0) throw Exception("Paradox table \"" + path + "\": a table needs fields");
  if (fieldDefs.Count() > 255) {
    throw Exception("Paradox table \"" + path + "\": a table holds at most 255 fields");
  }
  int codePage = CreationCodePage(options);
  std::vector<TParadoxFieldInfo> fields;
  bool hasBlobs = false;
  for (const TFieldDef& def : fieldDefs) {
    std::string changed;
    TParadoxFieldSpec spec = ParadoxFieldSpecFor(def, &changed);
    if (!changed.empty()) messages.push_back(changed);
    TParadoxFieldInfo field;
    field.Type = spec.Type;
    field.Size = spec.Size;
    field.Length = spec.Size;
    bool replaced = false;
    // Cut after the conversion, so the 25 counts bytes of the code page and not of UTF-8: "Имя"
    // takes 3 bytes in 1251 but 6 in UTF-8.
    field.Name = Utf8ToAnsi(def.Name, codePage, &replaced).substr(0, 25);
    if (replaced) messages.push_back("Field " + def.Name + ": its name lost characters of code page " + std::to_string(codePage) + ".");
    hasBlobs = hasBlobs || IsParadoxBlobType(spec.Type);
    fields.push_back(field);
  }
  // Raises before any file is made, so a wrong key leaves nothing behind.
  int keyFields = KeyFieldCount(fieldDefs, indexDefs, path);
  for (const TIndexDef& index : indexDefs) {
    if (!index.HasOption(ixPrimary)) {
      messages.push_back("Index " + index.Name +
                         ": not created, since pxlib writes no secondary Paradox indexes.");
    }
  }
  // An empty path tells Create to make no BLOB file.
  std::string blobPath = hasBlobs ? ReplaceFileExtension(path, ".mb") : std::string();
  try {
    std::unique_ptr<TParadoxDocument> document = TParadoxDocument::Create(
        path, fs::path(path).filename().string(), blobPath, fields, keyFields, codePage);
    // The table has no records yet, so the key order that WritePrimaryIndex requires holds
    // trivially.
    if (keyFields > 0) document->WritePrimaryIndex(ReplaceFileExtension(path, ".px"), keyFields);
    // Raises what pxlib reports on closing, which the destructor would drop; that failure then
    // also removes the files.
    document->Close();
  } catch (...) {
    // The document was destroyed when the try block was left, so its files are closed before they
    // are deleted.
    DeleteTable(name);
    throw;
  }
  if (hasBlobs) {
    // An empty BLOB file still has its header block; pxlib may leave it short.
    std::error_code error;
    // Measured after Close, when pxlib has finished writing the file.
    uintmax_t size = fs::file_size(blobPath, error);
    // Rounds up to whole 4 KiB blocks: 100 bytes become 4096 and 5000 become 8192, while a
    // multiple of 4096 is left alone.
    if (!error && size % 4096 != 0) fs::resize_file(blobPath, (size / 4096 + 1) * 4096, error);
  }
}

std::unique_ptr<TForeignCursor> TParadoxDriver::OpenTable(const TForeignTableName& name,
                                                          const TForeignTableOptions& options) {
  return std::make_unique<TParadoxCursor>(TablePath(name), options);
}

}  // namespace ferrox
