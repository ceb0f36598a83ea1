// Tests of creating and appending to dBASE tables: the header and descriptors laid out
// for the lowest level that holds the fields, names cut to a level, the memo file, and
// the production .mdx built from the records after appends.
#include <gtest/gtest.h>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/dbase/dbase_header.h"
#include "foreign/dbase/mdx_file.h"
#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/foreign_table.h"
#include "platform/data/blob_field.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// Gives each of its tests a folder and a session with the dBASE driver. The tests write through a
// table component, then read the raw bytes on disk or open the file again with a new component.
class DBaseWritingTest : public ::testing::Test {
protected:
  DBaseWritingTest() { FSession.AddDriver(std::make_unique<TDBaseDriver>()); }

  // Replaces the one table object, which destroys the former one, so a reference from an earlier
  // call must not be used after this. Only the name is set; the test itself creates or opens the
  // file.
  TForeignTable& Table(const std::string& name) {
    FTable = std::make_unique<TForeignTable>(nullptr, &FSession);
    FTable->SetDatabaseName(FFolder.Path());
    FTable->SetTableName(name);
    return *FTable;
  }

  // Members are destroyed in reverse order: the table goes before the session it was given a
  // pointer to and before the folder that holds its files.
  TTempFolder FFolder;
  TForeignSession FSession;
  std::unique_ptr<TForeignTable> FTable;
};

