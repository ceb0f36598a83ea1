// Tests of the CSV reader and base64 decoder of kvd load, on inputs laid out by hand.
#include "cli/kvd_csv.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ferrox {
namespace {

// The rows of text as "line: cell|cell" strings, a quoted cell in brackets.
std::vector<std::string> Rows(const std::string& text) {
  std::FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  TKvdCsvReader reader(input);
  std::vector<TKvdCsvCell> cells;
  std::vector<std::string> rows;
  while (reader.ReadRow(cells)) {
    std::string row = std::to_string(reader.RowLine()) + ":";
    for (size_t i = 0; i < cells.size(); ++i) {
      row += i ? "|" : " ";
      if (cells[i].Quoted) row += '[';
      row += cells[i].Text;
      if (cells[i].Quoted) row += ']';
    }
    rows.push_back(row);
  }
  std::fclose(input);
  return rows;
}

TEST(KvdCsvReaderTest, ReadsRowsOfRfc4180) {
  using Rows_ = std::vector<std::string>;
  EXPECT_EQ(Rows(""), Rows_{});
  EXPECT_EQ(Rows("a,b\r\nc,d"), (Rows_{"1: a|b", "2: c|d"}));
  EXPECT_EQ(Rows("a,,\n,\n"), (Rows_{"1: a||", "2: |"}));
  EXPECT_EQ(Rows("\"\",\"x,y\"\n"), (Rows_{"1: []|[x,y]"}));
  EXPECT_EQ(Rows("\"two\r\nlines\",\"say \"\"hi\"\"\"\nnext\n"),
            (Rows_{"1: [two\r\nlines]|[say \"hi\"]", "3: next"}));
  EXPECT_EQ(Rows("\n"), (Rows_{"1: "}));
  EXPECT_EQ(Rows("Grüße,\xff\x80x\n"), (Rows_{"1: Grüße|\xff\x80x"}));
}

// What a load's progress reports: after each row, the input up to the next row's start,
// across the reader's refills of its buffer.
TEST(KvdCsvReaderTest, CountsTheBytesTaken) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "0123456789,abc\n";
  std::FILE* input = fmemopen(text.data(), text.size(), "rb");
  TKvdCsvReader reader(input);
  std::vector<TKvdCsvCell> cells;
  int64_t rows = 0;
  while (reader.ReadRow(cells)) {
    ++rows;
    ASSERT_EQ(reader.BytesConsumed(), rows * 15) << rows;
  }
  EXPECT_EQ(rows, 10000);
  EXPECT_EQ(reader.BytesConsumed(), int64_t(text.size()));
  std::fclose(input);
}

TEST(KvdCsvReaderTest, RefusesStrayAndOpenQuotes) {
  for (const char* text : {"a\"b\n", "\"open\n", "\"done\"x,1\n"}) {
    EXPECT_THROW(Rows(text), EKvdCsvError) << text;
  }
}

TEST(KvdCsvReaderTest, Base64DecodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"},
      {"/+8=", "\xff\xef"}};
  std::string bytes;
  for (const auto& [text, expected] : cases) {
    EXPECT_TRUE(DecodeBase64(text, bytes)) << text;
    EXPECT_EQ(bytes, expected) << text;
  }
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg=="}) EXPECT_FALSE(DecodeBase64(bad, bytes)) << bad;
}

}  // namespace
}  // namespace ferrox
