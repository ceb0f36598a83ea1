// SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics and SQLGetTypeInfo, read into
// the plain structures and the index definitions of the data-access layer.
#include "foreign/odbc/odbc_catalog.h"

#include <algorithm>
#include <map>

#include "foreign/odbc/odbc_statement.h"

namespace ferrox {

namespace {

// Column numbers of the catalog result sets (fixed by the ODBC standard).
constexpr int kTablesName = 3, kTablesType = 4;
// Column 2 is read only to notice that one name is held by several schemas.
constexpr int kColumnsSchema = 2;
constexpr int kColumnsName = 4, kColumnsDataType = 5, kColumnsTypeName = 6,
              kColumnsSize = 7, kColumnsDecimals = 9, kColumnsNullable = 11;
constexpr int kKeysColumn = 4, kKeysSequence = 5, kKeysName = 6;
constexpr int kStatsNonUnique = 4, kStatsIndexName = 6, kStatsType = 7, kStatsPosition = 8,
              kStatsColumn = 9, kStatsAscDesc = 10;
constexpr int kTypeName = 1, kTypeDataType = 2, kTypeSize = 3, kTypeCreateParams = 6,
              kTypeAutoUnique = 12;

std::u16string Wide(const std::string& text) { return ToSqlWide(text); }

// Joins names the way index definitions expect them: A and B give "A;B", a single name stays as it
// is, and an empty list gives an empty string.
std::string JoinFields(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
  return text;
}

}  // namespace

// SQLTables and SQLColumns treat the table name as a search pattern, in which "_" stands for any
// one character and "%" for any run. With the escape character "\", the name a_b becomes a\_b. The
// escape character itself is escaped too, or it would swallow the character after it.
std::string TOdbcCatalog::EscapePattern(const std::string& name) {
  // The buffer starts zeroed, so if the driver writes nothing the escape reads as empty and the
  // name is passed on unchanged. Its size is given in bytes, as SQLGetInfoW expects, not in
  // characters.
  SQLWCHAR buffer[8] = {};
  SQLSMALLINT length = 0;
  SQLGetInfoW(FConnection.Handle(), SQL_SEARCH_PATTERN_ESCAPE, buffer, sizeof(buffer), &length);
  std::string escape = FromSqlWide(buffer);
  if (escape.empty()) return name;
  std::string pattern;
  for (char c : name) {
    if (c == '_' || c == '%' || escape == std::string(1, c)) pattern += escape;
    pattern += c;
  }
  return pattern;
}

std::vector<std::string> TOdbcCatalog::TableNames(bool systemTables) {
  TOdbcStatement statement(FConnection, FConnection.Context());
  std::u16string types = Wide(systemTables ? "TABLE,SYSTEM TABLE" : "TABLE");
  statement.Check(SQLTablesW(statement.Handle(), nullptr, 0, nullptr, 0, nullptr, 0,
                             SqlWidePtr(types), SQL_NTS),
                  "listing the tables");
  std::vector<std::string> names;
  while (statement.Fetch()) {
    // Columns are read in their order, which every driver allows.
    std::string name = statement.TextOr(kTablesName);
    std::string type = statement.TextOr(kTablesType);
    // The type is tested again on each row, so a driver that returns more than the requested types
    // still adds no views to the list.
    if (type == "TABLE" || (systemTables && type == "SYSTEM TABLE")) names.push_back(name);
  }
  return names;
}

// The pattern only narrows the search. The exact, case-sensitive comparison on each row decides,
// so a match that differs in case, or one let in by an unescaped "_", does not count.
bool TOdbcCatalog::TableExists(const std::string& table) {
  TOdbcStatement statement(FConnection, FConnection.Context().WithTable(table));
  std::u16string name = Wide(EscapePattern(table));
  statement.Check(SQLTablesW(statement.Handle(), nullptr, 0, nullptr, 0, SqlWidePtr(name),
                             SQL_NTS, nullptr, 0),
                  "looking for the table");
  while (statement.Fetch()) {
    if (statement.TextOr(kTablesName) == table) return true;
  }
  return false;
}

std::vector<TOdbcColumn> TOdbcCatalog::Columns(const std::string& table) {
  TOdbcStatement statement(FConnection, FConnection.Context().WithTable(table));
  std::u16string name = Wide(EscapePattern(table));
  statement.Check(SQLColumnsW(statement.Handle(), nullptr, 0, nullptr, 0, SqlWidePtr(name),
                              SQL_NTS, nullptr, 0),
                  "reading the columns");
  std::vector<TOdbcColumn> columns;
  std::string schema;
  while (statement.Fetch()) {
    // Tables of the same name in two schemas would mix their columns: refused instead.
    std::string rowSchema = statement.TextOr(kColumnsSchema);
    // The first row fixes the schema and every later row must agree with it.
    if (columns.empty()) schema = rowSchema;
    if (rowSchema != schema) {
      OdbcFail(statement.Context(), "the name is a table of more than one schema (\"" + schema +
                                        "\", \"" + rowSchema + "\")");
    }
    TOdbcColumn column;
    column.Name = statement.TextOr(kColumnsName);
    column.SqlType = SQLSMALLINT(statement.IntegerOr(kColumnsDataType, SQL_UNKNOWN_TYPE));
    column.TypeName = statement.TextOr(kColumnsTypeName);
    column.ColumnSize = statement.IntegerOr(kColumnsSize, 0);
    column.DecimalDigits = int(statement.IntegerOr(kColumnsDecimals, 0));
    // Only a definite SQL_NO_NULLS makes the column required; an unknown or absent answer counts
    // as nullable.
    column.Nullable = statement.IntegerOr(kColumnsNullable, SQL_NULLABLE) != SQL_NO_NULLS;
    columns.push_back(std::move(column));
  }
  // SQLColumns reports a missing table as an empty result and not as an error, so this is where a
  // wrong name is noticed.
  if (columns.empty()) OdbcFail(statement.Context(), "the table does not exist or has no columns");
  return columns;
}

// The name goes in unescaped here, because SQLPrimaryKeys takes it literally and an escape
// character would become part of it. keyName is written only when a row arrives, so without a
// primary key the caller's string keeps its value.
std::vector<std::string> TOdbcCatalog::PrimaryKey(const std::string& table, std::string* keyName) {
  TOdbcStatement statement(FConnection, FConnection.Context().WithTable(table));
  std::u16string name = Wide(table);
  statement.Check(SQLPrimaryKeysW(statement.Handle(), nullptr, 0, nullptr, 0, SqlWidePtr(name),
                                  SQL_NTS),
                  "reading the primary key");
  // The map sorts by key sequence, whatever order the rows come in: B with sequence 2 followed by
  // A with sequence 1 gives A, B.
  std::map<int64_t, std::string> bySequence;
  while (statement.Fetch()) {
    std::string column = statement.TextOr(kKeysColumn);
    // A row without a sequence number takes the next one by count, so after two columns it becomes
    // 3.
    int64_t sequence = statement.IntegerOr(kKeysSequence, int64_t(bySequence.size()) + 1);
    if (keyName != nullptr) *keyName = statement.TextOr(kKeysName);
    bySequence[sequence] = column;
  }
  std::vector<std::string> columns;
  for (auto& [sequence, column] : bySequence) columns.push_back(column);
  return columns;
}

// Works in two passes: the rows of SQLStatistics, one per index column, are first gathered by
// index name, and then each gathered index becomes one definition. The primary key is added before
// them so that it comes first.
void TOdbcCatalog::IndexDefs(const std::string& table, TIndexDefs& indexDefs) {
  indexDefs.Clear();
  std::string keyName;
  std::vector<std::string> key = PrimaryKey(table, &keyName);
  if (!key.empty()) indexDefs.Add(keyName, JoinFields(key), ixPrimary | ixUnique);

  struct TKeyColumn {
    int64_t Position;
    std::string Name;
    bool Descending;
  };
  struct TIndex {
    bool Unique = false;
    std::vector<TKeyColumn> Columns;
  };
  // The map below sorts by name, so the driver's order is kept separately and followed in the
  // second pass.
  std::vector<std::string> order;  // index names in the order the driver gives them
  std::map<std::string, TIndex> indexes;
  {
    TOdbcStatement statement(FConnection, FConnection.Context().WithTable(table));
    std::u16string name = Wide(table);
    statement.Check(SQLStatisticsW(statement.Handle(), nullptr, 0, nullptr, 0, SqlWidePtr(name),
                                   SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
                    "reading the indexes");
    while (statement.Fetch()) {
      // The driver answers "non-unique", so the sense is turned round. Without an answer the index
      // is taken as not unique, which promises nothing about its data.
      bool unique = statement.IntegerOr(kStatsNonUnique, SQL_TRUE) == SQL_FALSE;
      std::string indexName = statement.TextOr(kStatsIndexName);
      // A statistics row describes the table as a whole and has no key columns. The test waits
      // until the name is read because the columns are fetched in ascending order: 4, 6, 7.
      if (statement.IntegerOr(kStatsType, SQL_TABLE_STAT) == SQL_TABLE_STAT) continue;
      TKeyColumn column;
      column.Position = statement.IntegerOr(kStatsPosition, 0);
      column.Name = statement.TextOr(kStatsColumn);
      column.Descending = statement.TextOr(kStatsAscDesc) == "D";
      // This test must come before the indexing on the next line, which creates the entry; after
      // it, no name would ever be recorded.
      if (indexes.find(indexName) == indexes.end()) order.push_back(indexName);
      TIndex& index = indexes[indexName];
      index.Unique = unique;
      index.Columns.push_back(std::move(column));
    }
  }
  for (const std::string& indexName : order) {
    TIndex& index = indexes[indexName];
    // Key columns are put in key order, since the field list and the comparison with the primary
    // key both depend on it. An index on B, A is therefore not mistaken for a key on A, B.
    std::sort(index.Columns.begin(), index.Columns.end(),
              [](const TKeyColumn& a, const TKeyColumn& b) { return a.Position < b.Position; });
    std::vector<std::string> fields;
    std::vector<std::string> descending;
    for (const TKeyColumn& column : index.Columns) {
      fields.push_back(column.Name);
      if (column.Descending) descending.push_back(column.Name);
    }
    // The index that carries the primary key is reported once, as the primary index.
    if (!key.empty() && index.Unique && fields == key) continue;
    TIndexOptions options = index.Unique ? TIndexOptions(ixUnique) : TIndexOptions(0);
    // One descending column is enough to set the option, and DescFields tells which. For A
    // ascending and B descending the fields are "A;B", the option is ixDescending and DescFields
    // is "B".
    if (!descending.empty()) options |= ixDescending;
    TIndexDef& def = indexDefs.Add(indexName, JoinFields(fields), options);
    def.DescFields = JoinFields(descending);
  }
}

// The result columns are read in ascending order, as in the other catalog calls. A missing
// auto-unique answer counts as false, so the type stays available for data.
std::vector<TOdbcTypeInfo> TOdbcCatalog::TypeInfo() {
  TOdbcStatement statement(FConnection, FConnection.Context());
  statement.Check(SQLGetTypeInfoW(statement.Handle(), SQL_ALL_TYPES), "reading the type list");
  std::vector<TOdbcTypeInfo> types;
  while (statement.Fetch()) {
    TOdbcTypeInfo type;
    type.TypeName = statement.TextOr(kTypeName);
    type.SqlType = SQLSMALLINT(statement.IntegerOr(kTypeDataType, SQL_UNKNOWN_TYPE));
    type.ColumnSize = statement.IntegerOr(kTypeSize, 0);
    type.CreateParams = statement.TextOr(kTypeCreateParams);
    type.AutoUnique = statement.IntegerOr(kTypeAutoUnique, SQL_FALSE) == SQL_TRUE;
    types.push_back(std::move(type));
  }
  return types;
}

}  // namespace ferrox
