// The commands and options of ferrox-cli as CLI11 sees them, and the dispatch of the
// parsed request.
#include "cli/ferrox_cli_command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "cli/ferrox_cli_foreign_commands.h"

namespace ferrox {
namespace {

constexpr char kSourceHelp[] =
    "a directory of table files (any name with a '/': /data, ./data, data/) or an ODBC alias "
    "(a name without '/')";
constexpr char kCodePageHelp[] =
    "the code page of the tables' text in a directory (866, 1251, ...), instead of the one the "
    "files name";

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
}

bool IsCommand(CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->get_name() == word) return true;
  return false;
}

int Dispatch(const TFerroxCliRequest& request) {
  static const std::map<std::string, int (*)(const TFerroxCliRequest&)> kCommands = {
      {"aliases", CliAliases}, {"tables", CliTables}, {"schema", CliSchema}, {"dump", CliDump}};
  return kCommands.at(request.Command)(request);
}

}  // namespace

int RunFerroxCli(int argc, char** argv) {
  CLI::App app("ferrox-cli: move tables between foreign databases and KVD database files",
               "ferrox-cli");
  app.require_subcommand(1);
  TFerroxCliRequest request;
  DeclareCommands(app, request);
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::fprintf(stderr, "ferrox-cli: unknown command \"%s\" (see ferrox-cli --help)\n", argv[1]);
    return kFerroxCliExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "ferrox-cli: %s (see ferrox-cli --help)\n", error.what());
    return kFerroxCliExitUsage;
  }
  return Dispatch(request);
}

}  // namespace ferrox