TEST_F(DBaseWritingTest, Level3TableWithMemoAndMdxLaidOutByTheLayout) {
  TForeignTable& table = Table("people.dbf");
  table.FieldDefs().Add("Name", ftString, 12);
  table.FieldDefs().Add("Qty", ftInteger);
  table.FieldDefs().Add("Paid", ftBoolean);
  table.FieldDefs().Add("Day", ftDate);
  table.FieldDefs().Add("Note", ftMemo);
  table.IndexDefs().Add("", "Qty", ixPrimary);
  table.IndexDefs().Add("ByName", "Name", ixCaseInsensitive);
  table.CreateTable();
  EXPECT_TRUE(table.CreateMessages().empty());

  TBytes dbf = ReadFile(FFolder.File("people.dbf"));
  // 32 bytes of header, five descriptors of 32, the 0x0D that ends them and the 0x1A that ends the
  // file: 194 bytes while there are no records.
  ASSERT_EQ(dbf.size(), 32u + 5 * 32 + 1 + 1);
  EXPECT_EQ(dbf[0], 0x83) << "dBASE III+ with a memo file";
  EXPECT_EQ(GetU32LE(&dbf[4]), 0u);
  EXPECT_EQ(GetU16LE(&dbf[8]), 193);
  EXPECT_EQ(GetU16LE(&dbf[10]), 1 + 12 + 11 + 1 + 8 + 10);
  EXPECT_EQ(dbf[28], 0x01) << "production .mdx";
  EXPECT_EQ(dbf[29], 0x57) << "the language driver of code page 1252";
  struct Column {
    std::string name;
    char type;
    int length, decimals;
  } columns[] = {{"Name", 'C', 12, 0}, {"Qty", 'N', 11, 0}, {"Paid", 'L', 1, 0}, {"Day", 'D', 8, 0}, {"Note", 'M', 10, 0}};
  for (int i = 0; i < 5; ++i) {
    const uint8_t* d = &dbf[32 + 32 * size_t(i)];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d)), columns[i].name);
    EXPECT_EQ(char(d[11]), columns[i].type);
    EXPECT_EQ(d[16], columns[i].length);
    EXPECT_EQ(d[17], columns[i].decimals);
  }
  EXPECT_EQ(dbf[32 + 32 * 5], 0x0D);
  EXPECT_EQ(dbf.back(), 0x1A);
  TBytes dbt = ReadFile(FFolder.File("people.dbt"));
  // An empty memo file is one block of 512 bytes whose first number is the next free block, so the
  // first memo will go to block 1.
  ASSERT_EQ(dbt.size(), 512u);
  EXPECT_EQ(GetU32LE(dbt.data()), 1u);

  table.Open();
  struct Row {
    const char* name;
    int qty;
    const char* note;
  } rows[] = {{"carol", 30, "third"}, {"Alice", 10, ""}, {"bob", 20, "a longer memo"}};
  // Qty also drives Paid and Day: 30 gives true and 3 January. The rows are appended out of Qty
  // order so that the index check below can tell key order from record order.
  for (const Row& row : rows) {
    table.Append();
    table.FieldByName("Name").SetAsString(row.name);
    table.FieldByName("Qty").SetAsInteger(row.qty);
    table.FieldByName("Paid").SetAsBoolean(row.qty > 15);
    table.FieldByName("Day").SetAsDateTime(EncodeDate(2024, 1, row.qty / 10));
    table.FieldByName("Note").SetAsString(row.note);
    table.Post();
  }
  // The files are read only after Close, since the record count in the header and the index tags
  // are written by a flush and not by each Post.
  table.Close();

  dbf = ReadFile(FFolder.File("people.dbf"));
  EXPECT_EQ(GetU32LE(&dbf[4]), 3u);
  // The deletion flag is a blank, text is padded on the right to 12, and the number and the memo's
  // block number are aligned right in 11 and 10 characters.
  EXPECT_EQ(std::string(dbf.begin() + 193, dbf.begin() + 193 + 43),
            " carol                30T20240103         1");
  EXPECT_EQ(std::string(dbf.begin() + 193 + 43, dbf.begin() + 193 + 86),
            " Alice                10F20240101          ");
  dbt = ReadFile(FFolder.File("people.dbt"));
  // Two memos were stored, in blocks 1 and 2, which leaves 3 as the next free one; the empty memo
  // took no block.
  EXPECT_EQ(GetU32LE(dbt.data()), 3u);
  EXPECT_EQ(std::string(dbt.begin() + 512, dbt.begin() + 519), "third\x1A\x1A");

  dbase::TDBaseHeader header = dbase::ParseDBaseHeader(FFolder.File("people.dbf"), dbf.data(), dbf.size(), int64_t(dbf.size()));
  std::vector<dbase::TMdxTag> tags = dbase::ReadMdxTags(FFolder.File("people.mdx"), header);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].Name, "Qty");
  EXPECT_EQ(tags[0].Expression, "Qty");
  EXPECT_EQ(tags[0].KeyType, 'N');
  EXPECT_TRUE(tags[0].Unique);
  EXPECT_EQ(tags[1].Name, "ByName");
  EXPECT_EQ(tags[1].Expression, "UPPER(Name)");

  // The first tag's root is one leaf: record numbers in key order, 0 after the last item.
  TBytes mdx = ReadFile(FFolder.File("people.mdx"));
  // The first tag entry starts at byte 544 and begins with the block of the tag's header, which in
  // turn begins with the block of the root page. Blocks are 512 bytes.
  uint32_t headerBlock = GetU32LE(&mdx[544]);
  uint32_t root = GetU32LE(&mdx[headerBlock * 512]);
  const uint8_t* leaf = &mdx[root * 512];
  EXPECT_EQ(GetU32LE(leaf), 3u);
  int item = GetU16LE(&mdx[headerBlock * 512 + 18]);
  EXPECT_EQ(item, 16);
  std::vector<uint32_t> order;
  for (int i = 0; i < 3; ++i) order.push_back(GetU32LE(leaf + 8 + i * item));
  // Qty 10, 20 and 30 belong to records 2, 3 and 1.
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(GetU32LE(leaf + 8 + 3 * item), 0u);
  // 10 as dBASE's decimal key: two digits before the point, one significant digit.
  const uint8_t* key = leaf + 8 + 4;
  EXPECT_EQ(key[0], 0x36);
  EXPECT_EQ(key[1], (1 << 2) | 1);
  EXPECT_EQ(key[2], 0x10);

  Table("people.dbf").Open();
  EXPECT_EQ(FTable->RecordCount(), 3);
  EXPECT_EQ(FTable->IndexDefs()[1].Options, ixCaseInsensitive);
  // Bob was appended last, so Last goes by record order here; by Qty it would be carol.
  FTable->Last();
  EXPECT_EQ(FTable->FieldByName("Note").AsString(), "a longer memo");
  EXPECT_EQ(FTable->FieldByName("Qty").AsInteger(), 20);
}

