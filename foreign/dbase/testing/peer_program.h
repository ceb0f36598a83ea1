// Running the independent dBASE programs of the tests (python3-dbf, Perl's XBase) on a
// script written to a file: their standard output, or an exception with their errors.
#pragma once

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ferrox::testing {

// Runs interpreter (an absolute path, so that no user installation stands in) on script,
// saved as scriptPath; standard error joins the output.
inline std::string RunPeer(const std::string& interpreter, const std::string& scriptPath,
                           const std::string& script) {
  std::ofstream(scriptPath) << script;
  std::string command = interpreter + " " + scriptPath + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + interpreter);
  std::string output;
  char buffer[4096];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  int status = pclose(pipe);
  if (status != 0) throw std::runtime_error(interpreter + " failed: " + output);
  return output;
}

}  // namespace ferrox::testing
