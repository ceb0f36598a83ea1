// Tests of the transfer run with an ODBC alias on the other side: a SQLite database made by
// the sqlite3 program, imported into a KVD file through the SQLite ODBC driver, and
// exported into a second SQLite database whose rows sqlite3 reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "foreign/odbc/testing/odbc_test_config.h"
#include "transfer/testing/transfer_fixture.h"
#include "transfer/transfer_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// What sqlite3 prints for sql on the database file path.
std::string Sqlite(const std::string& path, const std::string& sql) {
  const std::string command = "sqlite3 '" + path + "' \"" + sql + "\"";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) {
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return output;
}

class OdbcTransferTest : public TransferFixture {
protected:
  TOdbcTestConfig FConfig;
};

TEST_F(OdbcTransferTest, SqliteTableImportedAndExportedIntoAnotherAlias) {
  const std::string shop = FConfig.Folder().File("shop.sqlite");
  const std::string back = FConfig.Folder().File("back.sqlite");
  Sqlite(shop, "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20), price REAL);"
               "INSERT INTO items VALUES (1, 'Café', 2.5), (2, 'Tea', NULL), (7, NULL, 0.125);");
  Sqlite(back, "CREATE TABLE unrelated (x INTEGER);");
  FConfig.AddSqliteDataSource("shop", shop);
  FConfig.AddSqliteDataSource("back", back);

  TTransferRun run(FSession);
  TTransferChoices choices;
  choices.ForeignDatabase = "shop";
  choices.ForeignIsAlias = true;
  choices.DatabaseFile = DatabaseFile();
  choices.Tables = {"items"};
  ASSERT_EQ(run.Run(choices), TTransferOutcome::AllSucceeded) << run.LogText();
  EXPECT_NE(run.LogText().find("Importing tables from BDE alias \"shop\" ...\r\n"), std::string::npos);
  auto engine = Engine("items");
  engine->Open();
  std::vector<std::string> rows;
  for (engine->First(); !engine->Eof(); engine->Next())
    rows.push_back(engine->FieldByName("id").AsString() + "|" + engine->FieldByName("name").AsString() +
                   "|" + engine->FieldByName("price").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"1|Café|2.5", "2|Tea|", "7||0.125"}));
  engine->Close();

  choices.Direction = TTransferDirection::Export;
  choices.ForeignDatabase = "back";
  ASSERT_EQ(run.Run(choices), TTransferOutcome::AllSucceeded) << run.LogText();
  EXPECT_EQ(Sqlite(back, "SELECT id, name, price FROM items ORDER BY id;"),
            "1|Café|2.5\n2|Tea|\n7||0.125\n");
}

}  // namespace
}  // namespace ferrox
