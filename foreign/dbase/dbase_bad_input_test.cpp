// Tests of damaged dBASE files: each header, memo and .mdx fault gives an exception that
// names the file, never a crash, a hang or an allocation the file cannot justify.
#include <functional>

#include <gtest/gtest.h>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/foreign_table.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// A sound table with a memo, as the base each case damages.
TDbfBytes SoundTable() {
  TDbfBytes dbf;
  // With this version byte the memo file is read in the layout Level3Memo writes; the memo test
  // below switches to 0x8B for the layout with a header in each memo.
  dbf.Version = 0x83;
  dbf.Fields = {{"NAME", 'C', 4}, {"NOTE", 'M', 10}};
  // The first record points to memo block 1; the second has a blank pointer, which means no memo.
  dbf.Records = {{' ', "abcd" + Padded("1", 10, ' ', true)}, {' ', "efgh" + Padded("", 10)}};
  return dbf;
}

// Each test writes its files as t.dbf, t.dbt and t.mdx into a temporary folder of its own and
// compares the message from ReadAll with the expected one.
class DBaseBadInputTest : public ::testing::Test {
protected:
  DBaseBadInputTest() { FSession.AddDriver(std::make_unique<TDBaseDriver>()); }

  // Opens t.dbf and reads every value; the message of what failed.
  std::string ReadAll() {
    return MessageOf([&] {
      TForeignTable table(nullptr, &FSession);
      table.SetDatabaseName(FFolder.Path());
      table.SetTableName("t.dbf");
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) {
        // The values are thrown away; fetching each one is what sends the memo pointers through
        // the reader.
        for (int i = 0; i < table.FieldCount(); ++i) table.FieldAsUtf8(table.Fields()[i]);
      }
    });
  }

  TTempFolder FFolder;
  TForeignSession FSession;
};

// The damage goes to fixed header offsets: record count at 4, header length at 8, record length at
// 10, and 32-byte field descriptors from 32 on, with the type at +11 and the length at +16. The
// sound file has a header of 32 + 2 * 32 + 1 = 97 bytes and two records of 1 + 4 + 10 = 15, which
// makes 127, and an end byte makes 128.
TEST_F(DBaseBadInputTest, DamagedTableHeadersAreRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(TBytes&)> damage;
    // The size for the largest count is 4294967295 * 15 + 97 = 64424509522, which only 64-bit
    // arithmetic gets right.
    std::string message;  // after "dBASE table PATH is damaged: "
  } cases[] = {
      {"too short", [](TBytes& b) { b.resize(10); }, "the file is shorter than a table header"},
      {"header beyond the file", [](TBytes& b) { PutLE(b, 8, 60000, 2); },
       "header length 60000 does not fit a file of 128 bytes"},
      {"no fields", [](TBytes& b) { b[32] = 0x0D; }, "the table has no fields"},
      {"field beyond the record", [](TBytes& b) { PutLE(b, 10, 8, 2); },
       "field NOTE ends beyond the record length 8"},
      {"more records than the file holds", [](TBytes& b) { PutLE(b, 4, 0xFFFFFFFF, 4); },
       "4294967295 records need 64424509522 bytes, the file has 128 (the last record is cut short)"},
      {"truncated last record", [](TBytes& b) { b.resize(124); },
       "2 records need 127 bytes, the file has 124 (the last record is cut short)"},
      {"unknown field type", [](TBytes& b) { b[32 + 11] = 'Z'; }, "field 1 has the unknown type 'Z'"},
      {"field of length 0", [](TBytes& b) { b[32 + 16] = 0; }, "field NAME has length 0"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one case's damage does not carry over into the next.
    TBytes bytes = SoundTable().Build();
    // The memo file is sound and present, so a missing memo cannot be the fault reported.
    WriteFile(FFolder.File("t.dbt"), Level3Memo({"memo"}));
    c.damage(bytes);
    WriteFile(FFolder.File("t.dbf"), bytes);
    EXPECT_EQ(ReadAll(), "dBASE table " + FFolder.File("t.dbf") + " is damaged: " + c.message) << c.what;
  }
}

// No t.dbt is ever written here: the first message shows that the version byte is judged before
// the memo file is missed, and the second needs the file to be absent.
TEST_F(DBaseBadInputTest, ForeignFilesAndMissingMemosAreNamed) {
  TBytes bytes = SoundTable().Build();
  bytes[0] = 0x99;
  WriteFile(FFolder.File("t.dbf"), bytes);
  EXPECT_EQ(ReadAll(), "File " + FFolder.File("t.dbf") + " is not a dBASE table (version byte 0x99)");
  WriteFile(FFolder.File("t.dbf"), SoundTable().Build());
  EXPECT_EQ(ReadAll(), "Memo file " + FFolder.File("t.dbt") + " of dBASE table " +
                           FFolder.File("t.dbf") + " is missing");
}

