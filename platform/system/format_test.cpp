// Format's specifiers as a table of cases, its refusals of unfitting arguments, the fixed
// two-decimal float text and the quoting routine.
#include "platform/system/format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// Runs Format and its companions with known process-wide settings, since Format takes no settings
// argument. The fixture installs the defaults before each test and restores the former settings
// afterwards, so a test may install others without undoing them. Most expectations sit in tables
// that pair a result, or a call expected to raise, with its text.
class FormatTest : public testing::Test {
protected:
  // FSaved is initialised when the fixture is constructed, which happens before SetUp, so it holds
  // the earlier settings and not these defaults.
  void SetUp() override { SetFormatSettings(TFormatSettings()); }
  void TearDown() override { SetFormatSettings(FSaved); }

private:
  TFormatSettings FSaved = FormatSettings();  // the process-wide settings before the test
};

TEST_F(FormatTest, Specifiers) {
  const std::string name = "Sess1";
  // Width is a minimum, so "%5d" leaves 123456 whole. Precision depends on the letter: a minimum
  // of digits without the sign for d (-7 becomes -007), decimals for f, significant digits for e,
  // and a maximum length for s. Strings are measured in characters, not UTF-8 bytes, so "äö" gets
  // four blanks to reach six.
  const struct {
    std::string result;
    const char* expected;
  } cases[] = {
      {Format("%s: %s", name, "Duplicate"), "Sess1: Duplicate"},
      {Format("%s_%d", "Session", 2), "Session_2"},
      {Format("%d", -42), "-42"},
      {Format("%5d", 1067), " 1067"},
      {Format("%5d", 123456), "123456"},
      {Format("%-5d|", 1067), "1067 |"},
      {Format("%.5d", 1067), "01067"},
      {Format("%.3d", -7), "-007"},
      {Format("%d", int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {Format("%d", uint8_t{200}), "200"},
      {Format("%u", -1), "4294967295"},
      {Format("%x", 255), "FF"},
      {Format("%.4x", 255), "00FF"},
      {Format("%x", -1), "FFFFFFFF"},
      {Format("100%%"), "100%"},
      {Format("%f", 1.5), "1.50"},
      {Format("%.3f", 2.0), "2.000"},
      {Format("%.0f", 2.5), "3"},
      {Format("%8.2f|", 3.14159), "    3.14|"},
      {Format("%-8.1f|", -3.14159), "-3.1    |"},
      {Format("%e", 1234.5), "1.23450000000000E+003"},
      {Format("%.3e", 0.00012345), "1.23E-004"},
      {Format("%g", 1234.5), "1234.5"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%.3s", "abcdef"), "abc"},
      {Format("%-6s|", "ab"), "ab    |"},
      {Format("%6s", "äö"), "    äö"},
      {Format("%.1s", "äö"), "ä"},
      {Format("%s", 'x'), "x"},
      {Format("no specifiers"), "no specifiers"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
}

// The engine's native error code: "%5d" with blanks turned to zeros.
TEST_F(FormatTest, FiveDigitCodeWithZeros) {
  // The result is " 1067", one blank in front of four digits, and the loop turns that blank into a
  // zero.
  std::string code = Format("%5d", 1067);
  for (char& c : code) {
    if (c == ' ') c = '0';
  }
  EXPECT_EQ(code, "01067");
}

TEST_F(FormatTest, FloatsFollowTheLocaleSeparator) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  // This replaces the defaults from SetUp; TearDown brings back the settings saved before them.
  SetFormatSettings(comma);
  EXPECT_EQ(Format("%.2f", 1.5), "1,50");
  EXPECT_EQ(Format("%n", 1234567.891), "1.234.567,89");
  // The fixed two-decimal form ignores the locale.
  EXPECT_EQ(FloatToStrFixed2(5.3), "5.30");
  EXPECT_EQ(FloatToStrFixed2(4.5), "4.50");
  // As with the locale-bound forms, a value that rounds to zero carries no minus sign.
  EXPECT_EQ(FloatToStrFixed2(-0.004), "0.00");
  EXPECT_EQ(FloatToStrFixed2(1234.567), "1234.57");
}

TEST_F(FormatTest, UnfittingArgumentsRaise) {
  // Each call is wrapped in a function so that it raises inside the try block below and not while
  // the table is built. Types are not converted: an integer is refused for "%f" just as a float is
  // for "%d".
  const struct {
    const char* pattern;
    std::function<std::string()> call;
  } cases[] = {
      {"%d", [] { return Format("%d", "text"); }},
      {"%d", [] { return Format("%d", 1.5); }},
      {"%s", [] { return Format("%s", 5); }},
      {"%f", [] { return Format("%f", 5); }},
      {"%x", [] { return Format("%x", 2.0); }},
      {"%d %d", [] { return Format("%d %d", 1); }},
      {"%", [] { return Format("%", 1); }},
      {"%q", [] { return Format("%q", 1); }},
      {"%99999d", [] { return Format("%99999d", 1); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached when the call returned normally, which is a failure for these patterns.
      ADD_FAILURE() << c.pattern;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Format '") + c.pattern + "' invalid or incompatible with argument");
    }
  }
}

TEST_F(FormatTest, QuotingDoublesInnerQuotes) {
  // Inner quotes are doubled and an outer pair is added, so two quotes become 2 * 2 + 2 = 6.
  // Quotes of the other kind stay single, as in the last row.
  const struct {
    const char* text;
    char quote;
    const char* expected;
  } cases[] = {
      {"abc", '"', "\"abc\""},       {"a\"b", '"', "\"a\"\"b\""},
      {"\"\"", '"', "\"\"\"\"\"\""}, {"", '\'', "''"},
      {"it's", '\'', "'it''s'"},     {"say \"x\"", '\'', "'say \"x\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiQuotedStr(c.text, c.quote), c.expected);
  EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
}

}  // namespace
}  // namespace ferrox