TEST_F(DBaseWritingTest, LowestLevelThatHoldsTheFields) {
  struct Case {
    const char* what;
    TFieldType type;
    std::string name;
    uint8_t version;
  } cases[] = {
      {"character", ftString, "A", 0x03},
      {"memo", ftMemo, "A", 0x83},
      {"binary memo", ftBlob, "A", 0x8B},
      {"exact double", ftFloat, "A", 0x04},
      {"time stamp", ftDateTime, "A", 0x04},
      {"autoincrement", ftAutoInc, "A", 0x04},
      {"name of 11 characters", ftString, "ABCDEFGHIJK", 0x04},
  };
  int n = 0;
  // DBaseLevel is not set, so CreateTable picks the level from the single field. Each case takes a
  // new file name because an existing table is refused.
  for (const Case& c : cases) {
    std::string name = "t";
    name += std::to_string(n++);
    name += ".dbf";
    TForeignTable& table = Table(name);
    table.FieldDefs().Add(c.name, c.type, c.type == ftString ? 5 : 0);
    table.CreateTable();
    EXPECT_EQ(ReadFile(FFolder.File(name))[0], c.version) << c.what;
  }
}

TEST_F(DBaseWritingTest, AskedLevelCutsNamesUniquelyOrRefusesTypes) {
  TForeignTable& table = Table("cut.dbf");
  table.FieldDefs().Add("CustomerNumber", ftInteger);
  table.FieldDefs().Add("CustomerNumber2", ftString, 10);
  table.FieldDefs().Add("CUSTOMERNU", ftString, 10);
  table.IndexDefs().Add("ByCustomerNumber2", "CustomerNumber2", 0);
  table.Options().DBaseLevel = 3;
  table.CreateTable();
  // Level 3 names hold 10 characters and must differ when case is ignored. CustomerNumber2 would
  // be cut to CustomerNu as well, so it is cut to 8 and numbered; CUSTOMERNU fits but clashes with
  // the first name, and with _1 it would clash with the second.
  EXPECT_EQ(table.CreateMessages(),
            (std::vector<std::string>{"Field name CustomerNumber is stored as CustomerNu",
                                      "Field name CustomerNumber2 is stored as Customer_1",
                                      "Field name CUSTOMERNU is stored as CUSTOMER_2",
                                      "Index name ByCustomerNumber2 is stored as ByCustomer"}));
  table.Open();
  EXPECT_EQ(table.FieldDefs()[1].Name, "Customer_1");
  EXPECT_EQ(table.IndexDefs()[0].Fields, "Customer_1");
  table.Close();

  TForeignTable& floats = Table("float.dbf");
  floats.FieldDefs().Add("X", ftFloat);
  floats.Options().DBaseLevel = 3;
  EXPECT_EQ(MessageOf([&] { floats.CreateTable(); }), "Field X needs dBASE level 7");
  EXPECT_FALSE(floats.Exists());
  floats.Options().DBaseLevel = 6;
  EXPECT_EQ(MessageOf([&] { floats.CreateTable(); }), "There is no dBASE level 6 (3, 4, 5 or 7)");
  floats.FieldDefs().Clear();
  floats.FieldDefs().Add("C", ftCursor);
  // Level 0 leaves the choice to the driver, so the complaint is about the type and not the level.
  floats.Options().DBaseLevel = 0;
  EXPECT_EQ(MessageOf([&] { floats.CreateTable(); }), "Field C of type Cursor cannot be stored in a dBASE table");
  EXPECT_EQ(MessageOf([&] { Table("cut.dbf").CreateTable(); }),
            "dBASE table " + FFolder.File("cut.dbf") + " exists already");
}

