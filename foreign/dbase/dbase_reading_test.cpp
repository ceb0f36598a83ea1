// Tests of reading dBASE tables laid out byte by byte: every level's column types, memo
// files of the three formats, deleted records, NULLs, the language driver and its
// override, and the tags of a production .mdx.
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/foreign_table.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// The level 7 '@' column and the FoxPro 'T' column both count days as Julian day numbers. The
// tests build both from this one and compare the results with EncodeDateTime(2024, 6, 30, ...).
constexpr int64_t kJulianOf20240630 = 2460492;

// Encodes a double as level 7 stores it, so that comparing bytes orders the values as numbers do.
// A negative value has its 64 bits inverted, any other just gets the sign bit set, and the result
// is written high byte first. So -2.5, 0xC004000000000000, becomes 3F FB FF FF FF FF FF FF, and
// 0.0 becomes 80 followed by seven zero bytes. That leaves eight zero bytes free to mean NULL.
std::string SortableDouble(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  return BigEndian(bits, 8);
}

// Each test writes its files into a fresh folder and reads them through a real session and driver,
// so the whole path from bytes to fields is exercised. FFolder is declared before FSession, so the
// session is destroyed first, while the folder still exists.
class DBaseReadingTest : public ::testing::Test {
protected:
  DBaseReadingTest() { FSession.AddDriver(std::make_unique<TDBaseDriver>()); }

