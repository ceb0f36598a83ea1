// The commands and options of kvd as CLI11 sees them, and the dispatch of the parsed
// request. Every command takes --password-file; none takes a password itself.
#include "cli/kvd_command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "cli/kvd_container_commands.h"
#include "cli/kvd_file_commands.h"
#include "cli/kvd_table_commands.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Declares each kvd command as a CLI11 subcommand whose options write straight into one
// TKvdRequest, then hands the filled request to the function that carries the command out. RunKvd
// drives it: it declares the commands, turns away an unknown first word, parses, and passes the
// request to ShowHelp or to Dispatch. The chosen command's callback puts its name into
// request.Command, and Dispatch looks the function up by that name. The request is the only state
// the steps share, and it has to outlive the parse because the options hold references into it.
constexpr char kPasswordFileHelp[] =
    "read the container's password from the first line of this file (without it kvd asks on "
    "the terminal when the container is encrypted; with create it makes the container "
    "encrypted)";

// Builds what every container command shares; callers add their own options to the returned
// subcommand, which app owns. CLI11 fills positionals in the order they were added, so DB comes
// first on the command line and whatever a caller adds follows it.
CLI::App* AddCommand(CLI::App& app, TKvdRequest& request, const char* name,
                     const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("DB", request.Database, "the container file (KVD database file)")->required();
  command->add_option("--password-file", request.PasswordFile, kPasswordFileHelp)->type_name("F");
  // CLI11 only makes sure that the value is a number. Whether it names a usable code page comes
  // out in Dispatch, when SetEngineCodePage is called.
  command->add_option("--code-page", request.CodePage,
                      "the single-byte code page of names inside the container (1250 to 1258, "
                      "874); without it the locale's")
      ->type_name("N");
  // The callback runs once the parse has succeeded, so request.Command stays empty after a usage
  // error. It keeps the bare pointer name, not a copy of the text, so callers must pass a string
  // that lives until then, as the literals here do.
  command->callback([&request, name] { request.Command = name; });
  return command;
}

bool IsCommand(CLI::App& app, const std::string& word) {
  // The filter that accepts everything matters: without a filter CLI11 returns only the
  // subcommands already parsed, and RunKvd asks before parsing, when there are none.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->get_name() == word) return true;
  return false;
}

constexpr char kTablePasswordFileHelp[] =
    "read the table's own password from the first line of this file (for an encrypted table)";

// Adds the TABLE positional after DB, as in "kvd schema db.kvd T". The commands share the fields
// of request.Table without mixing them up, since one run accepts a single command.
CLI::App* AddTableCommand(CLI::App& app, TKvdRequest& request, const char* name,
                          const char* description) {
  CLI::App* command = AddCommand(app, request, name, description);
  command->add_option("TABLE", request.Table.TableName, "the table's name")->required();
  command->add_option("--table-password-file", request.Table.TablePasswordFile,
                      kTablePasswordFileHelp)
      ->type_name("F");
  return command;
}

void DeclareDumpAndFind(CLI::App& app, TKvdRequest& request) {
  TKvdTableRequest& table = request.Table;
  CLI::App* dump = AddTableCommand(app, request, "dump", "write a table's records as CSV, header first");
  // The option is kept in a variable so that --filter-options can name it in needs() below.
  CLI::Option* filter = dump->add_option(
      "--filter", table.Filter,
      "only the records the expression accepts, e.g. \"Name = 'Ab' and not (Age > 30)\"");
  filter->type_name("TEXT");
  // One argument is split at the commas and each piece is checked against the two words:
  // "case-insensitive,no-partial-compare" gives two elements, while a misspelt piece is a usage
  // error. needs() refuses the options without a --filter they could apply to.
  dump->add_option("--filter-options", table.FilterOptions,
                   "case-insensitive and/or no-partial-compare (whole strings, not prefixes), "
                   "joined by \",\"")
      ->type_name("OPTIONS")
      ->delimiter(',')
      ->check(CLI::IsMember({"case-insensitive", "no-partial-compare"}))
      ->needs(filter);
  CLI::Option* index = dump->add_option("--index", table.IndexName,
                                        "in the order of the index NAME");
  index->type_name("NAME");
  // Both options choose the order of the records, so excludes() makes giving the two together a
  // usage error rather than letting one silently win.
  dump->add_option("--index-fields", table.IndexFieldNames,
                   "in the order of the first index on these fields, joined by \";\"")
      ->type_name("FIELDS")
      ->excludes(index);
  CLI::App* find = AddTableCommand(app, request, "find",
                                   "print the first record whose fields have the values as one "
                                   "CSV row without header (exit 1 when there is none)");
  // Fields and values arrive as two plain strings, such as "N;A" and "5,n5". Nothing here splits
  // them or compares how many there are; that is left to KvdFind.
  find->add_option("--fields", table.KeyFields, "the key fields, joined by \";\"")
      ->type_name("FIELDS")
      ->required();
  find->add_option("--values", table.KeyValues,
                   "their values as one CSV row in kvd dump's cell forms (quote a value that "
                   "holds a comma)")
      ->type_name("VALUES")
      ->required();
  find->add_flag("--case-insensitive", table.CaseInsensitive, "strings compare without regard to case");
  find->add_flag("--partial-key", table.PartialKey, "a string value matches every value that begins with it");
}

