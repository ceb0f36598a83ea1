// The ferrox-cli program: the foreign databases and the transfer without a window.
// Every failure ends as one "ferrox-cli: " line on standard error and a non-zero exit code.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/ferrox_cli_command_line.h"

int main(int argc, char** argv) {
  try {
    return ferrox::RunFerroxCli(argc, argv);
  } catch (const std::exception& error) {
    std::string line = error.what();
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::fflush(stdout);
    std::fprintf(stderr, "ferrox-cli: %s\n", line.c_str());
    return ferrox::kFerroxCliExitFailure;
  }
}