  // Every visible record as "cell|cell|...", NULL cells as "~".
  std::vector<std::string> Rows(const std::string& table, int codePage = 0) {
    TForeignTable dataSet(nullptr, &FSession);
    dataSet.SetDatabaseName(FFolder.Path());
    dataSet.SetTableName(table);
    // This must be set before Open. Zero leaves the choice to the table's language driver byte,
    // and another value overrides it, for column text and memo text alike.
    dataSet.Options().CodePage = codePage;
    dataSet.Open();
    std::vector<std::string> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      std::string row;
      for (int i = 0; i < dataSet.FieldCount(); ++i) {
        TField* field = dataSet.Fields()[i];
        if (i > 0) row += '|';
        if (field->IsNull()) {
          row += '~';
        } else if (field->DataType() == ftDate) {
          row += std::to_string(int(field->AsDateTime()));  // days, whatever the date format
        } else {
          row += dataSet.FieldAsUtf8(field);
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  TTempFolder FFolder;
  TForeignSession FSession;
};

// Level 3 keeps its values as text, so a blank cell, or '?' in a logical column, is how it says
// NULL. The third record has such a cell in each of its six columns.
TEST_F(DBaseReadingTest, Level3ColumnsMemosDeletedRecordsAndBlanks) {
  TDbfBytes dbf;
  dbf.Version = 0x83;
  dbf.Fields = {{"NAME", 'C', 8}, {"QTY", 'N', 5}, {"PRICE", 'N', 8, 2}, {"DAY", 'D', 8},
                {"OK", 'L', 1},   {"NOTE", 'M', 10}};
  // The first member is the delete flag, where '*' marks a deleted record. The text after it is
  // cut by the column widths 8, 5, 8, 8, 1 and 10, forty bytes without separators, so changing a
  // width means realigning the strings. The memo cell is the block number as right-aligned text,
  // here block 1.
  dbf.Records = {{' ', "Ann        12   -3.5020240229T         1"},
                 {'*', "Gone        1    1.0020000101F          "},
                 {' ', Padded("", 8) + Padded("", 5) + Padded("", 8) + Padded("", 8) + "?" + Padded("", 10)}};
  WriteFile(FFolder.File("stock.dbf"), dbf.Build());
  WriteFile(FFolder.File("stock.dbt"), Level3Memo({"first memo"}));

  TForeignTable table(nullptr, &FSession);
  table.SetDatabaseName(FFolder.Path());
  table.SetTableName("stock.dbf");
  table.Open();
  ASSERT_EQ(table.FieldDefs().Count(), 6);
  std::vector<TFieldType> types;
  for (const TFieldDef& def : table.FieldDefs()) types.push_back(def.DataType);
  // Both numeric columns are of type 'N': QTY without decimals opens as ftInteger, PRICE with two
  // decimals as ftFloat.
  EXPECT_EQ(types, (std::vector<TFieldType>{ftString, ftInteger, ftFloat, ftDate, ftBoolean, ftMemo}));
  EXPECT_EQ(table.FieldDefs()[0].Size, 8);
  // The count leaves out the deleted record, but RecNo is the physical position, so the second
  // visible record is still number 3.
  EXPECT_EQ(table.RecordCount(), 2);
  table.Last();
  EXPECT_EQ(table.RecNo(), 3);
  table.Close();

  // 45351 is 29 February 2024 in TDateTime days: 1 January 2024 is day 45292, and 59 days follow.
  EXPECT_EQ(Rows("stock.dbf"), (std::vector<std::string>{"Ann|12|-3.5|45351|True|first memo",
                                                         "~|~|~|~|~|~"}));
}

// Text loses trailing blanks and NULs, however they mix and wherever they start within the
// column's eight-byte words, and nothing else; a column of blanks is NULL.
TEST_F(DBaseReadingTest, TextLosesOnlyItsTrailingBlanksAndNuls) {
  // This gives 20 bytes: "x" and ten blanks, then NUL, blank, NUL, then six blanks. The length
  // passed to append matters, because the literal would otherwise end at its first NUL.
  std::string mixed = Padded("x", 11);
  mixed.append("\0 \0", 3);
  mixed.append(6, ' ');
  std::string nulEnded = Padded("ends in a NUL", 19);
  nulEnded.push_back('\0');
  // Each pair is the stored cell and the text expected back. "12345678" ends exactly on an
  // eight-byte boundary. In the "abcdefgh" case the second eight bytes are wholly blank but must
  // survive, since "xyz" follows them.
  const std::pair<std::string, std::string> cases[] = {
      {Padded("a", 20), "a"},
      {Padded("  lead  mid", 20), "  lead  mid"},
      {Padded("12345678", 20), "12345678"},
      {"abcdefgh        xyz ", "abcdefgh        xyz"},
      {mixed, "x"},
      {nulEnded, "ends in a NUL"},
      {std::string(20, ' '), "~"},
      {std::string(20, '\0'), "~"},
      {"twenty characters..", "twenty characters.."},
  };
  TDbfBytes dbf;
  dbf.Version = 0x03;
  dbf.Fields = {{"NAME", 'C', 20}};
  std::vector<std::string> expected;
  for (const auto& [stored, read] : cases) {
    // Padding matters for the last case, whose text is 19 characters long, so one blank is added
    // and must be dropped again.
    dbf.Records.push_back({' ', Padded(stored, 20)});
    expected.push_back(read);
  }
  WriteFile(FFolder.File("names.dbf"), dbf.Build());
  EXPECT_EQ(Rows("names.dbf"), expected);
}

// Level 7 stores numbers in binary, high byte first and in an order that sorts bytewise. The
// second record is 24 zero bytes and three blanks, which must read as NULL in each of the five
// columns.
TEST_F(DBaseReadingTest, Level7BinaryColumns) {
  TDbfBytes dbf;
  dbf.Version = 0x04;
  dbf.Fields = {{"ID", '+', 4}, {"N", 'I', 4}, {"X", 'O', 8}, {"TS", '@', 8}, {"A_LONG_FIELD_NAME", 'C', 3}};
  // The stamp counts milliseconds: the day number times 86,400,000, plus 3,600,000 + 120,000 +
  // 3,000 + 4 for the time of day.
  double stamp = double(kJulianOf20240630) * 86400000.0 + 3723004.0;  // 01:02:03.004
  // Level 7 integers have their sign bit flipped, so 0x80000001 is 1 and 0x7FFFFFFF is -1. Zero
  // would be 0x80000000, which keeps four zero bytes distinct from it.
  dbf.Records = {{' ', BigEndian(0x80000001u, 4) + BigEndian(0x7FFFFFFFu, 4) + SortableDouble(-2.5) +
                           SortableDouble(stamp) + "abc"},
                 {' ', std::string(24, '\0') + "   "}};
  WriteFile(FFolder.File("seven.dbf"), dbf.Build());
  TForeignTable table(nullptr, &FSession);
  table.SetDatabaseName(FFolder.Path());
  table.SetTableName("seven.dbf");
  table.Open();
  EXPECT_EQ(table.FieldDefs()[0].DataType, ftAutoInc);
  EXPECT_EQ(table.FieldDefs()[4].Name, "A_LONG_FIELD_NAME");
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(table.FieldByName("N").AsInteger(), -1);
  EXPECT_EQ(table.FieldByName("X").AsFloat(), -2.5);
  TDateTime expected = EncodeDateTime(2024, 6, 30, 1, 2, 3, 4);
  // Milliseconds turned into fractional days cannot be compared exactly. A tolerance of 1e-9 day
  // is about 0.09 ms, fine enough to notice a lost millisecond.
  EXPECT_NEAR(table.FieldByName("TS").AsDateTime(), expected, 1e-9);
  table.Next();
  for (const char* name : {"ID", "N", "X", "TS", "A_LONG_FIELD_NAME"}) {
    EXPECT_TRUE(table.FieldByName(name).IsNull()) << name;
  }
}

TEST_F(DBaseReadingTest, VisualFoxProTypesAndNullFlags) {
  TDbfBytes dbf;
  dbf.Version = 0x30;
  // Visual FoxPro reserves 263 bytes after the field descriptors for the backlink to a database
  // container, so the records begin that much later.
  dbf.ExtraHeader = 263;
  // NICK has flag 0x02 and may be NULL. It is the only such column, so bit 0 of _NullFlags belongs
  // to it; the second record sets that bit with 0x01.
  dbf.Fields = {{"ID", 'I', 4},    {"WHEN", 'T', 8},           {"MONEY", 'Y', 8},
                {"DBL", 'B', 8},   {"NICK", 'C', 5, 0, 0x02},  {"_NullFlags", '0', 1, 0, 0x05}};
  // FoxPro stores these values low byte first. WHEN is two 32-bit numbers, the day and the
  // milliseconds since midnight: 45296789 is 12:34:56.789. MONEY is a 64-bit integer of
  // ten-thousandths, so 123456 reads as 12.3456.
  dbf.Records = {{' ', LittleEndian(uint32_t(-5), 4) + LittleEndian(kJulianOf20240630, 4) +
                           LittleEndian(45296789, 4) + LittleEndian(123456, 8) +
                           LittleEndian(std::bit_cast<uint64_t>(0.25), 8) + "abc  " + std::string(1, '\0')},
                 {' ', std::string(4 + 8 + 8 + 8, '\0') + "     " + std::string(1, '\x01')}};
  WriteFile(FFolder.File("fox.dbf"), dbf.Build());
  TForeignTable table(nullptr, &FSession);
  table.SetDatabaseName(FFolder.Path());
  table.SetTableName("fox.dbf");
  table.Open();
  EXPECT_EQ(table.FieldDefs().Count(), 5) << "_NullFlags is hidden";
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), -5);
  EXPECT_NEAR(table.FieldByName("WHEN").AsDateTime(), EncodeDateTime(2024, 6, 30, 12, 34, 56, 789), 1e-9);
  EXPECT_EQ(table.FieldByName("MONEY").AsFloat(), 12.3456);
  EXPECT_EQ(table.FieldByName("DBL").AsFloat(), 0.25);
  EXPECT_EQ(table.FieldByName("NICK").AsString(), "abc");
  table.Next();
  // A zero FoxPro integer is a real 0, unlike the zero bytes of a level 7 column, while a zero
  // date and time is NULL.
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 0);
  EXPECT_TRUE(table.FieldByName("WHEN").IsNull());
  EXPECT_TRUE(table.FieldByName("NICK").IsNull());
}

