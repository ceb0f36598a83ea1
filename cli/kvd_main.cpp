// The kvd program: inspect, check and change KVD database files from the command line.
// Every failure ends as one "kvd: " line on standard error and a non-zero exit code.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/kvd_command_line.h"

namespace {

// Messages of lower layers may span lines; kvd reports each failure on one.
void ReportFailure(const char* message) {
  std::string line = message;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "kvd: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return ferrox::RunKvd(argc, argv);
  } catch (const ferrox::EKvdUsageError& error) {
    ReportFailure(error.what());
    return ferrox::kKvdExitUsage;
  } catch (const ferrox::EKvdExit& error) {
    ReportFailure(error.what());
    return error.ExitCode();
  } catch (const std::exception& error) {
    ReportFailure(error.what());
    return ferrox::kKvdExitFailure;
  }
}
