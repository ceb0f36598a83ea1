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

std::string& CurrentLocaleName() {
  static std::string name = ReadLocaleFromEnvironment();
  return name;
}

}  // namespace

const std::string& UserLocaleName() { return CurrentLocaleName(); }

std::string UserIcuLocaleId() {
  std::string name = CurrentLocaleName();
  // Drop the code set and modifier: "sr_RS.UTF-8@latin" -> "sr_RS".
  std::string::size_type cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.erase(cut);
  if (name.empty() || name == "C" || name == "POSIX") return "en_US";
  return name;
}

void SetUserLocaleName(const std::string& name) { CurrentLocaleName() = name; }

}  // namespace ferrox
