// TDBaseDriver: table files by name in their directory, and their companions.
#include "foreign/dbase/dbase_driver.h"

#include "foreign/dbase/dbase_cursor.h"
#include "foreign/dbase/dbase_table_creator.h"
#include "foreign/foreign_database_name.h"
#include "platform/os/file_system.h"
#include "platform/system/exception.h"

namespace ferrox {

namespace {

// Each operation turns the table's name into a path here and works on that path, keeping nothing
// between calls. Deleting and opening look for the file first, while creating hands the path
// straight on. What lies inside the files is left to CreateDBaseTable and TDBaseCursor.
std::string PathOf(const TForeignTableName& name) {
  return TableFilePath(name.DatabaseName, name.TableName);
}

}  // namespace

bool TDBaseDriver::TableExists(const TForeignTableName& name) { return FileExists(PathOf(name)); }

// The companions go before the table file, each in both spellings because a file system may tell
// case apart. A missing table passes quietly; one that exists but cannot be deleted raises.
void TDBaseDriver::DeleteTable(const TForeignTableName& name) {
  std::string path = PathOf(name);
  for (const char* extension : {".dbt", ".DBT", ".fpt", ".FPT", ".mdx", ".MDX"}) {
    std::string companion = ReplaceFileExtension(path, extension);
    if (FileExists(companion)) DeleteFile(companion);
  }
  if (FileExists(path) && !DeleteFile(path)) {
    throw Exception("dBASE table " + path + " cannot be deleted");
  }
}

void TDBaseDriver::CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                               const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                               std::vector<std::string>& messages) {
  dbase::TDBaseCreateRequest request;
  request.Level = options.DBaseLevel;
  request.CodePage = options.CodePage;
  dbase::CreateDBaseTable(PathOf(name), fieldDefs, indexDefs, request, messages);
}

std::unique_ptr<TForeignCursor> TDBaseDriver::OpenTable(const TForeignTableName& name,
                                                        const TForeignTableOptions& options) {
  std::string path = PathOf(name);
  // Checked before the cursor is built, so that a missing table raises with its path.
  if (!FileExists(path)) throw Exception("dBASE table " + path + " does not exist");
  return std::make_unique<dbase::TDBaseCursor>(path, options);
}

}  // namespace ferrox
