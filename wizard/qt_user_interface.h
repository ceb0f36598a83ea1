// TQtUserInterface: platform/ui's services as Qt windows, installed by the ferrox program
// at start: message boxes, the one-line input prompt and the password prompt, processing
// pending events, and the index-building window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/user_interface.h"
#include "wizard/form_build_index.h"

namespace ferrox {

// Needs a QApplication for its whole life. Owns the one index-building window while a
// build is shown. Main thread only.
class TQtUserInterface : public TUserInterface {
public:
  // Line breaks written as a lone CR (or CR LF) are shown as line breaks.
  TMessageButton MessageBox(const std::string& text, const std::string& caption,
                            TMessageIcon icon, TMessageButtons buttons) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& label,
                                        const std::string& initial) override;
  // A prompt of our own (TPasswordQueryDialog), whose edit is emptied as the answer is taken.
  std::optional<TSecureString> PasswordQuery(const std::string& caption,
                                             const std::string& label) override;
  void ProcessPendingEvents() override;
  void BeginIndexProgress(const std::string& caption) override;
  void StepIndexProgress(int percent) override;
  void EndIndexProgress() override;

  TFormBuildIndex* BuildIndexWindow() const { return FBuildIndex.get(); }

private:
  std::unique_ptr<TFormBuildIndex> FBuildIndex;  // shown from Begin to End
};

}  // namespace ferrox
