// Reading the wizard's settings through QSettings (an ini file under ~/.config/Ferrox).
#include "wizard/wizard_settings.h"

#include <QSettings>

namespace ferrox {

TWizardSettings LoadWizardSettings() {
  TWizardSettings settings;
  QSettings stored("Ferrox", "ferrox");
  settings.ContactEmail =
      stored.value("Contact/EMail", QString::fromStdString(settings.ContactEmail)).toString().toStdString();
  settings.ContactWeb =
      stored.value("Contact/Web", QString::fromStdString(settings.ContactWeb)).toString().toStdString();
  return settings;
}

}  // namespace ferrox
