// The commands and options of ferrox-cli as CLI11 sees them, and the dispatch of the
// parsed request.
#include "cli/ferrox_cli_command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "cli/ferrox_cli_foreign_commands.h"
#include "cli/ferrox_cli_transfer_commands.h"

namespace ferrox {
namespace {

// Turns the command line into one TFerroxCliRequest and hands it to the function of the chosen
// command. DeclareCommands binds the options to fields of the request, parsing fills them, the
// command's callback stores its name, and Dispatch looks that name up. No command runs until
// parsing has succeeded; usage errors go to standard error and end with kFerroxCliExitUsage.
constexpr char kSourceHelp[] =
    "a directory of table files (any name with a '/': /data, ./data, data/) or an ODBC alias "
    "(a name without '/')";
constexpr char kCodePageHelp[] =
    "the code page of the tables' text in a directory (866, 1251, ...), instead of the one the "
    "files name";

// The callback runs during parsing, once the command is recognised. It keeps a reference to
// request and the bare pointer name, so both must live until then; the callers pass string
// literals.
CLI::App* AddCommand(CLI::App& app, TFerroxCliRequest& request, const char* name,
                     const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->callback([&request, name] { request.Command = name; });
  return command;
}

void AddTableArguments(CLI::App* command, TFerroxCliRequest& request) {
  command->add_option("SOURCE", request.Source, kSourceHelp)->required();
  command->add_option("TABLE", request.Table, "the table, as `tables` lists it")->required();
  command->add_option("--code-page", request.CodePage, kCodePageHelp)->type_name("N");
}

void AddTransferOptions(CLI::App* command, TFerroxCliRequest& request) {
  CLI::Option* tables = command->add_option("TABLE", request.Tables, "the tables, as `tables` lists them");
  CLI::Option* all = command->add_flag("--all", request.AllTables, "every table of the source");
  // TABLE together with --all is a parse error; giving neither passes here and is left to the
  // command.
  tables->excludes(all);
  // Any other answer is refused while parsing; without the option the request keeps its initial
  // value.
  command->add_option("--overwrite", request.Overwrite,
                      "an existing destination table: ask on the terminal, or yes, no or all")
      ->check(CLI::IsMember({"ask", "yes", "no", "all"}))
      ->type_name("ANSWER");
  command->add_option("--log", request.LogFile, "write the log to FILE instead of standard output")
      ->type_name("FILE");
}

// Several commands bind the same field, which works because one run accepts a single command.
void DeclareCommands(CLI::App& app, TFerroxCliRequest& request) {
  AddCommand(app, request, "aliases", "list the alias names (ODBC data sources)");
  CLI::App* tables = AddCommand(app, request, "tables", "list the tables of SOURCE");
  tables->add_option("SOURCE", request.Source, kSourceHelp)->required();
  CLI::App* schema = AddCommand(app, request, "schema", "show the fields and indexes of TABLE");
  AddTableArguments(schema, request);
  schema->add_flag("--json", request.Json, "one JSON object instead of lines");
  CLI::App* dump = AddCommand(app, request, "dump",
                              "write the records of TABLE to standard output as CSV");
  AddTableArguments(dump, request);

  CLI::App* import = AddCommand(app, request, "import",
                                "copy tables of SOURCE into the KVD database file DB");
  import->add_option("SOURCE", request.Source, kSourceHelp)->required();
  import->add_option("DB", request.Database, "the KVD database file (created when it does not exist)")
      ->required();
  import->add_flag("--auto-indexes", request.AutoIndexes,
                   "build the engine's automatic index on every column");
  AddTransferOptions(import, request);
  CLI::App* exportCommand = AddCommand(app, request, "export",
                                       "copy tables of the KVD database file DB into DEST");
  exportCommand->add_option("DB", request.Database, "the KVD database file (it must exist)")
      ->required();
  // Source holds the foreign side in both directions, so here it is the destination. Positional
  // arguments fill in the order of declaration: DB, then DEST, then the table names.
  exportCommand->add_option("DEST", request.Source, kSourceHelp)->required();
  exportCommand->add_option("--table-password-file", request.TablePasswordFile,
                            "a file whose first line is the password of encrypted tables")
      ->type_name("FILE");
  AddTransferOptions(exportCommand, request);
}

bool IsCommand(CLI::App& app, const std::string& word) {
  // A filter that accepts everything makes CLI11 return the declared commands; without one it
  // returns those already parsed, and at this point there are none.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->get_name() == word) return true;
  return false;
}

int Dispatch(const TFerroxCliRequest& request) {
  static const std::map<std::string, int (*)(const TFerroxCliRequest&)> kCommands = {
      {"aliases", CliAliases}, {"tables", CliTables}, {"schema", CliSchema}, {"dump", CliDump},
      {"import", CliImport},   {"export", CliExport}};
  // at throws for a name missing from the map, so a command added in DeclareCommands needs an
  // entry here too.
  return kCommands.at(request.Command)(request);
}

}  // namespace

int RunFerroxCli(int argc, char** argv) {
  CLI::App app("ferrox-cli: move tables between foreign databases and KVD database files",
               "ferrox-cli");
  app.require_subcommand(1);
  TFerroxCliRequest request;
  DeclareCommands(app, request);
  // Checked before parsing so that the message names the wrong word: "ferrox-cli dmup Sales"
  // reports dmup. A first argument starting with '-' goes to the parser, as does an empty command
  // line, which require_subcommand makes an error.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::fprintf(stderr, "ferrox-cli: unknown command \"%s\" (see ferrox-cli --help)\n", argv[1]);
    return kFerroxCliExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports a help request by an exception too, with exit code 0; app.exit prints the text
    // and returns that code.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "ferrox-cli: %s (see ferrox-cli --help)\n", error.what());
    return kFerroxCliExitUsage;
  }
  return Dispatch(request);
}

}  // namespace ferrox