void DeclareTableCommands(CLI::App& app, TKvdRequest& request) {
  // Made with AddCommand instead of AddTableCommand because it takes no TABLE; it therefore has to
  // add --table-password-file itself.
  AddCommand(app, request, "tables",
             "list the tables: name, records, fields, indexes, encrypted, compression")
      ->add_option("--table-password-file", request.Table.TablePasswordFile,
                   "the password of the encrypted tables, which are listed without it")
      ->type_name("F");
  CLI::App* schema = AddTableCommand(app, request, "schema",
                                     "show a table's fields, indexes and settings");
  schema->add_flag("--json", request.Table.Json, "as one JSON object");
  CLI::App* load = AddTableCommand(app, request, "load",
                                   "create TABLE and append every row of a CSV file to it");
  load->add_option("--csv", request.Table.CsvFile, "the CSV file, with a header row; - for "
                                                   "standard input")
      ->type_name("FILE")
      ->required();
  load->add_option("--fields", request.Table.FieldSpec,
                   "the fields: Name:Type[:Size][:required] joined by \",\"")
      ->type_name("SPEC")
      ->required();
  // Bound to a vector, so the option may be repeated and each use appends one index specification,
  // which is still unparsed text at this point.
  load->add_option("--index", request.Table.Indexes,
                   "an index NAME:FIELDS[:OPTIONS], fields joined by \";\", options by \"+\" "
                   "(primary, unique, descending, case-insensitive)")
      ->type_name("INDEX");
  load->add_flag("--auto-indexes", request.Table.AutoIndexes, "an index on every column");
  // capture_default_str copies the bound field's present value into the help, so the default is
  // set in one place, the initializer in TKvdTableRequest. The same holds for --block-size below
  // and --mode of create.
  load->add_option("--compression", request.Table.Compression, "BLOB compression")
      ->check(CLI::IsMember({"none", "fastest", "default", "max"}))
      ->capture_default_str();
  load->add_option("--block-size", request.Table.BlockSize, "the BLOB block size in bytes")
      ->type_name("N")
      ->capture_default_str();
  // Sets request.Table.Encrypt, which is separate from the request.Encrypt that the flag of the
  // same name sets for create.
  load->add_flag("--encrypt", request.Table.Encrypt,
                 "encrypt the table with the password of --table-password-file");
  load->add_flag("--replace", request.Table.Replace, "replace a table of the same name");
  DeclareDumpAndFind(app, request);
  AddTableCommand(app, request, "drop", "delete a table and its files");
}

