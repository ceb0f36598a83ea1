// The commands and options of kvd as CLI11 sees them, and the dispatch of the parsed
// request. Every command takes --password-file; none takes a password itself.
#include "cli/kvd_command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "cli/kvd_container_commands.h"
#include "cli/kvd_file_commands.h"

namespace ferrox {
namespace {

constexpr char kPasswordFileHelp[] =
    "read the container's password from the first line of this file (without it kvd asks on "
    "the terminal when the container is encrypted)";

CLI::App* AddCommand(CLI::App& app, TKvdRequest& request, const char* name,
                     const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("DB", request.Database, "the container file (KVD database file)")->required();
  command->add_option("--password-file", request.PasswordFile, kPasswordFileHelp)->type_name("F");
  command->callback([&request, name] { request.Command = name; });
  return command;
}

void DeclareCommands(CLI::App& app, TKvdRequest& request) {
  CLI::App* create = AddCommand(app, request, "create",
                                "create a new empty container; a password makes it encrypted");
  create->add_option("--mode", request.Mode, "page geometry: compact, normal or large")
      ->check(CLI::IsMember(KvdModes()))
      ->capture_default_str();

  AddCommand(app, request, "info", "show the container header");
  AddCommand(app, request, "files", "list every file and folder with its size");

  CLI::App* put = AddCommand(app, request, "put",
                             "store FILE (or standard input) as NAME, making folders as needed");
  put->add_option("NAME", request.Name, "the file's path inside the container")->required();
  put->add_option("FILE", request.InputFile, "the file to store; standard input without it");

  CLI::App* get = AddCommand(app, request, "get", "write file NAME to standard output");
  get->add_option("NAME", request.Name, "the file's path inside the container")->required();

  CLI::App* rm = AddCommand(app, request, "rm", "delete file NAME (or an empty folder)");
  rm->add_option("NAME", request.Name, "the path inside the container")->required();

  AddCommand(app, request, "check",
             "check the container's consistency; exit 1 with one line per problem");
}

bool IsCommand(CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->get_name() == word) return true;
  return false;
}

int Dispatch(const TKvdRequest& request) {
  static const std::map<std::string, int (*)(const TKvdRequest&)> kCommands = {
      {"create", KvdCreate}, {"info", KvdInfo}, {"files", KvdFiles}, {"put", KvdPut},
      {"get", KvdGet},       {"rm", KvdRm},     {"check", KvdCheck}};
  return kCommands.at(request.Command)(request);
}

}  // namespace

int RunKvd(int argc, char** argv) {
  CLI::App app("kvd: inspect and change KVD database files (containers)", "kvd");
  app.require_subcommand(1);
  TKvdRequest request;
  DeclareCommands(app, request);
  // CLI11 would only say that a command is missing.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::fprintf(stderr, "kvd: unknown command \"%s\" (see kvd --help)\n", argv[1]);
    return kKvdExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "kvd: %s (see kvd --help)\n", error.what());
    return kKvdExitUsage;
  }
  return Dispatch(request);
}

}  // namespace ferrox