TEST_F(DBaseWritingTest, Level7KeepsDoublesTimeStampsAndNumbersItsRecords) {
  TForeignTable& table = Table("seven.dbf");
  table.FieldDefs().Add("ID", ftAutoInc);
  table.FieldDefs().Add("X", ftFloat);
  table.FieldDefs().Add("AT", ftDateTime);
  table.FieldDefs().Add("DATA", ftBlob);
  table.IndexDefs().Add("", "X", ixPrimary);
  table.CreateTable();
  table.Open();
  const double values[] = {1.0 / 3, -1e300, 0.1};
  for (double x : values) {
    table.Append();
    table.FieldByName("X").SetAsFloat(x);
    table.FieldByName("AT").SetAsDateTime(EncodeDateTime(1999, 12, 31, 23, 59, 59, 999));
    // The length is passed because the value starts with a zero byte; it also holds 0x1A, which
    // would end a dBASE III memo.
    static_cast<TBlobField&>(table.FieldByName("DATA")).SetAsString(std::string("\0\x1A\xFF", 3));
    table.Post();
  }
  table.Close();
  TForeignTable& again = Table("seven.dbf");
  again.Open();
  int expectedId = 1;
  for (double x : values) {
    EXPECT_EQ(again.FieldByName("ID").AsInteger(), expectedId++);
    // Doubles must come back unchanged, so they are compared exactly; the tolerance for the time
    // stamp is 1e-9 days, under a tenth of a millisecond.
    EXPECT_EQ(again.FieldByName("X").AsFloat(), x);
    EXPECT_NEAR(again.FieldByName("AT").AsDateTime(), EncodeDateTime(1999, 12, 31, 23, 59, 59, 999), 1e-9);
    EXPECT_EQ(again.FieldByName("DATA").AsString(), std::string("\0\x1A\xFF", 3));
    again.Next();
  }
  TBytes dbf = ReadFile(FFolder.File("seven.dbf"));
  // ID is the first descriptor, at byte 68 at this level, with its next number 40 bytes in. The
  // three records took 1 to 3.
  EXPECT_EQ(GetU32LE(&dbf[68 + 40]), 4u) << "the next autoincrement value in ID's descriptor";
}

TEST_F(DBaseWritingTest, RecordsThatCannotBeStoredWhole) {
  TForeignTable& table = Table("strict.dbf");
  table.FieldDefs().Add("PRICE", ftCurrency);
  table.FieldDefs().Add("NAME", ftString, 4);
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.CreateTable();
  table.Open();
  table.Append();
  table.FieldByName("PRICE").SetAsFloat(1e17);
  // 1e17 with four decimals takes 23 characters, more than the 20 of the column, and is refused
  // rather than cut.
  EXPECT_EQ(MessageOf([&] { table.Post(); }),
            "Value 100000000000000000.0000 does not fit field PRICE (20 characters)");
  table.Cancel();
  table.Close();
  EXPECT_EQ(GetU32LE(&ReadFile(FFolder.File("strict.dbf"))[4]), 0u) << "nothing half-written";

  // dBASE III memos end at 0x1A, so a memo holding that byte would come back cut.
  TForeignTable& memos = Table("memo3.dbf");
  memos.FieldDefs().Add("NOTE", ftMemo);
  memos.CreateTable();
  memos.Open();
  memos.Append();
  // The literal is split because \x1A followed directly by b would be read as one longer hex
  // escape.
  memos.FieldByName("NOTE").SetAsString(std::string("a\x1A" "b"));
  EXPECT_EQ(MessageOf([&] { memos.Post(); }),
            "A memo holding the byte 0x1A cannot be stored in the dBASE III memo file " +
                FFolder.File("memo3.dbt"));
  memos.Cancel();
  memos.Close();
  EXPECT_EQ(GetU32LE(&ReadFile(FFolder.File("memo3.dbf"))[4]), 0u);

  // A tag whose expression we cannot evaluate would go stale: appending is refused.
  TBytes mdx = ReadFile(FFolder.File("strict.mdx"));
  // The tag's expression lies 24 bytes into its header block. It is overwritten in place with one
  // that ResolveExpression does not accept, so the tag is still listed but its key fields stay
  // empty.
  uint32_t headerBlock = GetU32LE(&mdx[544]);
  std::string expression = "LEFT(NAME,2)";
  std::copy(expression.begin(), expression.end() + 1, mdx.begin() + headerBlock * 512 + 24);
  WriteFile(FFolder.File("strict.mdx"), mdx);
  TForeignTable& again = Table("strict.dbf");
  again.Open();
  EXPECT_EQ(again.IndexDefs()[0].Options, ixExpression);
  again.Append();
  again.FieldByName("NAME").SetAsString("x");
  EXPECT_EQ(MessageOf([&] { again.Post(); }),
            "Index tag BYNAME of dBASE table " + FFolder.File("strict.dbf") +
                " (LEFT(NAME,2)) cannot be kept up to date, so records cannot be added");
}

