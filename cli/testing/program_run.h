// Helpers of the cli tests: a fresh temporary folder, whole-file reads and writes, and
// running a built program with standard input from a file and its output captured.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ferrox::testing {

class TTempFolder {
public:
  TTempFolder() {
    std::random_device device;
    FPath = std::filesystem::temp_directory_path() /
            ("ferrox-cli-" + std::to_string(device()) + std::to_string(device()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

inline void WriteFileText(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

struct TProgramRun {
  int ExitCode = -1;  // -1 when the program did not exit normally
  std::string Out;    // standard output
  std::string Err;    // standard error
};

// Runs program with args, standard input read from inputPath, in a new session so that
// it has no controlling terminal. Output is collected through files in folder.
inline TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const TTempFolder& folder,
                              const std::string& inputPath = "/dev/null") {
  const std::string outPath = folder.File("run.stdout");
  const std::string errPath = folder.File("run.stderr");
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = open(inputPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  TProgramRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    run.ExitCode = WEXITSTATUS(status);
  run.Out = ReadFileText(outPath);
  run.Err = ReadFileText(errPath);
  return run;
}

}  // namespace ferrox::testing