TEST_F(DBaseReadingTest, FoxProMemoInTheLanguageDriversCodePageOrTheCallers) {
  TDbfBytes dbf;
  dbf.Version = 0xF5;
  dbf.LanguageDriver = 0x65;  // Russian MS-DOS, code page 866
  dbf.Fields = {{"NAME", 'C', 3}, {"MEMO", 'M', 10}};
  // The name is "Жук" in code page 866. The memo cell names block 8, and with blocks of 64 bytes
  // that is byte 512, just behind the .fpt header.
  dbf.Records = {{' ', "\x86\xE3\xAA" + Padded("8", 10, ' ', true)}};
  WriteFile(FFolder.File("ru.dbf"), dbf.Build());
  TBytes fpt(512, 0);
  PutLE(fpt, 0, 0x0A000000, 4);  // next free block 10, big-endian
  fpt[7] = 64;                    // block size 64, big-endian
  // A FoxPro memo block begins with a type, 1 for text, and the length of the value, both
  // big-endian. The length 6 does not count these eight bytes.
  Append(fpt, BigEndian(1, 4) + BigEndian(6, 4) + "\x8F\xE0\xA8\xA2\xA5\xE2");
  WriteFile(FFolder.File("ru.fpt"), fpt);

  EXPECT_EQ(Rows("ru.dbf"), std::vector<std::string>{"Жук|Привет"});
  // The same bytes read as code page 1251 give other letters in both cells, which shows that the
  // caller's choice reaches the memo file too.
  EXPECT_EQ(Rows("ru.dbf", 1251), std::vector<std::string>{"†гЄ|ЏаЁўҐв"});
}

