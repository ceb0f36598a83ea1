// A test fixture over each real database the ODBC tests use: one alias "db" of the
// SQLite driver (a file in a temporary folder) or of PostgreSQL (a server of the test's
// own), chosen by the test parameter.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foreign/odbc/testing/odbc_test_config.h"
#include "foreign/odbc/testing/postgres_test_server.h"

namespace ferrox::testing {

enum class TOdbcBackend { Sqlite, Postgres };

inline std::string OdbcBackendName(const ::testing::TestParamInfo<TOdbcBackend>& info) {
  return info.param == TOdbcBackend::Sqlite ? "Sqlite" : "Postgres";
}

class OdbcBackendTest : public ::testing::TestWithParam<TOdbcBackend> {
protected:
  void SetUp() override {
    if (GetParam() == TOdbcBackend::Sqlite) {
      FConfig.AddSqliteDataSource("db", FConfig.Folder().File("test.sqlite"));
      return;
    }
    FServer = std::make_unique<TPostgresTestServer>();
    FConfig.AddUserDataSource("db", {{"Driver", "PostgreSQL Unicode"},
                                     {"Servername", FServer->SocketFolder()},
                                     {"Port", std::to_string(FServer->Port())},
                                     {"Database", "postgres"},
                                     {"Username", FServer->User()},
                                     {"BoolsAsChar", "0"},
                                     {"ByteaAsLongVarBinary", "1"},
                                     {"UseDeclareFetch", "1"}});
  }

  TOdbcTestConfig FConfig;
  std::unique_ptr<TPostgresTestServer> FServer;
};

}  // namespace ferrox::testing
