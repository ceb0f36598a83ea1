// The root of every failure the system raises, the data-access base's database error, and
// the silent abort of an operation.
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

// Ends an operation without a message to show (an error event answered with abort, or
// an event handler that cancels what it was asked to allow).
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

}  // namespace ferrox
