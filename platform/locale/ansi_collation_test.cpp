// The ANSI string collation: rank tables under several locales, the fixed Turkish tables,
// comparison with and without case and length limit, the locale fallback, container names.
#include "platform/locale/ansi_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale/icu_collator.h"
#include "platform/locale/use_locale.h"
#include "platform/system/text_encoding.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

std::vector<std::string> Sorted(const TAnsiCollation& collation, std::vector<std::string> words,
                                bool ignoreCase = false) {
  std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
    return collation.Compare(a, b, ignoreCase) < 0;
  });
  return words;
}

// Words in code page 1252: Apfel, Äpfel, Ofen, Öl, Zebra.
const std::string kApfel = "Apfel";
const std::string kAepfel = "\xC4pfel";
const std::string kOfen = "Ofen";
const std::string kOel = "\xD6l";
const std::string kZebra = "Zebra";

TEST(AnsiCollationTest, GermanAndSwedishOrderUmlautsDifferently) {
  TAnsiCollation german("de_DE", 1252);
  TAnsiCollation swedish("sv_SE", 1252);
  ASSERT_TRUE(german.RanksArePermutation());
  ASSERT_TRUE(swedish.RanksArePermutation());
  const std::vector<std::string> words = {kZebra, kOel, kApfel, kOfen, kAepfel};
  EXPECT_EQ(Sorted(german, words), (std::vector<std::string>{kApfel, kAepfel, kOfen, kOel, kZebra}));
  EXPECT_EQ(Sorted(swedish, words), (std::vector<std::string>{kApfel, kOfen, kZebra, kAepfel, kOel}));
}

TEST(AnsiCollationTest, RanksFollowTheLocaleNotTheByteValues) {
  TAnsiCollation english("en_US", 1252);
  // Byte order would put every capital before every small letter.
  EXPECT_LT(english.Compare("apple", "Banana"), 0);
  EXPECT_LT(english.Compare("Banana", "cherry"), 0);
  EXPECT_LT(english.Rank('a'), english.Rank('B'));
  EXPECT_LT(english.Rank('a'), english.Rank('A'));  // small before capital
  EXPECT_LT(english.Rank('9'), english.Rank('a'));
  EXPECT_EQ(english.Rank(0), 0);
  EXPECT_EQ(english.Compare("same", "same"), 0);
  EXPECT_LT(english.Compare("ab", "abc"), 0);
  EXPECT_GT(english.Compare("b", "abc"), 0);
}

// Each character's rank is the number of characters ICU sorts before it, counted here pair
// by pair, in code pages with and without ties (1255 leaves bytes undefined).
TEST(AnsiCollationTest, RanksCountTheCharactersICUSortsBeforeEach) {
  const struct {
    const char* Locale;
    int CodePage;
  } cases[] = {{"en_US", 1252}, {"sv_SE", 1252}, {"de_DE", 1252}, {"cs_CZ", 1250},
               {"ru_RU", 1251}, {"el_GR", 1253}, {"he_IL", 1255}, {"ar_SA", 1256},
               {"lt_LT", 1257}, {"vi_VN", 1258}, {"th_TH", 874},  {"root", 1252}};
  for (const auto& c : cases) {
    const TAnsiCollation collation(c.Locale, c.CodePage);
    const std::unique_ptr<icu::Collator> icu = MakeCollator(c.Locale, icu::Collator::IDENTICAL);
    std::vector<std::u16string> characters;
    for (int b = 0; b < 256; ++b)
      characters.push_back(std::u16string(1, AnsiCharToUtf16(uint8_t(b), c.CodePage)));
    for (int b = 0; b < 256; ++b) {
      int before = 0;
      for (int other = 0; other < 256; ++other)
        before += CollatorCompare(*icu, characters[other], characters[b]) < 0;
      EXPECT_EQ(collation.Rank(uint8_t(b)), before) << c.Locale << " " << c.CodePage << " byte " << b;
    }
  }
}

