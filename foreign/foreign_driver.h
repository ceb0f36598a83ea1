// The driver seam of the foreign database interface: TForeignDriver serves one kind of
// source (a kind of table file in a directory, or the aliases), TForeignCursor is one
// open table of a driver. TForeignSession chooses the driver; TForeignTable and the
// session are the only callers, so a new driver plugs in without touching their users.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_row.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/system/string_list.h"

namespace ferrox {

// The kind of a foreign table. ttDefault is the type a name without an extension takes
// in a directory (a Paradox table); every other driver answers its own kind.
enum TTableType : uint8_t { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII, ttODBC };

// Where a table lives: DatabaseName is a directory path or an alias name (see
// foreign_database_name.h); TableName is as GetTableNames lists it.
struct TForeignTableName {
  std::string DatabaseName;
  std::string TableName;
};

// Choices a caller may make for one table; drivers ignore those that do not concern them.
struct TForeignTableOptions {
  // Code page of the table's text, overriding what the file says; 0 keeps the file's.
  int CodePage = 0;
  // dBASE level a new table is written at (3, 4, 5 or 7); 0 takes the lowest level that
  // holds the field and index definitions.
  int DBaseLevel = 0;
};

// One open table: its definitions and its records by position. Positions are the
// driver's own numbers of stored records (0-based, dense or not); only visible records
// are ever answered (a deleted dBASE record is skipped). Owned by the TForeignTable that
// opened it; used on one thread.
class TForeignCursor {
public:
  virtual ~TForeignCursor() = default;

  // Definitions as they stand in the source.
  virtual void GetFieldDefs(TFieldDefs& defs) = 0;
  virtual void GetIndexDefs(TIndexDefs& defs) = 0;
  // Code page of ftString and memo text in rows and BLOBs; 0 when text is UTF-8.
  virtual int CodePage() = 0;
  // Visible records, or -1 when the driver cannot tell without reading them all.
  virtual int RecordCount() = 0;
  // Position of the first visible record after position (-1 asks for the first one), or
  // -1 when there is none.
  virtual int64_t NextRecord(int64_t position) = 0;
  // Position of the last visible record before position (-1 asks for the last one), or
  // -1 when there is none. A forward-only driver may raise.
  virtual int64_t PriorRecord(int64_t position) = 0;
  // Fills row (laid out by the table from GetFieldDefs) with the record at position.
  virtual void ReadRecord(int64_t position, TForeignRow& row) = 0;
  // The value of a BLOB column whose row holds reference (text in CodePage()).
  virtual std::string ReadBlob(int column, int64_t reference) = 0;
  // The same into value, whose storage a driver may reuse (an import reads a memo a record).
  virtual void ReadBlobInto(int column, int64_t reference, std::string& value) {
    value = ReadBlob(column, reference);
  }
  // Stores a new record after the others and answers its position. blobs holds one value
  // for each column (used for BLOB columns; a NULL BLOB column has an empty value).
  virtual int64_t AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) = 0;
  // Writes what AppendRecord left in buffers (called by Close; may raise).
  virtual void Flush() {}
};

// A kind of source. Directory drivers serve table files by extension; an alias driver
// serves the named data sources. Drivers live in their session from AddDriver to the
// session's end; their operations may be called for any table of their kind.
class TForeignDriver {
public:
  virtual ~TForeignDriver() = default;

  // A short name for messages ("dBASE", "Paradox", "ODBC").
  virtual std::string Name() const = 0;
  virtual TTableType TableType() const = 0;

  // Directory drivers: the lower-case extensions, with their dot, of the table files they
  // serve (".dbf"); the driver of the default type also serves names without one.
  virtual std::vector<std::string> Extensions() const { return {}; }
  // The alias driver answers true (and lists and opens aliases).
  virtual bool ServesAliases() const { return false; }
  // Every alias name, one an entry; called on the alias driver only.
  virtual void GetAliasNames(TStringList& /*list*/) {}
  // The tables of an alias (raises when it cannot be opened); called on the alias driver.
  virtual void GetAliasTableNames(const std::string& /*alias*/, bool /*systemTables*/,
                                  TStringList& /*list*/) {}

  virtual bool TableExists(const TForeignTableName& name) = 0;
  // Removes the table and its companion files; a table that is not there is no error.
  virtual void DeleteTable(const TForeignTableName& name) = 0;
  // Creates an empty table; raises when one exists already or the definitions cannot
  // be stored. messages receives what was changed to fit (a cut name, and the like).
  virtual void CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                           const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                           std::vector<std::string>& messages) = 0;
  // Opens the table for reading and appending; raises when it is missing or damaged.
  virtual std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName& name,
                                                    const TForeignTableOptions& options) = 0;
};

}  // namespace ferrox
