// The few interactive services that lower layers call: a message box with a choice of
// buttons, a one-line input prompt, processing pending events, and the index-building
// progress. The program installs its implementation at start; tests install a scripted one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/byte_buffer.h"

namespace ferrox {

enum class TMessageIcon { Information, Warning, Error, Question };

// One button of a message box; also the answer (the button pressed).
enum TMessageButton : uint8_t {
  mbOK = 1 << 0,
  mbYes = 1 << 1,
  mbNo = 1 << 2,
  mbAll = 1 << 3,
  mbCancel = 1 << 4,
};
using TMessageButtons = uint8_t;  // a set of TMessageButton bits

// Every text is UTF-8. Implementations are called on the main thread only.
class TUserInterface {
public:
  virtual ~TUserInterface() = default;

  // Shows text with a caption, an icon and the given buttons (none means OK); returns the
  // one pressed.
  virtual TMessageButton MessageBox(const std::string& text, const std::string& caption,
                                    TMessageIcon icon, TMessageButtons buttons) = 0;

  // Asks for one line of text, shown as initial at first and echoed as typed (a password
  // is asked with PasswordQuery). Returns std::nullopt when the user cancels.
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& label,
                                                const std::string& initial) = 0;

  // Asks for a password, the typed characters hidden. The answer reaches the caller only
  // in wiping storage; std::nullopt when the user cancels, an empty one for an empty line.
  virtual std::optional<TSecureString> PasswordQuery(const std::string& caption,
                                                     const std::string& label) = 0;

  // Lets the user interface handle what is waiting (clicks on Cancel, repainting).
  virtual void ProcessPendingEvents() = 0;

  // The index-building progress of one table: Begin with the table's name, Step with
  // the percentage done (0..100), End when the indexes are built.
  virtual void BeginIndexProgress(const std::string& caption) = 0;
  virtual void StepIndexProgress(int percent) = 0;
  virtual void EndIndexProgress() = 0;
};

// The process-wide implementation. Until one is installed, a terminal implementation
// on standard input and standard error serves.
TUserInterface& UserInterface();

// Installs ui for the rest of the process (or until the next call) and returns the
// previous one; nullptr goes back to the terminal implementation.
std::shared_ptr<TUserInterface> SetUserInterface(std::shared_ptr<TUserInterface> ui);

}  // namespace ferrox
