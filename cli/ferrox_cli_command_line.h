// The command line of ferrox-cli: its commands and options, parsed with CLI11, and the
// dispatch of a parsed command to the function that carries it out.
#pragma once

#include <string>

namespace ferrox {

// What one run of ferrox-cli was asked to do.
struct TFerroxCliRequest {
  std::string Command;  // "aliases", "tables", "schema", "dump"
  std::string Source;   // a directory (a name with "/") or an alias name
  std::string Table;    // as `tables` lists it
  bool Json = false;    // schema: JSON instead of lines
  int CodePage = 0;     // file sources: the code page of the tables' text, 0 = the file's
};

// Exit codes.
constexpr int kFerroxCliExitSuccess = 0;
constexpr int kFerroxCliExitFailure = 1;
constexpr int kFerroxCliExitUsage = 2;

// Parses the command line and runs the command; returns the exit code. Help goes to
// standard output; usage errors are printed as one "ferrox-cli: " line on standard error.
// Failures of the command itself are raised for the caller to report.
int RunFerroxCli(int argc, char** argv);

}  // namespace ferrox
