// Code-page conversions, the code page chosen for a locale, code-page case mapping and
// the UTF-16 helpers.
#include "platform/system/text_encoding.h"

#include <gtest/gtest.h>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Keeps the engine's code page of the process as it was before the test.
class TextEncodingTest : public ::testing::Test {
protected:
  void SetUp() override { FSaved = EngineCodePage(); }
  void TearDown() override { SetEngineCodePage(FSaved); }

private:
  int FSaved = 0;
};

TEST_F(TextEncodingTest, RoundTripInWindows1252ReportsTheOneReplacedCharacter) {
  SetEngineCodePage(1252);
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e 5 \xE2\x82\xAC";  // "Grüße 5 €"
  bool replaced = true;
  std::string ansi = Utf8ToAnsi(text, &replaced);
  EXPECT_EQ(ansi, "Gr\xFC\xDF" "e 5 \x80");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(AnsiToUtf8(ansi), text);

  // Omega has no place in 1252: it becomes "?" and the conversion says so.
  ansi = Utf8ToAnsi(text + "\xCE\xA9!", &replaced);
  EXPECT_EQ(ansi, "Gr\xFC\xDF" "e 5 \x80?!");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(AnsiToUtf8(ansi), text + "?!");
}

TEST_F(TextEncodingTest, ConversionFollowsTheEngineCodePageOrTheOneGiven) {
  SetEngineCodePage(1251);
  EXPECT_EQ(Utf8ToAnsi("\xD0\x96"), "\xC6");  // Cyrillic capital Zhe
  EXPECT_EQ(AnsiToUtf8("\xC6"), "\xD0\x96");
  EXPECT_EQ(AnsiToUtf8("\xC6", 1252), "\xC3\x86");  // AE ligature in 1252
  EXPECT_EQ(Utf8ToAnsi("\xC5\x82", 1250), "\xB3");  // Polish l with stroke
}

TEST_F(TextEncodingTest, DecomposedCharactersAreComposedBeforeConversion) {
  bool replaced = true;
  EXPECT_EQ(Utf8ToAnsi("a\xCC\x88", 1252, &replaced), "\xE4");  // a + combining diaeresis
  EXPECT_FALSE(replaced);
}

// Composing must never make the text longer: characters that NFC splits (composition
// exclusions) give one "?" each, as every other character the code page lacks.
TEST_F(TextEncodingTest, CharactersThatComposingWouldSplitGiveOneQuestionMarkEach) {
  const struct {
    const char* utf8;
    const char* ansi;
  } cases[] = {
      {"\xCD\x84", "?"},              // U+0344 combining Greek dialytika tonos
      {"\xE0\xA5\x98", "?"},          // U+0958 Devanagari qa
      {"\xEF\xAC\x9D", "?"},          // U+FB1D Hebrew yod with hiriq
      {"\xF0\x9D\x85\xA0", "?"},      // U+1D160 musical eighth note
      {"x\xE0\xA5\x98y", "x?y"},
  };
  for (int codePage : {1252, 1251}) {
    for (const auto& c : cases) {
      bool replaced = false;
      EXPECT_EQ(Utf8ToAnsi(c.utf8, codePage, &replaced), c.ansi) << c.utf8 << " in " << codePage;
      EXPECT_TRUE(replaced);
    }
  }
}

// Code page 1258 holds Vietnamese letters as a base letter and a combining tone mark.
TEST_F(TextEncodingTest, LettersTheCodePageHoldsOnlyAsBaseAndMarkKeepTheirMarks) {
  const struct {
    const char* Utf8;
    const char* Ansi;
  } cases[] = {
      {"\xE1\xBA\xA5", "\xE2\xEC"},        // U+1EA5: a circumflex + acute
      {"a\xCC\x82\xCC\x81", "\xE2\xEC"},  // the same fully decomposed
      {"Vi\xE1\xBB\x87t", "Vi\xEA\xF2t"},   // U+1EC7: e circumflex + dot below
      {"\xC3\xA1", "\xE1"},                // U+00E1 is a byte of its own
  };
  for (const auto& c : cases) {
    bool replaced = true;
    EXPECT_EQ(Utf8ToAnsi(c.Utf8, 1258, &replaced), c.Ansi) << c.Utf8;
    EXPECT_FALSE(replaced) << c.Utf8;
  }
  bool replaced = false;
  EXPECT_EQ(Utf8ToAnsi("\xE1\xBA\xA5", 1252, &replaced), "?");  // no combining acute in 1252
  EXPECT_TRUE(replaced);
}

TEST_F(TextEncodingTest, UndefinedBytesAndMalformedUtf8AreNeverLostSilently) {
  // 0xD2 is not defined in the Greek code page.
  EXPECT_EQ(AnsiToUtf8("\xD2", 1253), "\xEF\xBF\xBD");
  EXPECT_EQ(AnsiCharToUtf16(0xD2, 1253), u'\xFFFD');
  bool replaced = false;
  EXPECT_EQ(Utf8ToAnsi("a\xC3(", 1252, &replaced), "a?(");
  EXPECT_TRUE(replaced);
}

