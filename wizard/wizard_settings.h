// The wizard's own settings: the contact addresses shown as the welcome page's links.
// They are read from the user's Ferrox settings (QSettings), with neutral defaults.
#pragma once

#include <string>

namespace ferrox {

struct TWizardSettings {
  std::string ContactEmail = "contact@example.org";  // shown after "E-mail:", opened as mailto:
  std::string ContactWeb = "www.example.org";        // shown after "Web site:", opened as http://
};

// Keys "Contact/EMail" and "Contact/Web" of the organisation "Ferrox", application "ferrox".
TWizardSettings LoadWizardSettings();

}  // namespace ferrox
