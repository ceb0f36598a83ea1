// initdb, pg_ctl start and pg_ctl stop in a temporary folder, run as an unprivileged
// user by fork, setgid, setuid and exec when the tests run as root.
#include "foreign/odbc/testing/postgres_test_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ferrox::testing {

namespace fs = std::filesystem;

// Runs a private PostgreSQL server by calling its own programs as child processes. The constructor
// finds the programs, prepares the folders, runs initdb and then starts the server through pg_ctl;
// Stop ends it, from the destructor at the latest. Every program goes through Run, which switches
// to FUid and FGid when the tests are root, so these must be set before the first call. Where
// several installations have both programs, the last path in string order is taken, and a missing
// parent folder counts as no installation.
std::string TPostgresTestServer::BinFolder() {
  std::vector<std::string> folders;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl")) {
      folders.push_back((entry.path() / "bin").string());
    }
  }
  if (folders.empty()) {
    throw std::runtime_error(
        "PostgreSQL server programs (initdb, pg_ctl) not found under /usr/lib/postgresql: "
        "install the Debian package postgresql (scripts/setup)");
  }
  std::sort(folders.begin(), folders.end());
  return folders.back();
}

TPostgresTestServer::TPostgresTestServer() {
  std::string bin = BinFolder();
  FDataFolder = FFolder.File("data");
  FSocketFolder = FFolder.File("socket");
  FLogFile = FFolder.File("server.log");
  fs::create_directory(FSocketFolder);
  FUid = getuid();
  FGid = getgid();
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr) user = getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
    FUid = user->pw_uid;
    FGid = user->pw_gid;
    // The server's user must reach its folders: the temporary folder is made 0700.
    chmod(FFolder.Path().c_str(), 0755);
    // A failed open gives -1, which close refuses, so one test covers both calls. Owning the
    // temporary folder lets the server's user create the data folder in it, which initdb does
    // below.
    if (chown(FSocketFolder.c_str(), FUid, FGid) != 0 ||
        close(open(FLogFile.c_str(), O_CREAT | O_WRONLY, 0644)) != 0 ||
        chown(FLogFile.c_str(), FUid, FGid) != 0 || chown(FFolder.Path().c_str(), FUid, FGid) != 0) {
      throw std::runtime_error("cannot hand the server's folders to its user");
    }
  }
  if (Run(bin + "/initdb", {"-D", FDataFolder, "-U", User(), "-A", "trust", "-E", "UTF8",
                            "--no-sync", "--no-instructions"}) != 0) {
    throw std::runtime_error("initdb failed; see " + FLogFile);
  }
  // With no listen address the port number only names the socket file, so servers in different
  // folders can share it.
  std::string options = "-k " + FSocketFolder + " -c listen_addresses='' -c fsync=off -p " +
                        std::to_string(Port());
  // The -w makes pg_ctl wait until the server is ready, so tests can connect as soon as the
  // constructor returns.
  if (Run(bin + "/pg_ctl", {"-D", FDataFolder, "-l", FLogFile, "-o", options, "-w", "start"}) != 0) {
    std::ifstream log(FLogFile);
    std::stringstream text;
    text << log.rdbuf();
    throw std::runtime_error("the PostgreSQL test server did not start: " + text.str());
  }
  FRunning = true;
}

TPostgresTestServer::~TPostgresTestServer() { Stop(); }

void TPostgresTestServer::Stop() {
  if (!FRunning) return;
  // Cleared first, so that a later call, such as the destructor's, returns at once.
  FRunning = false;
  Run(BinFolder() + "/pg_ctl", {"-D", FDataFolder, "-m", "immediate", "-w", "stop"});
}

int TPostgresTestServer::Run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not change or move before execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int log = open(FLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (geteuid() == 0 && (setgid(FGid) != 0 || setuid(FUid) != 0)) _exit(126);
    // The folder inherited from the tests may be closed to the server's user.
    if (chdir(FFolder.Path().c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves out the exit handlers and stream buffers copied
    // from the parent.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // A program ended by a signal gives -1, which callers see as a failure like any other nonzero
  // status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ferrox::testing
