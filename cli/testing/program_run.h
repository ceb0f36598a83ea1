// Helpers of the cli tests: a fresh temporary folder, whole-file reads and writes, and
// running a built program with standard input from a file and its output captured, with
// or without a terminal of its own to answer its questions on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/os/testing/temp_folder.h"

namespace ferrox::testing {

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
  long PeakMemoryKiB = 0;  // the program's peak resident set size
  std::string Out;    // standard output
  std::string Err;    // standard error
};

// Runs program with args, standard input read from inputPath, in a new session so that
// it has no controlling terminal. Output is collected through files in folder. A
// fileSizeLimit of 0 or more keeps the program from writing any file beyond that many
// bytes (writes beyond fail as on a full disk).
inline TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const TTempFolder& folder, const std::string& inputPath = "/dev/null",
                              int64_t fileSizeLimit = -1) {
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
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails instead of killing
      const rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  TProgramRun run;
  int status = 0;
  struct rusage usage {};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.PeakMemoryKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  }
  run.Out = ReadFileText(outPath);
  run.Err = ReadFileText(errPath);
  return run;
}

// Waits until the program has switched the terminal's echo off (the terminal settings are
// shared by both ends), so that a test can tell whether what it types is shown.
inline void WaitForEchoOff(int master, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; ++waited) {
    termios settings{};
    if (tcgetattr(master, &settings) != 0 || (settings.c_lflag & ECHO) == 0) return;
    usleep(1000);
  }
}

struct TTerminalRun {
  TProgramRun Run;
  std::string Transcript;  // everything the program wrote to its terminal
};

// A question the program asks on its terminal, and what is typed when it shows (after
// the echo is off, for a masked question); or, with Signal set, the signal sent to the
// program instead, as a user's Ctrl-C at that point.
struct TTerminalAnswer {
  std::string Prompt;
  std::string Typed;
  bool Masked = true;
  int Signal = 0;
};

// The standard streams that are the terminal too, besides its being the controlling one.
struct TTerminalStreams {
  bool Input = false;
  bool Error = false;
};

// Runs program as RunProgram does, but with a pseudo-terminal as its controlling terminal
// (and as its standard input or error where streams say so).
// Each time the terminal shows the next answer's prompt (after the previous answer), its
// text and a line end are entered on it. A program that stays silent on its terminal for
// timeoutMs is taken as hung and killed, so that a test fails instead of waiting for ever.
inline TTerminalRun RunProgramAnsweringOnTerminal(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const TTempFolder& folder,
                                                  const std::vector<TTerminalAnswer>& answers,
                                                  const std::string& inputPath = "/dev/null",
                                                  int timeoutMs = 20000,
                                                  TTerminalStreams streams = {}) {
  TTerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slaveName = ptsname(master);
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
    close(master);
    // The first terminal a session leader opens becomes its controlling terminal.
    const int terminal = open(slaveName.c_str(), O_RDWR);
    const int in = streams.Input ? terminal : open(inputPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = streams.Error ? terminal : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (terminal < 0 || in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  size_t answered = 0;     // answers typed so far
  size_t searchFrom = 0;   // the transcript before this was answered already
  bool hung = false;
  for (;;) {
    pollfd waiting = {master, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) {
      hung = true;
      break;
    }
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // the program closed the terminal
    result.Transcript.append(buffer, size_t(got));
    if (answered < answers.size()) {
      const size_t at = result.Transcript.find(answers[answered].Prompt, searchFrom);
      if (at != std::string::npos) {
        const TTerminalAnswer& answer = answers[answered];
        if (answer.Signal != 0) {
          kill(child, answer.Signal);
          ++answered;
        } else {
          if (answer.Masked) WaitForEchoOff(master, timeoutMs);
          const std::string line = answer.Typed + "\n";
          if (write(master, line.data(), line.size()) == ssize_t(line.size())) ++answered;
        }
        searchFrom = at + answer.Prompt.size();
      }
    }
  }
  close(master);
  if (hung && child > 0) kill(child, SIGKILL);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.Run.ExitCode = WEXITSTATUS(status);
  result.Run.Out = ReadFileText(outPath);
  result.Run.Err = ReadFileText(errPath);
  return result;
}

// The same with one question: typed is entered once the terminal shows prompt.
inline TTerminalRun RunProgramOnTerminal(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const TTempFolder& folder, const std::string& prompt,
                                         const std::string& typed,
                                         const std::string& inputPath = "/dev/null",
                                         int timeoutMs = 20000) {
  return RunProgramAnsweringOnTerminal(program, args, folder, {{prompt, typed}}, inputPath,
                                       timeoutMs);
}

}  // namespace ferrox::testing