void DeclareCommands(CLI::App& app, TKvdRequest& request) {
  CLI::App* create = AddCommand(app, request, "create",
                                "create a new empty container; a password makes it encrypted");
  create->add_option("--mode", request.Mode, "page geometry: compact, normal or large")
      ->check(CLI::IsMember(KvdModes()))
      ->capture_default_str();
  create->add_flag("--encrypt", request.Encrypt,
                   "encrypt the container with a password asked twice on the terminal");
  // Kept as text because of the suffixes; a malformed or too small size passes the parse and is
  // left to the command.
  create->add_option("--part-size", request.PartSize,
                     "split the container into part files of at most SIZE bytes (K, M, G "
                     "suffixes; at least 380), for volumes with a file-size limit")
      ->type_name("SIZE");

  AddCommand(app, request, "info", "show the container header");
  AddCommand(app, request, "files", "list every file and folder with its size");

  CLI::App* put = AddCommand(app, request, "put",
                             "store FILE (or standard input) as NAME, making folders as needed; "
                             "more NAME FILE pairs, or a folder with --from, in the same run");
  // The positionals fill in order: "put DB a x b y" gives Name "a", InputFile "x" and MorePuts
  // {"b", "y"}. MorePuts is a flat list, and the parse does not check that it holds whole pairs.
  put->add_option("NAME", request.Name, "the file's path inside the container")->required();
  put->add_option("FILE", request.InputFile, "the file to store; standard input without it");
  put->add_option("PAIRS", request.MorePuts, "further NAME FILE pairs to store");
  put->add_option("--from", request.PutFolder,
                  "store every file below FOLDER as NAME/its path below FOLDER")
      ->type_name("FOLDER");

  CLI::App* get = AddCommand(app, request, "get", "write file NAME to standard output");
  get->add_option("NAME", request.Name, "the file's path inside the container")->required();

  CLI::App* rm = AddCommand(app, request, "rm", "delete file NAME (or an empty folder)");
  rm->add_option("NAME", request.Name, "the path inside the container")->required();

  CLI::App* check = AddCommand(app, request, "check",
                               "check the container's consistency: \"ok\", or one line per "
                               "problem and a summary with exit 1 (9 for warnings alone)");
  check->add_flag("--repair", request.Repair,
                  "rebuild the free-space maps and delete the partial files of interrupted "
                  "puts, after saying what will be done and keeping a copy as DB.bak");
  check->add_flag("--yes", request.AssumeYes, "with --repair: repair without asking");
  check->add_option("--table-password-file", request.Table.TablePasswordFile,
                    kTablePasswordFileHelp)
      ->type_name("F");

  CLI::App* recover = AddCommand(app, request, "recover",
                                 "copy every file that can still be read into the new "
                                 "container OUT (whole, or up to its first damaged page)");
  recover->add_option("OUT", request.Output, "the new container; it must not exist")->required();

  AddCommand(app, request, "compact",
             "rewrite the container without its free space; every file and folder is kept");

  DeclareTableCommands(app, request);

  // Not made with AddCommand, which would demand a DB. The command to explain goes into
  // request.Name, the field that put, get and rm use for the path inside the container.
  CLI::App* help = app.add_subcommand("help", "show the help of kvd or of one command");
  help->add_option("COMMAND", request.Name, "the command to explain");
  help->callback([&request] { request.Command = "help"; });
}

// Repeats by hand the meaning of the kKvdExit constants in the header, so a code that is added or
// changed there has to be changed here too.
constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  success (check: the database is sound)\n"
    "  1  the command failed, or the database is damaged (check: problems were found)\n"
    "  2  the command line is wrong\n"
    "  3  the database is in use by another process (locked)\n"
    "  4  the database is read-only and the command changes it\n"
    "  5  the file is not a KVD database file (an empty or a foreign file)\n"
    "  6  there is no such file\n"
    "  7  the name is a folder or not a regular file\n"
    "  8  the password does not open the database, or the table password the table\n"
    "  9  check: no damage, but pages are lost to the container (check --repair frees them)";

// The command the user was typing, for pointing a usage error at its own help.
std::string ParsedCommand(CLI::App& app) {
  // Looks at CLI11's own counts because the callback that sets request.Command has not run when
  // the parse fails. The answer is empty when the error came before any command was recognized.
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->count() > 0) return command->get_name();
  return "";
}

