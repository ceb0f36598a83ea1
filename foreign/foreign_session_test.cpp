// Tests of TForeignSession and the database-name rule: the table list of a directory by
// the drivers' extensions, patterns, the alias list, and the choice of a table's driver.
#include "foreign/foreign_session.h"

#include <fstream>

#include <gtest/gtest.h>

#include "foreign/foreign_database_name.h"
#include "foreign/testing/fake_driver.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using testing::TFakeDriver;

// Each test gets an empty session with three fake drivers: dBASE for .dbf, Paradox as the default
// type for .db, and ODBC for aliases. Directory listings run over real files in a temporary
// folder, while alias answers come from what a test puts into the ODBC fake. The last test needs
// no session and checks the name helpers directly.
class ForeignSessionTest : public ::testing::Test {
protected:
  ForeignSessionTest() {
    auto dbase = std::make_unique<TFakeDriver>("dBASE", ttDBase, std::vector<std::string>{".dbf"});
    auto paradox = std::make_unique<TFakeDriver>("Paradox", ttDefault, std::vector<std::string>{".db"});
    auto odbc = std::make_unique<TFakeDriver>("ODBC", ttODBC, std::vector<std::string>{}, true);
    // The plain pointers are taken before the moves, which leave the local owners null. The
    // session then owns the drivers, and the pointers serve to set up the fakes and compare
    // results.
    FDBase = dbase.get();
    FParadox = paradox.get();
    FOdbc = odbc.get();
    FSession.AddDriver(std::move(dbase));
    FSession.AddDriver(std::move(paradox));
    FSession.AddDriver(std::move(odbc));
  }
  // The temporary stream closes at the end of the statement, so the file is on disk before a
  // listing looks for it.
  void Touch(const std::string& name) { std::ofstream(FFolder.File(name)) << "x"; }

  TTempFolder FFolder;
  TForeignSession FSession;
  TFakeDriver* FDBase;
  TFakeDriver* FParadox;
  TFakeDriver* FOdbc;
};

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

TEST_F(ForeignSessionTest, DirectoryListsTableFilesOfEveryDriverSortedWithoutCompanions) {
  for (const char* name : {"orders.dbf", "orders.dbt", "orders.mdx", "Cust.DB", "Cust.px",
                           "notes.txt", "ZETA.DBF", "noextension"}) {
    Touch(name);
  }
  // Its name has a served extension, so only the check for directories keeps it out of the list.
  std::filesystem::create_directory(FFolder.File("sub.dbf"));
  TStringList list;
  list.Add("stale entry");
  FSession.GetTableNames(FFolder.Path(), "", true, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Cust.DB", "ZETA.DBF", "orders.dbf"}));

  FSession.GetTableNames(FFolder.Path(), "", false, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Cust", "ZETA", "orders"}));

  FSession.GetTableNames(FFolder.Path() + "/", "o*", true, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"orders.dbf"}));
  // The "?" stands for the E and case is ignored, so the pattern finds "ZETA.DBF".
  FSession.GetTableNames(FFolder.Path(), "z?TA.dbf", true, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ZETA.DBF"}));
}

TEST_F(ForeignSessionTest, MissingDirectoryAndUnopenableAliasRaise) {
  TStringList list;
  EXPECT_EQ(MessageOf([&] { FSession.GetTableNames(FFolder.File("gone"), "", true, true, list); }),
            "Directory \"" + FFolder.File("gone") + "\" does not exist");
  // An alias driver is present, so the error is the one the fake raises, not the session's own
  // "Unknown alias".
  EXPECT_EQ(MessageOf([&] { FSession.GetTableNames("NoSuchAlias", "", true, true, list); }),
            "Alias NoSuchAlias cannot be opened");
}

TEST_F(ForeignSessionTest, AliasesAndTheirTablesComeFromTheAliasDriver) {
  FOdbc->AliasNames = {"Sales", "Stock"};
  // The key joins alias and table with "|", and indexing is enough to add the entry.
  FOdbc->Tables["Sales|customers"];
  FOdbc->Tables["Sales|orders"];
  FOdbc->Tables["Stock|items"];
  TStringList list;
  FSession.GetAliasNames(list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Sales", "Stock"}));
  FSession.GetTableNames("Sales", "", true, false, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"customers", "orders"}));
}

TEST_F(ForeignSessionTest, DriverFollowsSourceKindAndExtension) {
  struct Case {
    std::string database, table;
    TForeignDriver* expected;
  } cases[] = {
      {"/data", "a.dbf", FDBase},   {"/data", "A.DBF", FDBase}, {"/data", "a.db", FParadox},
      {"/data", "a", FParadox},     {"./data", "a", FParadox},  {"data/", "a.dbf", FDBase},
      {"Sales", "a.dbf", FOdbc},    {"Sales", "dbo.a", FOdbc},
  };
  // The rows with "Sales" show that an alias ignores the extension: "a.dbf" goes to ODBC there but
  // to dBASE under "/data". "A.DBF" shows that case does not matter.
  for (const Case& c : cases) {
    EXPECT_EQ(&FSession.DriverFor({c.database, c.table}), c.expected) << c.database << " " << c.table;
  }
  EXPECT_EQ(MessageOf([&] { FSession.DriverFor({"/data", "a.xls"}); }),
            "No driver serves table \"a.xls\" of \"/data\"");
}

TEST(ForeignDatabaseNameTest, TableNamesNeverLeaveTheirDirectory) {
  EXPECT_EQ(TableFilePath("/d", "a.dbf"), "/d/a.dbf");
  EXPECT_EQ(TableFilePath("/d/", "a.dbf"), "/d/a.dbf");
  for (const char* bad : {"", ".", "..", "../a.dbf", "sub/a.dbf", "/etc/passwd"}) {
    EXPECT_EQ(MessageOf([&] { TableFilePath("/d", bad); }),
              std::string("Invalid table name \"") + bad + "\"");
  }
  EXPECT_EQ(TableNameExtension("Orders.DBF"), ".dbf");
  EXPECT_EQ(TableNameExtension("orders"), "");
  // A leading dot starts the name and not an extension.
  EXPECT_EQ(TableNameExtension(".hidden"), "");
  // The dot in the directory "/d.x" must stay untouched; a file without an extension, as in the
  // next check, has the new one appended.
  EXPECT_EQ(ReplaceFileExtension("/d.x/orders.dbf", ".dbt"), "/d.x/orders.dbt");
  EXPECT_EQ(ReplaceFileExtension("/d.x/orders", ".dbt"), "/d.x/orders.dbt");
}

}  // namespace
}  // namespace ferrox
