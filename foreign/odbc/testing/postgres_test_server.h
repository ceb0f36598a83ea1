// For the ODBC tests: a real PostgreSQL server of our own, made with initdb in a
// temporary folder, listening only on a Unix socket there, and stopped at the end. When
// the tests run as root it runs as an unprivileged user (postgres, else nobody), since
// the server refuses to run as root.
#pragma once

#include <string>
#include <vector>

#include "platform/os/testing/temp_folder.h"

namespace ferrox::testing {

// Starting raises std::runtime_error with a clear message when the server's programs
// are missing (the Debian package postgresql) or when it does not start (with its log).
class TPostgresTestServer {
public:
  TPostgresTestServer();
  ~TPostgresTestServer();
  TPostgresTestServer(const TPostgresTestServer&) = delete;
  TPostgresTestServer& operator=(const TPostgresTestServer&) = delete;

  // The folder of the server's socket (what libpq takes as its host) and its port.
  const std::string& SocketFolder() const { return FSocketFolder; }
  int Port() const { return 5432; }
  // The superuser the tests connect as, without a password (trust on the socket only).
  std::string User() const { return "ferrox"; }
  // Stops the server now (a test of a refused connection); the destructor then does nothing.
  void Stop();
  // The folder that holds the server's programs (initdb, pg_ctl).
  static std::string BinFolder();

private:
  // Runs a server program as the server's user; answers its exit status.
  int Run(const std::string& program, const std::vector<std::string>& arguments);

  TTempFolder FFolder;
  std::string FDataFolder;
  std::string FSocketFolder;
  std::string FLogFile;
  unsigned FUid = 0;
  unsigned FGid = 0;
  bool FRunning = false;
};

}  // namespace ferrox::testing
