// Tests of the CSV cell forms: quoting that keeps an empty text apart from NULL, the
// ISO 8601 dates and times, and floats that read back exactly.
#include "cli/dump_cells.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(DumpCellsTest, TextIsQuotedOnlyWhenItMustBe) {
  struct Case {
    std::string text, cell;
  } cases[] = {
      {"plain", "plain"},         {"", "\"\""},
      {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
      {"ünïcödé", "ünïcödé"},
      // Longer texts are tested eight bytes at a time: a mark in either part is found.
      {"sixteen plain ch", "sixteen plain ch"}, {"eight by,te", "\"eight by,te\""},
      {"0123456789abcdef\n", "\"0123456789abcdef\n\""}, {"01234567\"", "\"01234567\"\"\""},
  };
  for (const Case& c : cases) {
    std::string line;
    AppendCsvText(line, c.text);
    EXPECT_EQ(line, c.cell) << c.text;
  }
}

TEST(DumpCellsTest, DatesAndTimesAreIso8601WithMilliseconds) {
  TDateTime value = EncodeDateTime(2024, 2, 29, 23, 59, 58, 7);
  EXPECT_EQ(FormatIsoDate(value), "2024-02-29");
  EXPECT_EQ(FormatIsoTime(value), "23:59:58.007");
  EXPECT_EQ(FormatIsoDateTime(value), "2024-02-29T23:59:58.007");
  EXPECT_EQ(FormatIsoDate(EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(FormatIsoDateTime(EncodeDate(1899, 12, 30)), "1899-12-30T00:00:00.000");
}

TEST(DumpCellsTest, FloatsAreShortestExactText) {
  EXPECT_EQ(FormatShortestFloat(0.1), "0.1");
  EXPECT_EQ(FormatShortestFloat(-12.345), "-12.345");
  EXPECT_EQ(FormatShortestFloat(3), "3");
  EXPECT_EQ(FormatShortestFloat(1e300), "1e+300");
  EXPECT_EQ(std::stod(FormatShortestFloat(1.0 / 3)), 1.0 / 3);
}

}  // namespace
}  // namespace ferrox
