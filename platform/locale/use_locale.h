// Switching the whole process to another locale: the user's locale name, the engine's code
// page that follows from it, and the collations built from both. For tests and start-up.
#pragma once

#include <string>

namespace ferrox {

// localeName as the environment would give it ("sv_SE.UTF-8", "tr_TR").
void UseLocale(const std::string& localeName);

}  // namespace ferrox
