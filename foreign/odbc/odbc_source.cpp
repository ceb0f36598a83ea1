// An alias as a foreign database: catalog look-ups, CREATE TABLE and CREATE INDEX,
// DROP TABLE, COUNT(*) and the row readers and writers.
#include "foreign/odbc/odbc_source.h"

#include "foreign/odbc/odbc_sql_text.h"
#include "foreign/odbc/odbc_statement.h"
#include "foreign/odbc/odbc_type_map.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Opens one connection to an alias and serves catalog look-ups, DDL, row counts, readers and
// writers over it. The connection is built from the environment and the catalog from the
// connection, so their declaration order in the class matters both for construction and for the
// reverse order of destruction. Each operation on a table puts the table name into the context, so
// that errors name alias and table, and quotes identifiers with the quote character of the
// connection. Readers and writers borrow the connection and must be gone before the source is.
TOdbcSource::TOdbcSource(const std::string& alias)
    : FConnection(FEnvironment, alias), FCatalog(FConnection) {}

// Listing needs an environment but no connection, so it works without any alias being reachable.
std::vector<std::string> TOdbcSource::AliasNames() {
  TOdbcEnvironment environment;
  return environment.DataSourceNames();
}

std::vector<std::string> TOdbcSource::TableNames(bool systemTables) {
  return FCatalog.TableNames(systemTables);
}

bool TOdbcSource::TableExists(const std::string& table) { return FCatalog.TableExists(table); }

void TOdbcSource::DescribeTable(const std::string& table, TFieldDefs& fieldDefs,
                                TIndexDefs& indexDefs, std::vector<TOdbcColumn>* columns) {
  // The catalog is asked before fieldDefs is cleared: when it raises for a missing table, the
  // caller's field definitions are still as they were.
  std::vector<TOdbcColumn> found = FCatalog.Columns(table);
  fieldDefs.Clear();
  for (const TOdbcColumn& column : found) {
    TFieldDef def = FieldDefForColumn(column);
    fieldDefs.Add(def.Name, def.DataType, def.Size, def.Required);
  }
  FCatalog.IndexDefs(table, indexDefs);
  // The move comes last because the loop above still reads found.
  if (columns != nullptr) *columns = std::move(found);
}

void TOdbcSource::CreateTable(const std::string& table, const TFieldDefs& fieldDefs,
                              const TIndexDefs& indexDefs) {
  TOdbcContext context = FConnection.Context().WithTable(table);
  if (fieldDefs.Count() == 0) OdbcFail(context, "a table needs at least one field");
  // Column types are picked from what this driver says it offers, so the same field definition can
  // become a different SQL type on another alias.
  std::vector<TOdbcTypeInfo> types = FCatalog.TypeInfo();
  std::vector<TOdbcColumnSpec> columns;
  for (const TFieldDef& field : fieldDefs) {
    columns.push_back({field.Name, ColumnTypeFor(field, types, context), field.Required});
  }
  std::vector<std::string> primaryKey;
  for (const TIndexDef& index : indexDefs) {
    // The key columns keep the order of the index's field list. Without a primary index the list
    // stays empty.
    if (index.HasOption(ixPrimary)) primaryKey = SplitFieldNames(index.Fields);
  }
  TOdbcStatement statement(FConnection, context);
  statement.ExecDirect(CreateTableSql(table, columns, primaryKey, FConnection.QuoteChar(), context));
  try {
    for (const TIndexDef& index : indexDefs) {
      if (!index.HasOption(ixPrimary)) CreateIndex(table, index);
    }
  } catch (...) {
    // The table already exists at this point, so it is dropped through a statement of its own, and
    // the original error is then raised again.
    TOdbcStatement drop(FConnection, context);
    drop.ExecDirect(DropTableSql(table, FConnection.QuoteChar(), context));
    throw;
  }
}