TEST_F(TextEncodingTest, UnknownOrMultiByteCodePagesAreRefused) {
  EXPECT_THROW(SetEngineCodePage(99999), Exception);
  EXPECT_THROW(SetEngineCodePage(936), Exception);  // Chinese, two bytes a character
  EXPECT_THROW(AnsiToUtf8("x", 99999), Exception);
}

TEST(CodePageForLocaleTest, LanguagesWithAnotherSingleByteCodePage) {
  const struct {
    const char* Locale;
    int CodePage;
  } cases[] = {
      {"en_US", 1252}, {"de_DE", 1252}, {"sv_SE", 1252}, {"pl_PL", 1250}, {"cs_CZ", 1250},
      {"hu_HU", 1250}, {"ru_RU", 1251}, {"uk_UA", 1251}, {"sr_RS", 1251}, {"sr_Latn_RS", 1250},
      {"el_GR", 1253}, {"tr_TR", 1254}, {"az_AZ", 1254}, {"he_IL", 1255}, {"ar_SA", 1256},
      {"fa_IR", 1256}, {"lt_LT", 1257}, {"lv_LV", 1257}, {"et_EE", 1257}, {"vi_VN", 1258},
      {"th_TH", 874},  {"ja_JP", 1252}, {"zh_CN", 1252},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageForLocale(c.Locale), c.CodePage) << c.Locale;
  }
}

TEST(AnsiCaseTest, CodePageLettersMapToTheirCasePartners) {
  const struct {
    int CodePage;
    uint8_t Lower;
    uint8_t Upper;
  } pairs[] = {
      {1252, 'a', 'A'},   {1252, 0xE4, 0xC4}, {1252, 0xFF, 0x9F}, {1252, 0x9A, 0x8A},
      {1250, 0xB3, 0xA3}, {1250, 0xB9, 0xA5}, {1251, 0xE0, 0xC0}, {1251, 0xB8, 0xA8},
      {1253, 0xE1, 0xC1}, {1257, 0xE8, 0xC8},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(AnsiUpperCase(p.Lower, p.CodePage), p.Upper) << p.CodePage << " " << int(p.Lower);
    EXPECT_EQ(AnsiLowerCase(p.Upper, p.CodePage), p.Lower) << p.CodePage << " " << int(p.Upper);
  }
  // Sharp s and micro sign have no upper-case partner inside 1252; digits have no case.
  EXPECT_EQ(AnsiUpperCase(0xDF, 1252), 0xDF);
  EXPECT_EQ(AnsiUpperCase(0xB5, 1252), 0xB5);
  EXPECT_EQ(AnsiUpperCase('7', 1252), '7');
}

TEST_F(TextEncodingTest, StringCaseUsesTheEngineCodePage) {
  SetEngineCodePage(1252);
  EXPECT_EQ(AnsiUpperCase(std::string_view("m\xFCller-\xDF")), "M\xDCLLER-\xDF");
  EXPECT_EQ(AnsiLowerCase(std::string_view("M\xDCLLER")), "m\xFCller");
  SetEngineCodePage(1251);
  EXPECT_EQ(AnsiUpperCase(std::string_view("\xE0\xE1")), "\xC0\xC1");
}

TEST(Utf16Test, ConversionsAndLittleEndianBytes) {
  const std::string text = "\xE2\x82\xAC\xF0\x9D\x84\x9E";  // euro sign, G clef
  const std::u16string wide = u"\u20AC\xD834\xDD1E";
  EXPECT_EQ(Utf8ToUtf16(text), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  const std::string bytes("\xAC\x20\x34\xD8\x1E\xDD", 6);
  EXPECT_EQ(Utf8ToUtf16LeBytes(text), bytes);
  EXPECT_EQ(Utf16LeBytesToUtf8(bytes), text);
  EXPECT_EQ(Utf16LeBytesToUtf16(bytes + "\x41"), wide);  // an odd last byte is ignored
  EXPECT_EQ(Utf8ToUtf16("\xC3("), u"\xFFFD(");
  EXPECT_EQ(Utf16ToUtf8(u"\xD834x"), "\xEF\xBF\xBDx");  // a lone surrogate
}

TEST(SameTextTest, NamesCompareIgnoringCase) {
  EXPECT_TRUE(SameText("CustomerName", "CUSTOMERNAME"));
  EXPECT_TRUE(SameText("Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96\xC3\x9F" "E"));
  EXPECT_FALSE(SameText("Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96SSE"));
  EXPECT_FALSE(SameText("Name", "Nam"));
  // Names that are not well-formed UTF-8 are two names unless their bytes agree.
  EXPECT_FALSE(SameText("a\xFF", "a\xFE"));
  EXPECT_FALSE(SameText("a\xFF", "a\xEF\xBF\xBD"));  // not U+FFFD either
  EXPECT_TRUE(SameText("A\xFF", "a\xFF"));
  EXPECT_EQ(Utf8UpperCase("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(Utf8LowerCase("\xC3\x84RGER"), "\xC3\xA4rger");
}

}  // namespace
}  // namespace ferrox
