// Tests of the transfer run with an ODBC alias on the other side: a SQLite database made by
// the sqlite3 program, imported into a KVD file through the SQLite ODBC driver, and
// exported into a second SQLite database whose rows sqlite3 reads back; the same with two
// databases of a PostgreSQL server of the test's own, made and read back by psql.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "foreign/odbc/testing/odbc_test_config.h"
#include "foreign/odbc/testing/postgres_test_server.h"
#include "transfer/testing/transfer_fixture.h"
#include "transfer/transfer_run.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// What command prints on its standard output; it must succeed.
std::string Output(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) {
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return output;
}

// What sqlite3 prints for sql on the database file path.
std::string Sqlite(const std::string& path, const std::string& sql) {
  return Output("sqlite3 '" + path + "' \"" + sql + "\"");
}

// What psql prints for sql on a database of the server: rows of values joined by "|".
std::string Psql(const TPostgresTestServer& server, const std::string& database,
                 const std::string& sql) {
  return Output("PGCLIENTENCODING=UTF8 psql -X -q -A -t -v ON_ERROR_STOP=1 -h '" +
                server.SocketFolder() + "' -p " + std::to_string(server.Port()) + " -U " +
                server.User() + " -d " + database + " -c \"" + sql + "\"");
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

// A PostgreSQL table of every kind of column the mapping keeps (text, integers beyond 32
// bits, a double, a date, a Boolean, a text of any length), with NULLs and text outside
// ASCII, imported from one database of the server and exported into another: psql reads
// the same rows from both.
TEST_F(OdbcTransferTest, PostgresTableImportedAndExportedIntoAnotherDatabase) {
  TPostgresTestServer server;
  Psql(server, "postgres", "CREATE DATABASE back;");
  Psql(server, "postgres",
       "CREATE TABLE items (id integer PRIMARY KEY, name varchar(20), price double precision, "
       "added date, big bigint, paid boolean, note text);"
       "INSERT INTO items VALUES (1, 'Café', 2.5, '2024-02-29', 3000000000, true, 'a long note'),"
       " (2, 'Tea', NULL, NULL, NULL, false, NULL), (7, NULL, 0.125, '1999-12-31', -5, NULL, 'Grüße');");
  for (const char* alias : {"pg", "pgback"})
    FConfig.AddUserDataSource(alias, {{"Driver", "PostgreSQL Unicode"},
                                      {"Servername", server.SocketFolder()},
                                      {"Port", std::to_string(server.Port())},
                                      {"Database", std::string(alias) == "pg" ? "postgres" : "back"},
                                      {"Username", server.User()},
                                      {"BoolsAsChar", "0"},
                                      {"ByteaAsLongVarBinary", "1"},
                                      {"UseDeclareFetch", "1"}});
  TTransferRun run(FSession);
  TTransferChoices choices;
  choices.ForeignDatabase = "pg";
  choices.ForeignIsAlias = true;
  choices.DatabaseFile = DatabaseFile();
  choices.Tables = {"items"};
  ASSERT_EQ(run.Run(choices), TTransferOutcome::AllSucceeded) << run.LogText();
  choices.Direction = TTransferDirection::Export;
  choices.ForeignDatabase = "pgback";
  ASSERT_EQ(run.Run(choices), TTransferOutcome::AllSucceeded) << run.LogText();

  const std::string select = "SELECT id, name, price, added, big, paid, note FROM items ORDER BY id;";
  const std::string rows = "1|Café|2.5|2024-02-29|3000000000|t|a long note\n"
                           "2|Tea||||f|\n"
                           "7||0.125|1999-12-31|-5||Grüße\n";
  EXPECT_EQ(Psql(server, "postgres", select), rows);
  EXPECT_EQ(Psql(server, "back", select), rows);
}

}  // namespace
}  // namespace ferrox