TEST_F(DBaseReadingTest, Level4MemoBlocksCarryTheirLength) {
  TDbfBytes dbf;
  dbf.Version = 0x8B;
  dbf.Fields = {{"NOTE", 'M', 10}};
  dbf.Records = {{' ', Padded("1", 10, ' ', true)}, {' ', Padded("2", 10, ' ', true)}};
  WriteFile(FFolder.File("four.dbf"), dbf.Build());
  TBytes dbt(512, 0);
  PutLE(dbt, 0, 4, 4);
  // The .dbt header holds the block size, 512, at byte 20. The number 4 written at byte 0 is the
  // next free block, matching the final file size of 2048.
  PutLE(dbt, 20, 512, 2);
  std::string binary("a\x1A\0b", 4);  // a 0x1A byte inside does not end the value
  // A level 4 block starts with four marker bytes and a length that includes these eight bytes, so
  // a value of 4 bytes is stored as 12. The explicit string length 4 keeps the marker's zero byte.
  Append(dbt, std::string("\xFF\xFF\x08\x00", 4) + LittleEndian(8 + 4, 4) + binary);
  dbt.resize(1024, 0);
  // This block starts at byte 1024 as block 2. Its 608 bytes run on into block 3, so the reader
  // must follow the length past a block boundary.
  Append(dbt, std::string("\xFF\xFF\x08\x00", 4) + LittleEndian(8 + 600, 4) + std::string(600, 'z'));
  dbt.resize(2048, 0);
  WriteFile(FFolder.File("four.dbt"), dbt);
  EXPECT_EQ(Rows("four.dbf"), (std::vector<std::string>{binary, std::string(600, 'z')}));
}

