// The wide-string locale comparison with and without case, under several locales.
#include "platform/locale/wide_collation.h"

#include <gtest/gtest.h>

#include "platform/locale/use_locale.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

// Checks the order of wide strings directly on collations of named locales, then through sort
// keys, and last through the process-wide collation. The first two tests build their own objects
// and leave the process locale alone. The last one switches that locale and has to put it back,
// because other tests in the process share it.
TEST(WideCollationTest, CaseAndLocaleOrder) {
  TWideCollation english("en_US");
  EXPECT_LT(english.Compare(u"apple", u"Banana", false), 0);
  EXPECT_LT(english.Compare(u"abc", u"ABC", false), 0);
  EXPECT_EQ(english.Compare(u"abc", u"ABC", true), 0);
  EXPECT_NE(english.Compare(u"abc", u"\u00E1bc", true), 0);  // accents still count
  EXPECT_LT(english.Compare(u"ab", u"abc", false), 0);
  // Punctuation sorts as a character of its own, it is not skipped.
  EXPECT_NE(english.Compare(u"a-b", u"ab", true), 0);
  EXPECT_EQ(english.CompareChars(u'q', u'Q', true), 0);
  EXPECT_LT(english.CompareChars(u'q', u'Q', false), 0);

  TWideCollation swedish("sv_SE");
  TWideCollation german("de_DE");
  // The same pair gives opposite answers: Swedish places Ä as a letter after Z, while German sorts
  // it with A.
  EXPECT_GT(swedish.Compare(u"\u00C4pfel", u"Zebra", false), 0);
  EXPECT_LT(german.Compare(u"\u00C4pfel", u"Zebra", false), 0);

  TWideCollation turkish("tr_TR");
  EXPECT_LT(turkish.Compare(u"\u0131", u"i", false), 0);         // ı before i
  EXPECT_EQ(turkish.Compare(u"i", u"\u0130", true), 0);          // i and İ
  EXPECT_NE(turkish.Compare(u"i", u"I", true), 0);
}

TEST(WideCollationTest, SortKeysOrderAsCompare) {
  // The list mixes pairs that differ only in case, only in punctuation or by accent, a prefix
  // chain (a, ab, abc), another script, and an accent written as a separate combining mark.
  const std::u16string texts[] = {u"",      u"a",     u"A",      u"ab",     u"abc",     u"ABC",
                                  u"a-b",   u"\u00E1bc", u"\u00C4pfel", u"Zebra", u"zebra",
                                  u"\u0131", u"i",   u"\u0130",  u"I",      u"\u0416uk", u"a\u0301"};
  for (const char* locale : {"en_US", "tr_TR", "sv_SE"}) {
    TWideCollation collation(locale);
    for (bool ignoreCase : {false, true}) {
      for (const std::u16string& a : texts) {
        for (const std::u16string& b : texts) {
          const std::string keyA = collation.SortKey(a, ignoreCase);
          const std::string keyB = collation.SortKey(b, ignoreCase);
          // std::string orders its chars as unsigned bytes and puts a prefix first, which is the
          // order the keys are made for.
          const int byKeys = keyA < keyB ? -1 : (keyB < keyA ? 1 : 0);
          const int compared = collation.Compare(a, b, ignoreCase);
          // Both sides are reduced to -1, 0 or 1, as Compare promises only the sign of its result.
          EXPECT_EQ(byKeys, compared < 0 ? -1 : (compared > 0 ? 1 : 0)) << locale << ignoreCase;
        }
      }
    }
  }
}

TEST(WideCollationTest, UserCollationFollowsUseLocale) {
  const std::string saved = UserLocaleName();
  UseLocale("sv_SE.UTF-8");
  // Each UseLocale rebuilds the collation, so it has to be fetched again after the switch; a
  // reference taken earlier would still order by the former locale.
  EXPECT_GT(UserWideCollation().Compare(u"\u00E4", u"z", false), 0);
  UseLocale("de_DE.UTF-8");
  EXPECT_LT(UserWideCollation().Compare(u"\u00E4", u"z", false), 0);
  UseLocale(saved);
}

}  // namespace
}  // namespace ferrox
