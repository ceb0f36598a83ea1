// ferrox: the desktop transfer wizard. Starts the engine and the foreign drivers, installs
// the Qt user interface for the lower layers, and runs the main window.
#include <QApplication>
#include <memory>

#include "engine/database/korv_engine.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_session.h"
#include "platform/ui/user_interface.h"
#include "wizard/main_form.h"
#include "wizard/qt_user_interface.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ferrox");
  ferrox::TKorvEngine engine;
  ferrox::AddStandardDrivers(ferrox::ForeignSession());
  ferrox::SetUserInterface(std::make_shared<ferrox::TQtUserInterface>());
  int result = 0;
  {
    ferrox::TMainForm form(ferrox::LoadWizardSettings());
    QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
    form.show();
    result = app.exec();
  }
  ferrox::SetUserInterface(nullptr);
  return result;
}