TEST(AnsiCollationTest, IgnoringCaseComparesTheUpperCaseForms) {
  TAnsiCollation german("de_DE", 1252);
  EXPECT_NE(german.Compare("abc", "ABC"), 0);
  EXPECT_EQ(german.CompareText("abc", "ABC"), 0);
  EXPECT_EQ(german.CompareText("m\xFCller", "M\xDCLLER"), 0);
  EXPECT_LT(german.CompareText("abc", "ABD"), 0);
  EXPECT_GT(german.CompareText("ABD", "abc"), 0);
  EXPECT_EQ(Sorted(german, {"b", "A", "a", "B"}, true),
            (std::vector<std::string>{"A", "a", "b", "B"}));  // stable within equal keys
}

TEST(AnsiCollationTest, LengthLimitedComparison) {
  TAnsiCollation english("en_US", 1252);
  EXPECT_EQ(english.CompareL("abcdef", "abcxyz", 3), 0);
  EXPECT_LT(english.CompareL("abcdef", "abcxyz", 4), 0);
  EXPECT_EQ(english.CompareL("ab", "abc", 2), 0);
  EXPECT_LT(english.CompareL("ab", "abc", 3), 0);
  EXPECT_NE(english.CompareL("ABCdef", "abcXYZ", 3), 0);
  EXPECT_EQ(english.CompareTextL("ABCdef", "abcXYZ", 3), 0);
  EXPECT_GT(english.CompareTextL("ABCz", "abcd", 4), 0);
}

// Turkish words in code page 1254.
const std::string kCam = "cam";
const std::string kCay = "\xE7" "ay";   // çay
const std::string kDal = "dal";
const std::string kIlik = "\xFDl\xFDk";  // ılık
const std::string kIc = "i\xE7";         // iç
const std::string kSu = "su";
const std::string kSis = "\xFEi\xFE";    // şiş
const std::string kTas = "ta\xFE";       // taş

TEST(AnsiCollationTest, TurkishUsesTheFixedTables) {
  TAnsiCollation turkish("tr_TR", 1254);
  ASSERT_TRUE(turkish.IsTurkish());
  ASSERT_TRUE(turkish.RanksArePermutation());
  EXPECT_EQ(Sorted(turkish, {kTas, kIc, kSis, kDal, kCay, kIlik, kSu, kCam}),
            (std::vector<std::string>{kCam, kCay, kDal, kIlik, kIc, kSu, kSis, kTas}));
  // Dotless and dotted i are two letters with their own capitals.
  EXPECT_EQ(turkish.CompareText("\xFD", "I"), 0);
  EXPECT_EQ(turkish.CompareText("i", "\xDD"), 0);
  EXPECT_NE(turkish.CompareText("i", "I"), 0);
  EXPECT_EQ(turkish.UpperCase('i'), 0xDD);
  EXPECT_EQ(turkish.UpperCase(0xFD), 'I');
  EXPECT_EQ(turkish.CompareText("\xFE" "ey", "\xDE" "EY"), 0);  // şey, ŞEY

  TAnsiCollation english("en_US", 1252);
  EXPECT_FALSE(english.IsTurkish());
  EXPECT_EQ(english.CompareText("i", "I"), 0);
}

TEST(AnsiCollationTest, TurkishAlphabetIsInOrderInTheFixedRanks) {
  // a b c ç d e f g ğ h ı i j k l m n o ö p r s ş t u ü v y z, small and capital.
  const std::string small = "abc\xE7" "defg\xF0h\xFDijklmno\xF6prs\xFEtu\xFCvyz";
  const std::string capital = "ABC\xC7" "DEFG\xD0H" "I\xDDJKLMNO\xD6PRS\xDETU\xDCVYZ";
  TAnsiCollation turkish("tr_TR", 1254);
  for (std::size_t i = 0; i + 1 < small.size(); ++i) {
    EXPECT_LT(turkish.CompareChars(small[i], small[i + 1], false), 0) << i;
    EXPECT_LT(turkish.CompareChars(capital[i], small[i + 1], true), 0) << i;
    EXPECT_EQ(turkish.CompareChars(small[i], capital[i], true), 0) << i;
    EXPECT_EQ(turkish.UpperCase(small[i]), static_cast<uint8_t>(capital[i])) << i;
  }
}

