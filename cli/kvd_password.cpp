// The password sources of kvd: a password file read without leaving copies behind, and
// the terminal prompt of platform/ui on the controlling terminal.
#include "cli/kvd_password.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"
#include "platform/ui/terminal_user_interface.h"

namespace ferrox {
namespace {

// Longer first lines are not passwords (the container takes at most 32 characters); the
// bound also keeps a password file that is really a device or a huge file from being read.
constexpr size_t kMaxPasswordLine = 1024;

// Closes a descriptor when it goes out of scope.
class TDescriptor {
public:
  explicit TDescriptor(int fd) : FFd(fd) {}
  ~TDescriptor() {
    if (FFd >= 0) close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// The bytes of the first line read into line, which must hold kMaxPasswordLine + 1 bytes;
// returns its length, stopping at the first line feed or the end of the file.
size_t ReadFirstLine(int fd, const std::string& path, char* line) {
  size_t length = 0;
  while (length <= kMaxPasswordLine) {
    ssize_t got = read(fd, line + length, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw Exception("cannot read the password file " + path + ": " + std::strerror(errno));
    if (got == 0 || line[length] == '\n') return length;
    ++length;
  }
  throw Exception("the first line of the password file " + path + " is too long to be a password");
}

}  // namespace

TKvdPassword::TKvdPassword() { FText.reserve(kMaxPasswordLine + 1); }

TKvdPassword::~TKvdPassword() { Clear(); }

void TKvdPassword::Assign(std::string_view text) {
  Clear();
  FText.assign(text);
}

void TKvdPassword::Clear() {
  SecureZero(FText.data(), FText.size());
  FText.clear();
}

void ReadPasswordFile(const std::string& path, TKvdPassword& password) {
  TDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0)
    throw Exception("cannot open the password file " + path + ": " + std::strerror(errno));
  std::array<char, kMaxPasswordLine + 1> line;
  size_t length = 0;
  try {
    length = ReadFirstLine(file.Get(), path, line.data());
  } catch (...) {
    SecureZero(line.data(), line.size());
    throw;
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  password.Assign(std::string_view(line.data(), length));
  SecureZero(line.data(), line.size());
  if (password.Empty())
    throw Exception("the password file " + path + " holds no password on its first line");
}

namespace {

// One masked question on the controlling terminal; the answer is wiped from every buffer
// but password.
void AskOnTerminal(const std::string& caption, const std::string& prompt,
                   const std::string& databaseName, TKvdPassword& password,
                   const char* passwordOption = "--password-file") {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw Exception(databaseName +
                    " is encrypted and there is no terminal to ask for its password:"
                    " name a file holding it with " + passwordOption);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> terminal(fdopen(fd, "w"), std::fclose);
  if (!terminal) {
    close(fd);
    throw Exception("cannot write the password prompt to the terminal");
  }
  TTerminalUserInterface ui(fd, terminal.get());
  const std::optional<TSecureString> answer = ui.PasswordQuery(caption, prompt);
  if (answer) password.Assign(answer->View());
  if (password.Empty()) throw Exception("no password given for " + databaseName);
}

}  // namespace

void PromptPassword(const std::string& databaseName, TKvdPassword& password,
                    const char* passwordOption) {
  AskOnTerminal("Password for \"" + databaseName + "\"", "Enter password: ", databaseName,
                password, passwordOption);
}

void PromptNewPassword(const std::string& databaseName, TKvdPassword& password) {
  AskOnTerminal("New password for \"" + databaseName + "\"", "Enter password: ", databaseName,
                password);
  RequirePasswordLength(password);
  TKvdPassword again;
  AskOnTerminal("New password for \"" + databaseName + "\"", "Repeat password: ", databaseName,
                again);
  if (again.Text() != password.Text()) {
    password.Clear();
    throw Exception("the two passwords differ; " + databaseName + " was not created");
  }
}

void RequirePasswordLength(const TKvdPassword& password) {
  // Counted in characters, as the container counts them once they are in its code page.
  size_t characters = 0;
  for (unsigned char c : password.Text())
    if ((c & 0xC0) != 0x80) ++characters;
  if (characters > kMaxContainerPassword)
    throw Exception("the password has " + std::to_string(characters) + " characters; a KVD "
                    "database password has at most " + std::to_string(kMaxContainerPassword));
}

}  // namespace ferrox
