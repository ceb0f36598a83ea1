// TForeignSession: the alias list, the table list of a directory or an alias, and the
// choice of a table's driver by the source and the table name's extension.
#include "foreign/foreign_session.h"

#include <algorithm>

#include "foreign/foreign_database_name.h"
#include "platform/os/file_system.h"
#include "platform/system/exception.h"
#include "platform/system/wildcard_mask.h"

namespace ferrox {

// A database name takes one of two routes: a directory name leads to a search of the drivers by
// file extension, and anything else goes to the alias driver. Both searches follow the order in
// which drivers were added, and the first match wins. A table list is gathered from either source
// and then filtered and sorted by the same steps.
static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

static bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern.empty()) return true;
  return MatchesWildcardMask(name, pattern,
                             [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

void TForeignSession::AddDriver(std::unique_ptr<TForeignDriver> driver) {
  FDrivers.push_back(std::move(driver));
}

TForeignDriver* TForeignSession::AliasDriver() const {
  for (const auto& driver : FDrivers) {
    if (driver->ServesAliases()) return driver.get();
  }
  return nullptr;
}

TForeignDriver* TForeignSession::DirectoryDriverFor(const std::string& extension) const {
  for (const auto& driver : FDrivers) {
    if (driver->ServesAliases()) continue;
    // A name without an extension goes to the default type wherever that driver stands in the
    // list: "a" passes over a dBASE driver added earlier.
    if (extension.empty() && driver->TableType() == ttDefault) return driver.get();
    std::vector<std::string> served = driver->Extensions();
    if (std::find(served.begin(), served.end(), extension) != served.end()) return driver.get();
  }
  return nullptr;
}

void TForeignSession::GetAliasNames(TStringList& list) {
  list.Clear();
  if (TForeignDriver* driver = AliasDriver()) driver->GetAliasNames(list);
}

void TForeignSession::GetTableNames(const std::string& databaseName, const std::string& pattern,
                                    bool extensions, bool systemTables, TStringList& list) {
  // Names are gathered apart from the caller's list, so a call that raises leaves that list empty.
  list.Clear();
  TStringList names;
  if (IsDirectoryDatabaseName(databaseName)) {
    if (!DirectoryExists(databaseName)) {
      throw Exception("Directory \"" + databaseName + "\" does not exist");
    }
    for (const TFileEntry& entry : FindFiles(databaseName, "*")) {
      std::string extension = TableNameExtension(entry.Name);
      // The empty extension is ruled out first, since DirectoryDriverFor("") would answer with the
      // default driver and list every such file.
      if (entry.IsDirectory || extension.empty() || !DirectoryDriverFor(extension)) continue;
      // Only the extension's length counts here, so its case does not matter: "ZETA.DBF" loses 4
      // of its 8 characters and gives "ZETA". The pattern is later matched against this shortened
      // name.
      names.Add(extensions ? entry.Name : entry.Name.substr(0, entry.Name.size() - extension.size()));
    }
  } else {
    TForeignDriver* driver = AliasDriver();
    if (driver == nullptr) throw Exception("Unknown alias \"" + databaseName + "\"");
    driver->GetAliasTableNames(databaseName, systemTables, names);
  }
  std::vector<std::string> matching;
  for (int i = 0; i < names.Count(); ++i) {
    if (MatchesPattern(names[i], pattern)) matching.push_back(names[i]);
  }
  // The order is by character code, unlike the matching, which ignores case: "ZETA" comes before
  // "orders".
  std::sort(matching.begin(), matching.end());
  for (std::string& name : matching) list.Add(std::move(name));
}

TForeignDriver& TForeignSession::DriverFor(const TForeignTableName& name) {
  TForeignDriver* driver = nullptr;
  if (IsDirectoryDatabaseName(name.DatabaseName)) {
    driver = DirectoryDriverFor(TableNameExtension(name.TableName));
  } else {
    driver = AliasDriver();
  }
  if (driver == nullptr) {
    throw Exception("No driver serves table \"" + name.TableName + "\" of \"" +
                    name.DatabaseName + "\"");
  }
  return *driver;
}

TForeignSession& ForeignSession() {
  static TForeignSession session;
  return session;
}

}  // namespace ferrox