TEST(AnsiCollationTest, TiedRanksFallBackToTheLocaleComparison) {
  // Code page 1255 leaves several bytes undefined; they tie, so the ranks are no permutation.
  TAnsiCollation hebrew("he_IL", 1255);
  ASSERT_FALSE(hebrew.RanksArePermutation());
  EXPECT_LT(hebrew.Compare("\xE0", "\xE1"), 0);  // alef before bet
  EXPECT_LT(hebrew.Compare("apple", "Banana"), 0);
  EXPECT_LT(hebrew.Compare("abc", "ABC"), 0);
  EXPECT_EQ(hebrew.CompareText("abc", "ABC"), 0);
  EXPECT_EQ(hebrew.CompareL("abcdef", "abcxyz", 3), 0);
  EXPECT_LT(hebrew.CompareL("abcdef", "abcxyz", 4), 0);
  EXPECT_EQ(hebrew.CompareTextL("ABCdef", "abcXYZ", 3), 0);
  EXPECT_EQ(hebrew.CompareChars('q', 'Q', true), 0);
  EXPECT_NE(hebrew.CompareChars('q', 'Q', false), 0);
}

TEST(AnsiCollationTest, NamesAreEqualOnlyWhenTheirUpperCaseFormsAre) {
  TAnsiCollation english("en_US", 1252);
  EXPECT_TRUE(english.SameNames("Orders.dat", "ORDERS.DAT"));
  EXPECT_FALSE(english.SameNames("Orders.dat", "Orders.idx"));
  EXPECT_LT(english.CompareNames("alpha.dat", "Beta.dat"), 0);
  EXPECT_GT(english.CompareNames("BETA.DAT", "alpha.dat"), 0);

  // The locale comparison ignores control characters and calls two undefined bytes equal;
  // names that differ so must still be two names.
  TAnsiCollation hebrew("he_IL", 1255);
  EXPECT_EQ(hebrew.CompareText("a\x01" "b", "ab"), 0);
  EXPECT_FALSE(hebrew.SameNames("a\x01" "b", "ab"));
  EXPECT_EQ(hebrew.CompareText("\xD9", "\xDA"), 0);
  EXPECT_LT(hebrew.CompareNames("\xD9", "\xDA"), 0);
  EXPECT_GT(hebrew.CompareNames("\xDA", "\xD9"), 0);
  EXPECT_TRUE(hebrew.SameNames("Orders.dat", "ORDERS.DAT"));
}

// Switches the process locale and puts it back afterwards.
class EngineCollationTest : public ::testing::Test {
protected:
  void SetUp() override { FSaved = UserLocaleName(); }
  void TearDown() override { UseLocale(FSaved); }

private:
  std::string FSaved;
};

TEST_F(EngineCollationTest, FollowsTheLocaleChosen) {
  UseLocale("sv_SE.UTF-8");
  EXPECT_EQ(EngineCodePage(), 1252);
  EXPECT_GT(EngineCollation().Compare(kAepfel, kZebra), 0);
  UseLocale("de_DE.UTF-8");
  EXPECT_LT(EngineCollation().Compare(kAepfel, kZebra), 0);
  UseLocale("tr_TR.UTF-8");
  EXPECT_EQ(EngineCodePage(), 1254);
  EXPECT_TRUE(EngineCollation().IsTurkish());
  UseLocale("pl_PL.UTF-8");
  EXPECT_EQ(EngineCodePage(), 1250);
  EXPECT_EQ(EngineCollation().CodePage(), 1250);
  EXPECT_LT(EngineCollation().Compare("\xB3" "aska", "mama"), 0);  // ł after l, before m
  EXPECT_GT(EngineCollation().Compare("\xB3" "aska", "lato"), 0);
}

}  // namespace
}  // namespace ferrox
