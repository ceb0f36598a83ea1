// Reads the user's locale from the environment once and converts it to an ICU id.
#include "platform/system/user_locale.h"

#include <cstdlib>

namespace ferrox {
namespace {

std::string ReadLocaleFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The ICU script code of a locale modifier that names a script, or empty.
std::string ScriptOfModifier(const std::string& modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  return "";
}

std::string& CurrentLocaleName() {
  static std::string name = ReadLocaleFromEnvironment();
  return name;
}

}  // namespace

const std::string& UserLocaleName() { return CurrentLocaleName(); }

std::string UserIcuLocaleId() {
  const std::string& full = CurrentLocaleName();
  const std::string::size_type at = full.find('@');
  const std::string script = at == std::string::npos ? "" : ScriptOfModifier(full.substr(at + 1));
  // Drop the code set and modifier: "de_DE.UTF-8@euro" -> "de_DE".
  std::string name = full.substr(0, full.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US";
  if (script.empty()) return name;
  // The script goes between language and region: "sr_RS@latin" -> "sr_Latn_RS".
  const std::string::size_type underscore = name.find('_');
  if (underscore == std::string::npos) return name + "_" + script;
  return name.substr(0, underscore) + "_" + script + name.substr(underscore);
}

void SetUserLocaleName(const std::string& name) { CurrentLocaleName() = name; }

}  // namespace ferrox
