#include "platform/system/user_locale.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

// A script modifier decides the script: Serbian in Latin letters needs code page 1250,
// not the Cyrillic 1251 of plain sr_RS.
TEST(UserLocale, IcuIdDropsCodeSetAndModifierButKeepsTheScriptAndMapsPosixToEnglish) {
  const std::string saved = UserLocaleName();
  const struct {
    const char* posix;
    const char* icu;
  } cases[] = {
      {"de_DE.UTF-8", "de_DE"},
      {"tr_TR", "tr_TR"},
      {"sr_RS.UTF-8@latin", "sr_Latn_RS"},
      {"sr_RS.UTF-8", "sr_RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ"},
      {"de_DE@euro", "de_DE"},
      {"C", "en_US"},
      {"POSIX", "en_US"},
      {"C.UTF-8", "en_US"},
  };
  for (const auto& c : cases) {
    SetUserLocaleName(c.posix);
    EXPECT_EQ(UserLocaleName(), c.posix);
    EXPECT_EQ(UserIcuLocaleId(), c.icu) << c.posix;
  }
  SetUserLocaleName(saved);
}

}  // namespace
}  // namespace ferrox