// The read streams of an import, record after record: the driver reads each memo into
// storage kept from the one before, which a stream still open shares, so a short value
// after a long one, a NULL after values, and one spanning blocks must each come back
// alone, in all three memo formats, also from streams kept open while others are read.
TEST_F(DBaseReadingTest, MemoStreamsOfRecordsInTurnHoldOnlyTheirOwnValue) {
  const std::string longValue(600, 'x'), shortValue = "ab", lastValue = "cde";
  struct TCase {
    const char* name;
    uint8_t version;
    const char* memoExtension;
  };
  const TCase cases[] = {{"three", 0x83, "dbt"}, {"four", 0x8B, "dbt"}, {"fox", 0xF5, "fpt"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int blockSize = c.version == 0xF5 ? 64 : 512;
    TBytes memo(512, 0);
    if (c.version == 0xF5) memo[7] = 64;
    if (c.version == 0x8B) PutLE(memo, 20, 512, 2);
    if (c.version == 0x83) memo[16] = 0x03;
    std::vector<int> blocks;
    // The long value comes first, so that storage kept from it would show up behind the short one.
    // With 512-byte blocks the values start at blocks 1, 3 and 4; with FoxPro's 64-byte blocks at
    // 8, 18 and 19.
    for (const std::string& value : {longValue, shortValue, lastValue}) {
      blocks.push_back(int(memo.size()) / blockSize);
      if (c.version == 0x83) {
        // A level 3 memo has no length; two 0x1A bytes end it.
        Append(memo, value + "\x1A\x1A");
      } else if (c.version == 0x8B) {
        Append(memo, std::string("\xFF\xFF\x08\x00", 4) + LittleEndian(8 + value.size(), 4) + value);
      } else {
        Append(memo, BigEndian(1, 4) + BigEndian(value.size(), 4) + value);
      }
      // Rounds the file up to a whole block, since the next value must start on one: in the FoxPro
      // case 512 + 608 = 1120 bytes grow to 1152.
      memo.resize((memo.size() + size_t(blockSize) - 1) / size_t(blockSize) * size_t(blockSize), 0);
    }
    if (c.version == 0xF5) {
      PutLE(memo, 0, __builtin_bswap32(uint32_t(memo.size() / 64)), 4);
    } else {
      PutLE(memo, 0, memo.size() / 512, 4);
    }
    TDbfBytes dbf;
    dbf.Version = c.version;
    dbf.Fields = {{"NOTE", 'M', 10}};
    const std::string blank(10, ' ');
    // The third record has no block number, so its memo is NULL and its stream must be empty
    // although values were read before it.
    dbf.Records = {{' ', Padded(std::to_string(blocks[0]), 10, ' ', true)},
                   {' ', Padded(std::to_string(blocks[1]), 10, ' ', true)},
                   {' ', blank},
                   {' ', Padded(std::to_string(blocks[2]), 10, ' ', true)}};
    WriteFile(FFolder.File(std::string(c.name) + ".dbf"), dbf.Build());
    WriteFile(FFolder.File(std::string(c.name) + "." + c.memoExtension), memo);

    TForeignTable dataSet(nullptr, &FSession);
    dataSet.SetDatabaseName(FFolder.Path());
    dataSet.SetTableName(std::string(c.name) + ".dbf");
    dataSet.Open();
    // Rewinds first, so that it can read a stream again whatever its position.
    auto whole = [](TStream& stream) {
      stream.SetPosition(0);
      std::string value(size_t(stream.Size()), '\0');
      if (!value.empty()) stream.ReadBuffer(value.data(), int64_t(value.size()));
      return value;
    };
    const std::vector<std::string> expected{longValue, shortValue, "", lastValue};
    std::vector<std::string> values;
    // Each stream here is gone before the next record is read. The second pass below keeps them
    // open instead, which is the case where storage is shared.
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      values.push_back(whole(*dataSet.CreateBlobStream(dataSet.Fields()[0], bmRead)));
    EXPECT_EQ(values, expected);

    // Streams kept while later values are read hold their own; a write into one changes
    // only that stream, not the value a new stream reads.
    std::vector<std::unique_ptr<TStream>> kept;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      kept.push_back(dataSet.CreateBlobStream(dataSet.Fields()[0], bmRead));
    values.clear();
    for (const auto& stream : kept) values.push_back(whole(*stream));
    EXPECT_EQ(values, expected);
    kept[1]->SetPosition(1);
    kept[1]->WriteBuffer("Z", 1);
    EXPECT_EQ(whole(*kept[1]), "aZ");
    dataSet.First();
    dataSet.Next();
    EXPECT_EQ(whole(*dataSet.CreateBlobStream(dataSet.Fields()[0], bmRead)), shortValue);
    EXPECT_EQ(whole(*kept[0]), longValue);
  }
}

// A production .mdx of three tags: a field, UPPER of a field (unique), and an expression
// (descending) that no field list describes.
TEST_F(DBaseReadingTest, MdxTagsBecomeIndexDefinitions) {
  TDbfBytes dbf;
  dbf.Flags = 0x01;
  dbf.Fields = {{"NAME", 'C', 10}, {"DAY", 'D', 8}};
  WriteFile(FFolder.File("tagged.dbf"), dbf.Build());
  // Twelve blocks of 512 bytes: the file header at block 0, the tag entries from byte 544, three
  // tag headers at blocks 4, 6 and 8, and one empty leaf at block 10 that the three tags share as
  // root.
  TBytes mdx(12 * 512, 0);
  mdx[0] = 2;
  PutLE(mdx, 20, 2, 2);
  PutLE(mdx, 22, 1024, 2);
  mdx[24] = 1;
  mdx[25] = 48;
  mdx[26] = 32;
  PutLE(mdx, 28, 3, 2);
  PutLE(mdx, 32, 12, 4);
  // Compared with the plain 0x10, format 0x50 adds the unique bit 0x40; 0x08 is the descending
  // bit. The last key is 18 long: 8 characters of DTOS and 10 of NAME.
  struct Tag {
    const char* name;
    const char* expression;
    uint8_t format;
    char type;
    int keyLength;
  } tags[] = {{"NAME", "NAME", 0x10, 'C', 10},
              {"UNAME", "UPPER(NAME)", 0x50, 'C', 10},
              {"DAYNAME", "DTOS(DAY)+NAME", 0x08, 'C', 18}};
  for (int i = 0; i < 3; ++i) {
    size_t entry = 544 + size_t(i) * 32;
    uint32_t headerBlock = 4 + 2 * uint32_t(i);
    PutLE(mdx, entry, headerBlock, 4);
    std::memcpy(&mdx[entry + 4], tags[i].name, std::strlen(tags[i].name));
    mdx[entry + 20] = uint8_t(tags[i].type);
    size_t head = headerBlock * 512;
    PutLE(mdx, head, 10, 4);  // root: the empty leaf at block 10
    mdx[head + 8] = tags[i].format;
    mdx[head + 9] = uint8_t(tags[i].type);
    PutLE(mdx, head + 12, uint64_t(tags[i].keyLength), 2);
    // A key entry is the key plus a four-byte record number, rounded up to a multiple of four: 10
    // gives 16 and 18 gives 24.
    PutLE(mdx, head + 18, uint64_t((tags[i].keyLength + 4 + 3) / 4 * 4), 2);
    std::memcpy(&mdx[head + 24], tags[i].expression, std::strlen(tags[i].expression));
  }
  WriteFile(FFolder.File("tagged.mdx"), mdx);

  TForeignTable table(nullptr, &FSession);
  table.SetDatabaseName(FFolder.Path());
  table.SetTableName("tagged.dbf");
  table.Open();
  ASSERT_EQ(table.IndexDefs().Count(), 3);
  const TIndexDef& plain = table.IndexDefs()[0];
  EXPECT_EQ(plain.Name, "NAME");
  EXPECT_EQ(plain.Fields, "NAME");
  EXPECT_EQ(plain.Options, 0);
  const TIndexDef& upper = table.IndexDefs()[1];
  // UPPER(NAME) is recognised as the field NAME compared without case, so it counts as a field
  // index and not as an expression.
  EXPECT_EQ(upper.Fields, "NAME");
  EXPECT_EQ(upper.Options, ixCaseInsensitive | ixUnique);
  const TIndexDef& expression = table.IndexDefs()[2];
  // No field list can describe this key, so Fields stays empty and the text is kept in Source.
  EXPECT_EQ(expression.Fields, "");
  EXPECT_EQ(expression.Options, ixExpression | ixDescending);
  EXPECT_EQ(expression.Source, "DTOS(DAY)+NAME");
}

}  // namespace
}  // namespace ferrox