// Works out one direction per key field. For fields "Name;Born" with DescFields "Born" the result
// is {false, true}; with ixDescending and no DescFields it is {true, true}. Once DescFields names
// a field, ixDescending has no further effect on the others.
void TOdbcSource::CreateIndex(const std::string& table, const TIndexDef& index) {
  TOdbcContext context = FConnection.Context().WithTable(table);
  std::vector<std::string> fields = SplitFieldNames(index.Fields);
  std::vector<std::string> descFields = SplitFieldNames(index.DescFields);
  std::vector<bool> descending;
  for (const std::string& field : fields) {
    bool listed = false;
    for (const std::string& desc : descFields) listed = listed || SameText(desc, field);
    // ixDescending without a field list sorts every key field descending.
    descending.push_back(listed || (descFields.empty() && index.HasOption(ixDescending)));
  }
  std::string name = index.Name;
  // An unnamed index on Name and Born of table People becomes "People_Name_Born".
  if (name.empty()) {
    name = table;
    for (const std::string& field : fields) name += "_" + field;
  }
  TOdbcStatement statement(FConnection, context);
  statement.ExecDirect(CreateIndexSql(name, table, fields, descending, index.HasOption(ixUnique),
                                      FConnection.QuoteChar(), context));
}

// Does not look whether the table exists; TOdbcDriver::DeleteTable asks first.
void TOdbcSource::DropTable(const std::string& table) {
  TOdbcContext context = FConnection.Context().WithTable(table);
  TOdbcStatement statement(FConnection, context);
  statement.ExecDirect(DropTableSql(table, FConnection.QuoteChar(), context));
}

int64_t TOdbcSource::RecordCount(const std::string& table) {
  TOdbcContext context = FConnection.Context().WithTable(table);
  TOdbcStatement statement(FConnection, context);
  statement.ExecDirect("SELECT COUNT(*) FROM " +
                       QuoteIdentifier(table, FConnection.QuoteChar(), context));
  int64_t count = 0;
  // COUNT(*) yields one row with one column, so a missing row or an unreadable value is an error
  // and never passes for a count of 0.
  if (!statement.Fetch() || !statement.GetInt64(1, count)) {
    OdbcFail(context, "the driver did not count the rows");
  }
  return count;
}

std::unique_ptr<TOdbcTableReader> TOdbcSource::OpenReader(const std::string& table,
                                                          const TFieldDefs& fieldDefs) {
  return std::make_unique<TOdbcTableReader>(FConnection, table, fieldDefs);
}

std::unique_ptr<TOdbcTableWriter> TOdbcSource::OpenWriter(const std::string& table,
                                                          const TFieldDefs& fieldDefs,
                                                          TOdbcInsertForm form,
                                                          size_t maxParameters) {
  TOdbcContext context = FConnection.Context().WithTable(table);
  // The catalog is read before the writer exists, because an open writer's transaction holds the
  // connection.
  std::vector<TOdbcColumn> catalog = FCatalog.Columns(table);
  std::vector<TOdbcColumn> columns;
  std::vector<TFieldType> types;
  for (const TFieldDef& field : fieldDefs) {
    const TOdbcColumn* match = nullptr;
    for (const TOdbcColumn& column : catalog) {
      if (SameText(column.Name, field.Name)) match = &column;
    }
    if (match == nullptr) OdbcFail(context, "the table has no column \"" + field.Name + "\"");
    // Columns and types grow together, in the order of fieldDefs and not of the table. Values
    // handed to the writer must follow that order. The name comes in the catalog's spelling, the
    // type from the caller's field.
    columns.push_back(*match);
    types.push_back(field.DataType);
  }
  // Reached with no columns when fieldDefs itself is empty, since an unmatched field has already
  // failed above.
  if (columns.empty()) OdbcFail(context, "no field to write");
  return std::make_unique<TOdbcTableWriter>(FConnection, table, columns, types, form,
                                            maxParameters);
}

}  // namespace ferrox