// dBASE's decimal keys: 0x34 plus the digits before the point, the digit count shifted
// by two with 1 (and 0x80 when negative), then the digits two a byte; 20.50 is the
// published example (36 0D 20 50).
TEST(MdxNumberTest, DecimalKeysAsDBaseLaysThemOut) {
  struct Case {
    double value;
    std::vector<uint8_t> key;
  } cases[] = {
      {20.5, {0x36, 0x0D, 0x20, 0x50}},  {-20.5, {0x36, 0x8D, 0x20, 0x50}},
      {0.05, {0x33, 0x05, 0x50}},         {0, {0x34, 0x01}},
      {1234567, {0x3B, 0x1D, 0x12, 0x34, 0x56, 0x70}},
  };
  for (const Case& c : cases) {
    uint8_t key[12];
    dbase::EncodeMdxNumber(c.value, key);
    // Bytes after the digits must be zero, and key starts out uninitialised, so the comparison
    // covers all 12.
    std::vector<uint8_t> expected = c.key;
    expected.resize(12, 0);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 12), expected) << c.value;
  }
}

// More records than the read window holds, walked both ways: the window follows.
TEST_F(DBaseWritingTest, ReadingBackwardAndForwardAcrossTheReadWindow) {
  TForeignTable& table = Table("wide.dbf");
  table.FieldDefs().Add("N", ftInteger);
  table.FieldDefs().Add("PAD", ftString, 200);
  table.CreateTable();
  table.Open();
  // A record takes 1 + 11 + 200 = 212 bytes, so the 3000 fill 636000 bytes. That is more than
  // twice kAppendBufferBytes, so kept records also have to be written before Close.
  for (int i = 0; i < 3000; ++i) {
    table.Append();
    table.FieldByName("N").SetAsInteger(i);
    table.FieldByName("PAD").SetAsString(std::string(size_t(i % 200), 'p'));
    table.Post();
  }
  table.Close();
  TForeignTable& again = Table("wide.dbf");
  again.Open();
  int expected = 2999;
  for (again.Last(); !again.Bof(); again.Prior()) {
    ASSERT_EQ(again.FieldByName("N").AsInteger(), expected--);
  }
  EXPECT_EQ(expected, -1);
  for (again.First(); !again.Eof(); again.Next()) {
    // expected is -1 after the backward walk, so it is raised before the comparison, and the next
    // line uses the raised value.
    ASSERT_EQ(again.FieldByName("N").AsInteger(), ++expected);
    ASSERT_EQ(again.FieldByName("PAD").AsString().size(), size_t(expected % 200));
  }
  EXPECT_EQ(expected, 2999);
}

TEST_F(DBaseWritingTest, DeleteTableRemovesCompanions) {
  TForeignTable& table = Table("gone.dbf");
  table.FieldDefs().Add("N", ftMemo);
  table.IndexDefs().Add("", "N", ixPrimary);
  table.CreateTable();
  // A memo column has no key type, so DescribeMdxKey refuses the tag; the table is created without
  // the index and the reason becomes a message.
  EXPECT_EQ(table.CreateMessages(),
            std::vector<std::string>{"Index N is not written: Index tag N cannot have field N in its key"});
  EXPECT_TRUE(table.Exists());
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("gone.dbt")));
}

}  // namespace
}  // namespace ferrox
