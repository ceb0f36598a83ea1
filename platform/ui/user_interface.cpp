// The process-wide user interface: the one installed last, else the terminal one.
#include "platform/ui/user_interface.h"

#include "platform/ui/terminal_user_interface.h"

namespace ferrox {
namespace {

std::shared_ptr<TUserInterface>& Installed() {
  static std::shared_ptr<TUserInterface> ui;
  return ui;
}

TUserInterface& DefaultTerminal() {
  static TTerminalUserInterface terminal;
  return terminal;
}

}  // namespace

TUserInterface& UserInterface() {
  std::shared_ptr<TUserInterface>& ui = Installed();
  return ui ? *ui : DefaultTerminal();
}

std::shared_ptr<TUserInterface> SetUserInterface(std::shared_ptr<TUserInterface> ui) {
  Installed().swap(ui);
  return ui;
}

}  // namespace ferrox
