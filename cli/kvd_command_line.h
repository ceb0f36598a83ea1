// The command line of kvd: its commands and options, parsed with CLI11, and the dispatch
// of a parsed command to the function that carries it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

// What a table command was asked to do, beyond the database.
struct TKvdTableRequest {
  std::string TableName;               // schema, load, dump, find, drop
  std::string TablePasswordFile;       // the table password's file, for an encrypted table
  bool Json = false;                   // schema --json
  std::string CsvFile;                 // load: the CSV file; "-" for standard input
  std::string FieldSpec;               // load: Name:Type[:Size][:required],...
  std::vector<std::string> Indexes;    // load: NAME:FIELDS[:OPTIONS] each
  bool AutoIndexes = false;            // load: an index on every column
  std::string Compression = "none";    // load: none, fastest, default or max
  int32_t BlockSize = 512;             // load: the BLOB block size
  bool Encrypt = false;                // load: encrypt the new table (needs the password file)
  bool Replace = false;                // load: replace a table of the same name
  std::string Filter;                  // dump: the filter expression; empty for none
  std::vector<std::string> FilterOptions;  // dump: case-insensitive, no-partial-compare
  std::string IndexName;               // dump: the index that orders the records
  std::string IndexFieldNames;         // dump: the fields an ordering index begins with
  std::string KeyFields;               // find: the key fields, joined by ";"
  std::string KeyValues;               // find: their values as one CSV row
  bool CaseInsensitive = false;        // find: strings compare without regard to case
  bool PartialKey = false;             // find: a string value matches what begins with it
};

// What one run of kvd was asked to do.
struct TKvdRequest {
  std::string Command;          // "create", "info", "files", "put", "get", "rm", "check", ...
  std::string Database;         // the container file
  std::string Name;             // the file inside the container (put, get, rm)
  std::string InputFile;        // put: the file to store; empty for standard input
  std::vector<std::string> MorePuts;  // put: further NAME FILE pairs, stored in the same run
  std::string PutFolder;        // put --from: a folder whose files are stored below NAME
  std::string Mode = "normal";  // create: compact, normal or large
  std::string PasswordFile;     // empty when none was named
  int CodePage = 0;             // --code-page: the engine's code page for names; 0: the locale's
  bool Encrypt = false;         // create: ask for a new password on the terminal
  std::string PartSize;         // create: the largest size of each part file; empty: automatic
  bool Repair = false;          // check --repair: mend the free-space maps and partial files
  bool AssumeYes = false;       // check --repair --yes: do not ask before repairing
  std::string Output;           // recover: the new container that receives the files
  TKvdTableRequest Table;       // the table commands: tables, schema, load, dump, find, drop
};

// A command line or an argument kvd cannot use; kvd exits with 2 for it.
class EKvdUsageError : public Exception {
public:
  using Exception::Exception;
};

// Exit codes; scripts tell the causes apart by them (listed in kvd --help and the README).
constexpr int kKvdExitSuccess = 0;
constexpr int kKvdExitFailure = 1;        // the command failed; check: the database is damaged
constexpr int kKvdExitUsage = 2;          // the command line is wrong
constexpr int kKvdExitLocked = 3;         // another process has the database open
constexpr int kKvdExitReadOnly = 4;       // the database may not be written (or read)
constexpr int kKvdExitNotKvd = 5;         // the file is no KVD database file at all
constexpr int kKvdExitMissing = 6;        // there is no such file
constexpr int kKvdExitNotAFile = 7;       // a folder, a FIFO or a device
constexpr int kKvdExitWrongPassword = 8;  // the password does not open the database
constexpr int kKvdExitWarnings = 9;       // check: only space is lost (leaked pages)

// A failure with its own exit code.
class EKvdExit : public Exception {
public:
  EKvdExit(int exitCode, const std::string& message) : Exception(message), FExitCode(exitCode) {}
  int ExitCode() const noexcept { return FExitCode; }

private:
  int FExitCode;  // one of the kKvdExit codes
};

// Parses the command line and runs the command; returns the exit code. Help goes to
// standard output; usage errors are printed as one "kvd: " line on standard error. Failures
// of the command itself are raised for the caller to report.
int RunKvd(int argc, char** argv);

}  // namespace ferrox
