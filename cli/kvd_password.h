// Where kvd gets the password of a container: the first line of the file named by
// --password-file, or a masked prompt on the controlling terminal; never an argument.
#pragma once

#include <string>
#include <string_view>

namespace ferrox {

// A password in heap storage that is wiped whenever it is replaced or released. It holds
// a std::string because the container's interface takes one; the object itself leaves no
// unwiped copy behind (what a callee copies out of Text() is the callee's to wipe).
class TKvdPassword {
public:
  TKvdPassword();
  ~TKvdPassword();
  TKvdPassword(const TKvdPassword&) = delete;
  TKvdPassword& operator=(const TKvdPassword&) = delete;

  void Assign(std::string_view text);
  void Clear();
  const std::string& Text() const { return FText; }
  bool Empty() const { return FText.empty(); }

private:
  std::string FText;  // reserved on the heap at construction, so short texts never sit inline
};

// Reads the first line of the file at path, without its line end, into password. Raises
// when the file cannot be read, when that line is empty or longer than any password.
void ReadPasswordFile(const std::string& path, TKvdPassword& password);

// Asks for the password of databaseName (a container, or a table in one) on the controlling
// terminal with echo off. Raises when there is no terminal (naming passwordOption, the
// option that gives the password instead) or the question is dismissed.
void PromptPassword(const std::string& databaseName, TKvdPassword& password,
                    const char* passwordOption = "--password-file");

// Asks twice for the password of the new container databaseName on the controlling
// terminal with echo off; raises when the two differ, or as PromptPassword does.
void PromptNewPassword(const std::string& databaseName, TKvdPassword& password);

// The most characters a container password may have.
constexpr size_t kMaxContainerPassword = 32;

// Raises a message that names the limit when password is longer than a container takes.
void RequirePasswordLength(const TKvdPassword& password);

}  // namespace ferrox
