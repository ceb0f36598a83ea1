// The root of every failure the system raises, and the data-access base's database error.
// A failure is an exception whose what() is its message, reproduced as the caller wrote it.
#pragma once

#include <exception>
#include <string>

namespace ferrox {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}

  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

private:
  std::string FMessage;  // UTF-8 text shown to the user
};

// The data-access base's error, for example the key violation of a unique index.
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace ferrox
