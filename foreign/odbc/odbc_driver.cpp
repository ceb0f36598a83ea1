// The alias driver: alias and table lists, existence, DROP, CREATE and opening a table.
#include "foreign/odbc/odbc_driver.h"

#include "foreign/odbc/odbc_cursor.h"
#include "foreign/odbc/odbc_source.h"

namespace ferrox {

namespace {

// A name with "/" is a directory by the rule of foreign_database_name.h; it never
// reaches the driver manager as an alias.
void CheckAliasName(const std::string& alias) {
  if (alias.find('/') != std::string::npos) {
    OdbcFail({alias, ""}, "an alias name cannot hold \"/\"");
  }
}

}  // namespace

void TOdbcDriver::GetAliasNames(TStringList& list) {
  for (const std::string& name : TOdbcSource::AliasNames()) {
    if (name.find('/') == std::string::npos) list.Add(name);
  }
}

void TOdbcDriver::GetAliasTableNames(const std::string& alias, bool systemTables,
                                     TStringList& list) {
  CheckAliasName(alias);
  TOdbcSource source(alias);
  for (const std::string& name : source.TableNames(systemTables)) list.Add(name);
}

bool TOdbcDriver::TableExists(const TForeignTableName& name) {
  CheckAliasName(name.DatabaseName);
  TOdbcSource source(name.DatabaseName);
  return source.TableExists(name.TableName);
}

void TOdbcDriver::DeleteTable(const TForeignTableName& name) {
  CheckAliasName(name.DatabaseName);
  TOdbcSource source(name.DatabaseName);
  if (source.TableExists(name.TableName)) source.DropTable(name.TableName);
}

void TOdbcDriver::CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                              const TIndexDefs& indexDefs, const TForeignTableOptions&,
                              std::vector<std::string>& messages) {
  CheckAliasName(name.DatabaseName);
  TOdbcSource source(name.DatabaseName);
  if (source.TableExists(name.TableName)) {
    OdbcFail({name.DatabaseName, name.TableName}, "the table exists already");
  }
  // SQL has no portable form for an expression index or a case-insensitive one: the first
  // is left out, the second made as an ordinary index, and the caller is told of both.
  TIndexDefs created;
  for (const TIndexDef& index : indexDefs) {
    if (index.HasOption(ixExpression)) {
      messages.push_back("Index " + index.Name + ": an expression index is not created.");
      continue;
    }
    if (index.HasOption(ixCaseInsensitive) || !index.CaseInsFields.empty()) {
      messages.push_back("Index " + index.Name + ": created case-sensitive.");
    }
    TIndexDef& added = created.Add(index.Name, index.Fields, index.Options);
    added.DescFields = index.DescFields;
  }
  source.CreateTable(name.TableName, fieldDefs, created);
}

std::unique_ptr<TForeignCursor> TOdbcDriver::OpenTable(const TForeignTableName& name,
                                                       const TForeignTableOptions&) {
  CheckAliasName(name.DatabaseName);
  return std::make_unique<TOdbcCursor>(name.DatabaseName, name.TableName);
}

}  // namespace ferrox
