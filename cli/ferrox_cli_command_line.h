// The command line of ferrox-cli: its commands and options, parsed with CLI11, and the
// dispatch of a parsed command to the function that carries it out.
#pragma once

#include <string>
#include <vector>

namespace ferrox {

// What one run of ferrox-cli was asked to do.
struct TFerroxCliRequest {
  std::string Command;  // "aliases", "tables", "schema", "dump", "import", "export"
  std::string Source;   // a directory (a name with "/") or an alias name
  std::string Table;    // as `tables` lists it
  bool Json = false;    // schema: JSON instead of lines
  int CodePage = 0;     // file sources: the code page of the tables' text, 0 = the file's
  // import and export
  std::string Database;                // the KVD database file
  std::vector<std::string> Tables;     // the tables to transfer
  bool AllTables = false;              // every table of the source instead
  bool AutoIndexes = false;            // import: the engine's automatic column indexes
  std::string Overwrite = "ask";       // "ask", "yes", "no" or "all"
  std::string TablePasswordFile;       // export: the file holding encrypted tables' password
  std::string LogFile;                 // the log there instead of on standard output
};

// Exit codes.
constexpr int kFerroxCliExitSuccess = 0;
constexpr int kFerroxCliExitFailure = 1;  // also: a transfer could not start
constexpr int kFerroxCliExitUsage = 2;
constexpr int kFerroxCliExitSomeFailed = 3;   // a transfer ran, but some tables failed
constexpr int kFerroxCliExitCancelled = 130;  // a transfer stopped by Ctrl-C between tables

// Parses the command line and runs the command; returns the exit code. Help goes to
// standard output; usage errors are printed as one "ferrox-cli: " line on standard error.
// Failures of the command itself are raised for the caller to report.
int RunFerroxCli(int argc, char** argv);

}  // namespace ferrox