// Help that was asked for goes to standard output with exit code 0; an unknown name gives one line
// on standard error and the usage code.
int ShowHelp(CLI::App& app, const std::string& commandName) {
  if (commandName.empty()) {
    // app.help() would show the selected command's help: the help command's own.
    std::fputs(app.get_formatter()->make_help(&app, "kvd", CLI::AppFormatMode::Normal).c_str(), stdout);
    return kKvdExitSuccess;
  }
  // Has to come before get_subcommand below, which throws for a name it does not know. "help" is a
  // declared subcommand, so it needs its own test to be refused here.
  if (!IsCommand(app, commandName) || commandName == "help") {
    std::fprintf(stderr, "kvd: unknown command \"%s\" (see kvd --help)\n", commandName.c_str());
    return kKvdExitUsage;
  }
  std::fputs(app.get_subcommand(commandName)->help("kvd").c_str(), stdout);
  return kKvdExitSuccess;
}

int Dispatch(const TKvdRequest& request) {
  // Set before the command runs, so that the names it handles are already converted with the
  // chosen code page; 0 leaves the engine's setting alone.
  if (request.CodePage != 0) {
    try {
      SetEngineCodePage(request.CodePage);
    } catch (const Exception& error) {
      // Raised again as a usage error so that a bad code page ends with exit code 2, like other
      // wrong arguments, and the message names the option.
      throw EKvdUsageError("--code-page " + std::to_string(request.CodePage) + ": " + error.what());
    }
  }
  // Each command declared with AddCommand or AddTableCommand needs an entry under the same name;
  // without one, at() throws std::out_of_range when the command is used. "help" has none because
  // RunKvd answers it first.
  static const std::map<std::string, int (*)(const TKvdRequest&)> kCommands = {
      {"create", KvdCreate}, {"info", KvdInfo}, {"files", KvdFiles}, {"put", KvdPut},
      {"get", KvdGet},       {"rm", KvdRm},     {"check", KvdCheck},
      {"compact", KvdCompact}, {"recover", KvdRecover}, {"tables", KvdTables},
      {"schema", KvdSchema},   {"load", KvdLoad},       {"dump", KvdDump},
      {"find", KvdFind},       {"drop", KvdDrop}};
  return kCommands.at(request.Command)(request);
}

// A usage error quotes the arguments it did not expect; what follows an option that looks
// like a password option may be a password, so such an error quotes nothing.
constexpr char kNoPasswordArguments[] =
    "passwords are not taken as arguments: name a file holding it with --password-file, or "
    "let kvd ask on the terminal";

// Matches by prefix to catch joined forms too, such as "--password=x" or "-px". Options like
// --part-size and --partial-key do not match, as their second character is a dash and they do not
// begin with "--pass" or "--pw".
bool NamesAPasswordOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The genuine option must not count, or any usage error in a command line that uses it would
    // lose its explanation.
    if (word.rfind("--password-file", 0) == 0) continue;
    if (word.rfind("--pass", 0) == 0 || word.rfind("--pw", 0) == 0 || word.rfind("-p", 0) == 0)
      return true;
  }
  return false;
}

}  // namespace

int RunKvd(int argc, char** argv) {
  CLI::App app("kvd: inspect and change KVD database files (containers)", "kvd");
  // Exactly one command. The upper limit is also what lets "kvd help put" work: once help is
  // taken, "put" is no longer read as a command and reaches COMMAND as plain text.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kvd ") + FERROX_VERSION);
  app.footer(kExitCodes);
  TKvdRequest request;
  // Must precede the check of the first word, since IsCommand searches the subcommands declared
  // here.
  DeclareCommands(app, request);
  // CLI11 would only say that a command is missing.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::fprintf(stderr, "kvd: unknown command \"%s\" (see kvd --help)\n", argv[1]);
    return kKvdExitUsage;
  }
  // Only the parse is guarded; what Dispatch raises later, EKvdUsageError included, passes through
  // to the caller.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version as exceptions with exit code 0; exit() prints their text
    // and returns that 0.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    const std::string command = ParsedCommand(app);
    const std::string text = NamesAPasswordOption(argc, argv) ? kNoPasswordArguments : error.what();
    // Points at the nearest help: "see kvd load --help" after an error within load, "see kvd
    // --help" when no command was recognized.
    std::fprintf(stderr, "kvd: %s (see kvd %s--help)\n", text.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kKvdExitUsage;
  }
  if (request.Command == "help") return ShowHelp(app, request.Name);
  return Dispatch(request);
}

}  // namespace ferrox
