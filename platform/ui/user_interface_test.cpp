// The process-wide user interface: installing one and going back to the terminal.
#include "platform/ui/user_interface.h"

#include <gtest/gtest.h>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/terminal_user_interface.h"

namespace ferrox {
namespace {

TEST(UserInterfaceTest, InstalledImplementationServesUntilReplaced) {
  auto scripted = std::make_shared<TScriptedUserInterface>();
  std::shared_ptr<TUserInterface> previous = SetUserInterface(scripted);
  scripted->AnswerMessageBox(mbNo);
  EXPECT_EQ(UserInterface().MessageBox("Overwrite?", "Confirm", TMessageIcon::Question,
                                       mbYes | mbNo),
            mbNo);
  // The call swaps the stored pointer for null and hands back the one it held, so this pointer
  // comparison shows that scripted was installed; UserInterface() now falls back to its static
  // terminal object.
  EXPECT_EQ(SetUserInterface(nullptr), scripted);
  EXPECT_NE(dynamic_cast<TTerminalUserInterface*>(&UserInterface()), nullptr);
  // Puts back the earlier state, null included, for later tests in this process.
  SetUserInterface(previous);
}

}  // namespace
}  // namespace ferrox
