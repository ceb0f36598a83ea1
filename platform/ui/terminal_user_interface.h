// The user interface of the command-line programs: questions and prompts on a terminal.
// Messages go to the output stream; questions and prompts read lines from the input
// descriptor, which must be a terminal: otherwise they throw rather than guess an answer.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/user_interface.h"

namespace ferrox {

class TTerminalUserInterface : public TUserInterface {
public:
  // input is a file descriptor to read answers from; output receives messages and prompts.
  // Both must outlive the object.
  TTerminalUserInterface(int input, std::FILE* output);
  // Standard input and standard error.
  TTerminalUserInterface();

  // A box with only OK is printed and needs no terminal; any other asks on the terminal.
  TMessageButton MessageBox(const std::string& text, const std::string& caption,
                            TMessageIcon icon, TMessageButtons buttons) override;
  // End of input counts as Cancel; an empty line keeps the initial text.
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& label,
                                        const std::string& initial) override;
  // Read with echo switched off into wiping storage only. End of input counts as Cancel.
  std::optional<TSecureString> PasswordQuery(const std::string& caption,
                                             const std::string& label) override;
  void ProcessPendingEvents() override;
  void BeginIndexProgress(const std::string& caption) override;
  void StepIndexProgress(int percent) override;
  void EndIndexProgress() override;

private:
  // A line as read: its buffer is wiped whenever it is released, as a password's must be.
  using TLine = std::vector<char, TWipingAllocator<char>>;

  void RequireTerminal(const std::string& question) const;
  void WritePrompt(const std::string& caption, const std::string& label);
  std::optional<TLine> ReadLine(bool masked);

  int FInput;
  std::FILE* FOutput;
  std::string FProgressCaption;  // caption of the index progress being shown
};

}  // namespace ferrox