TEST_F(DBaseBadInputTest, MemoPointersAndLengthsBeyondTheMemoFile) {
  TDbfBytes dbf = SoundTable();
  dbf.Records[0].second = "abcd" + Padded("99", 10, ' ', true);
  WriteFile(FFolder.File("t.dbf"), dbf.Build());
  WriteFile(FFolder.File("t.dbt"), Level3Memo({"memo"}));
  EXPECT_EQ(ReadAll(), "Memo file " + FFolder.File("t.dbt") +
                           " is damaged: memo block 99 lies beyond the end of the file");

  dbf = SoundTable();
  dbf.Version = 0x8B;
  WriteFile(FFolder.File("t.dbf"), dbf.Build());
  TBytes dbt(1024, 0);
  // The memo header gives a block size of 512, so block 1 starts at byte 512 with its marker and
  // has its length at 516.
  PutLE(dbt, 20, 512, 2);
  dbt[512] = 0xFF;
  dbt[513] = 0xFF;
  dbt[514] = 0x08;
  PutLE(dbt, 516, 0x7FFFFFF0, 4);
  WriteFile(FFolder.File("t.dbt"), dbt);
  // The stored length includes the 8 bytes of marker and length, so the text claimed is 8 bytes
  // shorter.
  EXPECT_EQ(ReadAll(), "Memo file " + FFolder.File("t.dbt") + " is damaged: the memo in block 1 claims " +
                           std::to_string(0x7FFFFFF0 - 8) + " bytes beyond the end of the file");

  // A stored length of 4 is less than those 8 bytes and leaves a text length of -4.
  PutLE(dbt, 516, 4, 4);
  WriteFile(FFolder.File("t.dbt"), dbt);
  EXPECT_EQ(ReadAll(), "Memo file " + FFolder.File("t.dbt") + " is damaged: memo block 1 has a negative length");
}

TEST_F(DBaseBadInputTest, MdxWhoseTagsOrPagesLieOutsideTheFile) {
  TDbfBytes dbf = SoundTable();
  // This flag announces the .mdx file, which is then opened with the table.
  dbf.Flags = 0x01;
  WriteFile(FFolder.File("t.dbf"), dbf.Build());
  WriteFile(FFolder.File("t.dbt"), Level3Memo({"memo"}));
  auto mdx = [] {
    // Eight blocks of 512 bytes: the tag entry at 544 leads to the tag header in block 4 (byte
    // 2048), and that to the root page in block 6 (byte 3072). Each damage below breaks one link
    // or size in this chain.
    TBytes bytes(8 * 512, 0);
    bytes[0] = 2;
    bytes[26] = 32;
    PutLE(bytes, 28, 1, 2);
    PutLE(bytes, 544, 4, 4);  // tag header at block 4
    std::string name = "NAME";
    std::copy(name.begin(), name.end(), bytes.begin() + 548);
    PutLE(bytes, 4 * 512, 6, 4);  // root page at block 6
    PutLE(bytes, 4 * 512 + 12, 4, 2);
    PutLE(bytes, 4 * 512 + 18, 8, 2);
    return bytes;
  };
  struct Case {
    const char* what;
    std::function<void(TBytes&)> damage;
    std::string message;  // after "Index file PATH is damaged: "
  } cases[] = {
      {"too short", [](TBytes& b) { b.resize(100); }, "the file is shorter than its header"},
      {"too many tags", [](TBytes& b) { PutLE(b, 28, 200, 2); }, "200 tags do not fit the file"},
      {"tag header outside", [](TBytes& b) { PutLE(b, 544, 5000, 4); },
       "tag NAME points to block 5000 outside the file"},
      {"root page outside", [](TBytes& b) { PutLE(b, 4 * 512, 0xFFFFFFFF, 4); },
       "the pages of tag NAME lie outside the file"},
      {"key longer than a page", [](TBytes& b) { PutLE(b, 4 * 512 + 12, 4000, 2); },
       "tag NAME has keys of 4000 bytes"},
      {"odd entry length", [](TBytes& b) { b[26] = 200; }, "tag entries of 200 bytes"},
  };
  for (const Case& c : cases) {
    TBytes bytes = mdx();
    c.damage(bytes);
    WriteFile(FFolder.File("t.mdx"), bytes);
    EXPECT_EQ(ReadAll(), "Index file " + FFolder.File("t.mdx") + " is damaged: " + c.message) << c.what;
  }
  // The undamaged index must read without an exception, which shows that the refusals above come
  // from the damage and not from the hand-made file.
  WriteFile(FFolder.File("t.mdx"), mdx());
  EXPECT_EQ(ReadAll(), "(no exception)");
}

}  // namespace
}  // namespace ferrox
