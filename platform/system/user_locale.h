// The user's locale, taken once at start from LC_ALL, else LC_COLLATE, else LANG.
// Code page, collation and format settings all follow this one name; tests choose
// another with SetUserLocaleName before they build what depends on it.
#pragma once

#include <string>

namespace ferrox {

// The POSIX locale name as the environment gives it ("de_DE.UTF-8"), or "C" when unset.
const std::string& UserLocaleName();

// The same locale as an ICU locale id: language and region ("de_DE"), with the script
// between them when the modifier names one ("sr_RS@latin" gives "sr_Latn_RS"); "en_US"
// for the C and POSIX locales.
std::string UserIcuLocaleId();

// Replaces the locale for the rest of the process (tests only).
void SetUserLocaleName(const std::string& name);

}  // namespace ferrox
