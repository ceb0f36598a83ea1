// Switches the user's locale and rebuilds everything that was derived from it.
#include "platform/locale/use_locale.h"

#include "platform/locale/ansi_collation.h"
#include "platform/locale/wide_collation.h"
#include "platform/system/text_encoding.h"
#include "platform/system/user_locale.h"

namespace ferrox {

void UseLocale(const std::string& localeName) {
  SetUserLocaleName(localeName);
  SetEngineCodePage(CodePageForLocale(UserIcuLocaleId()));
  RebuildEngineCollation();
  RebuildUserWideCollation();
}

}  // namespace ferrox
