// The Paradox driver behind TForeignTable: tables written by pxlib's own writer are read
// with every field type, tables we create are read back by pxlib's own reader with equal
// values (records in key order, the primary index readable), the code page of the
// header and its override, and the errors of creation and of damaged files.
#include "foreign/paradox/paradox_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <paradox.h>
}

#include "foreign/foreign_table.h"
#include "platform/data/blob_field.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// pxlib's own writer and reader, used as the independent side of the tests.
class TPxlib {
public:
  // PX_new installs pxlib's default error handler and allocator, so nothing of TParadoxDocument
  // takes part.
  TPxlib() { FDoc = PX_new(); }
  // Closing here means that a table written through a local TPxlib is complete on disk once its
  // function returns.
  ~TPxlib() {
    PX_close(FDoc);
    PX_delete(FDoc);
  }
  pxdoc_t* Doc() const { return FDoc; }

private:
  pxdoc_t* FDoc;
};

struct TPxField {
  const char* Name;
  char Type;
  int Length;
  int Decimals;
};

// The order fixes the byte offsets used when writing: Id at 0, Name at 4, Small at 24, and so on
// to Rich at 126, 146 bytes in all. The expected types in the reading test follow the same order,
// so a new field means changing all three places.
const TPxField kAllTypes[] = {
    {"Id", pxfAutoInc, 4, 0},      {"Name", pxfAlpha, 20, 0},   {"Small", pxfShort, 2, 0},
    {"Big", pxfLong, 4, 0},        {"Price", pxfCurrency, 8, 0}, {"Ratio", pxfNumber, 8, 0},
    {"Day", pxfDate, 4, 0},        {"Clock", pxfTime, 4, 0},    {"Stamp", pxfTimestamp, 8, 0},
    {"Done", pxfLogical, 1, 0},    {"Raw", pxfBytes, 6, 0},     {"Amount", pxfBCD, 17, 2},
    {"Notes", pxfMemoBLOb, 20, 0}, {"Data", pxfBLOb, 20, 0},    {"Rich", pxfFmtMemoBLOb, 20, 0},
};

// Added to a TDateTime day to get Paradox's: 2001-09-11 is day 37145, stored as 37145 + 693594 =
// 730739.
constexpr int32_t kDayOne = 693594;  // Paradox day number of 1899-12-30

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test goes on.
void WriteAllTypesWithPxlib(const std::string& path, const std::string& blobPath,
                            const std::string& longMemo) {
  TPxlib px;
  const int count = int(std::size(kAllTypes));
  // calloc and strdup, since pxlib takes over the array with its names and frees them with its
  // default allocator.
  auto* fields = static_cast<pxfield_t*>(std::calloc(size_t(count), sizeof(pxfield_t)));
  for (int i = 0; i < count; ++i) {
    fields[i].px_fname = strdup(kAllTypes[i].Name);
    fields[i].px_ftype = kAllTypes[i].Type;
    fields[i].px_flen = kAllTypes[i].Length;
    fields[i].px_fdc = kAllTypes[i].Decimals;
  }
  ASSERT_EQ(PX_create_file(px.Doc(), fields, count, path.c_str(), pxfFileTypNonIndexDB), 0);
  // The header must name 1252, or the umlauts in Name would be read in another code page.
  PX_set_value(px.Doc(), "codepage", 1252);
  ASSERT_EQ(PX_set_blob_file(px.Doc(), blobPath.c_str()), 0);
  std::vector<char> record(size_t(PX_get_recordsize(px.Doc())), 0);
  char* d = record.data();
  PX_put_data_long(px.Doc(), d, 4, 1);
  // The literal is split before the "e", which would otherwise be read as another digit of the hex
  // escape.
  PX_put_data_alpha(px.Doc(), d + 4, 20, const_cast<char*>("Gr\xFC\xDF" "e"));  // 1252
  PX_put_data_short(px.Doc(), d + 24, 2, -300);
  PX_put_data_long(px.Doc(), d + 26, 4, 2000000000);
  PX_put_data_double(px.Doc(), d + 30, 8, 12.34);
  PX_put_data_double(px.Doc(), d + 38, 8, -0.125);
  PX_put_data_long(px.Doc(), d + 46, 4, int(EncodeDate(2001, 9, 11)) + kDayOne);
  // Time is kept in milliseconds since midnight: 13:14:15 is 47,655 seconds, stored as 47,655,000.
  PX_put_data_long(px.Doc(), d + 50, 4, ((13 * 60 + 14) * 60 + 15) * 1000);
  // A timestamp is one count of milliseconds, so the days are shifted by kDayOne before they are
  // multiplied by 86,400,000.
  PX_put_data_double(px.Doc(), d + 54, 8,
                     (EncodeDateTime(1999, 12, 31, 23, 59, 59, 0) + kDayOne) * 86400000.0);
  PX_put_data_byte(px.Doc(), d + 62, 1, 1);
  // Holds a zero byte in the middle, so a reader that stops at the first zero would lose the last
  // two bytes.
  PX_put_data_bytes(px.Doc(), d + 63, 6, const_cast<char*>("\x01\x02\x03\x00\xFF\x7F"));
  // The 2 is the number of decimals from kAllTypes, not the 17 bytes that the field takes in the
  // record.
  PX_put_data_bcd(px.Doc(), d + 69, 2, const_cast<char*>("-1234.56"));
  // A memo of thousands of bytes cannot fit in its 20-byte field and has to go to the ".mb" file;
  // the two values after it are only 3 and 4 bytes long.
  ASSERT_EQ(PX_put_data_blob(px.Doc(), d + 86, 20, const_cast<char*>(longMemo.data()), int(longMemo.size())), 0);
  ASSERT_EQ(PX_put_data_blob(px.Doc(), d + 106, 20, const_cast<char*>("\x00\x01\x02"), 3), 0);
  ASSERT_EQ(PX_put_data_blob(px.Doc(), d + 126, 20, const_cast<char*>("rich"), 4), 0);
  ASSERT_GE(PX_put_record(px.Doc(), d), 0);
  // A field of zero bytes reads as NULL, which the reading test checks for every field except Id.
  std::fill(record.begin(), record.end(), 0);  // a record of NULLs but its number
  PX_put_data_long(px.Doc(), d, 4, 2);
  ASSERT_GE(PX_put_record(px.Doc(), d), 0);
}

class ParadoxDriverTest : public ::testing::Test {
protected:
  ParadoxDriverTest() { FSession.AddDriver(std::make_unique<TParadoxDriver>()); }
  void Name(TForeignTable& table, const std::string& name) {
    table.SetDatabaseName(FFolder.Path() + "/");
    table.SetTableName(name);
  }
  // The cast is unchecked, so field must name a BLOB field.
  std::string Blob(TForeignTable& table, const std::string& field) {
    return static_cast<TBlobField&>(table.FieldByName(field)).AsString();
  }

  // Declared before FSession, so the session is destroyed first and the folder outlives it.
  TTempFolder FFolder;
  TForeignSession FSession;
};

TEST_F(ParadoxDriverTest, ATableWrittenByPxlibIsReadWithEveryFieldType) {
  std::string longMemo(9000, 'm');
  WriteAllTypesWithPxlib(FFolder.File("all.db"), FFolder.File("all.mb"), longMemo);
  TStringList tables;
  FSession.GetTableNames(FFolder.Path() + "/", "", true, false, tables);
  // The ".mb" file lies in the same folder but must not be listed as a table.
  ASSERT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables[0], "all.db");

  TForeignTable table(nullptr, &FSession);
  Name(table, "all");  // no extension: the default type, a Paradox table
  EXPECT_EQ(table.TableType(), ttDefault);
  table.Open();
  const TFieldType expected[] = {ftAutoInc, ftString, ftSmallint, ftInteger, ftCurrency,
                                 ftFloat,   ftDate,   ftTime,     ftDateTime, ftBoolean,
                                 ftBytes,   ftBCD,    ftMemo,     ftBlob,    ftFmtMemo};
  // An assertion, because the loop below indexes expected by the table's own field count.
  ASSERT_EQ(table.FieldDefs().Count(), int(std::size(expected)));
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    EXPECT_EQ(table.FieldDefs()[i].DataType, expected[i]) << table.FieldDefs()[i].Name;
  }
  EXPECT_EQ(table.FieldDefs()[1].Size, 20);
  EXPECT_EQ(table.RecordCount(), 2);
  table.First();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 1);
  EXPECT_EQ(table.FieldAsUtf8(&table.FieldByName("Name")), "Grüße");
  EXPECT_EQ(table.FieldByName("Small").AsInteger(), -300);
  EXPECT_EQ(table.FieldByName("Big").AsInteger(), 2000000000);
  EXPECT_DOUBLE_EQ(table.FieldByName("Price").AsFloat(), 12.34);
  EXPECT_DOUBLE_EQ(table.FieldByName("Ratio").AsFloat(), -0.125);
  EXPECT_DOUBLE_EQ(table.FieldByName("Day").AsDateTime(), EncodeDate(2001, 9, 11));
  // A time is a fraction of a day and rarely exact in binary; 1e-9 of a day is under 0.1
  // milliseconds.
  EXPECT_NEAR(table.FieldByName("Clock").AsDateTime(), EncodeTime(13, 14, 15, 0), 1e-9);
  // The day number in front leaves fewer digits for the fraction, hence the wider tolerance of
  // 1e-8, still under a millisecond.
  EXPECT_NEAR(table.FieldByName("Stamp").AsDateTime(), EncodeDateTime(1999, 12, 31, 23, 59, 59, 0),
              1e-8);
  EXPECT_TRUE(table.FieldByName("Done").AsBoolean());
  // The length is given because the value contains a zero byte, where the plain literal would end.
  EXPECT_EQ(table.FieldByName("Raw").AsString(), std::string("\x01\x02\x03\x00\xFF\x7F", 6));
  EXPECT_DOUBLE_EQ(table.FieldByName("Amount").AsFloat(), -1234.56);
  EXPECT_EQ(table.FieldAsUtf8(&table.FieldByName("Notes")), longMemo);
  EXPECT_EQ(Blob(table, "Data"), std::string("\x00\x01\x02", 3));
  table.Next();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 2);
  // Id is left out, being the one field set in the second record.
  for (const char* name : {"Name", "Small", "Big", "Price", "Ratio", "Day", "Clock", "Stamp",
                           "Done", "Raw", "Amount", "Notes", "Data", "Rich"}) {
    EXPECT_TRUE(table.FieldByName(name).IsNull()) << name;
  }
}

TEST_F(ParadoxDriverTest, OurTablesAreReadBackByPxlibInKeyOrderWithTheirPrimaryIndex) {
  std::string picture(200000, '\0');
  // 13 is odd, so each run of 256 bytes takes every byte value once, zero included; text handling
  // anywhere on the way would damage the picture.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 13);
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "Made");
    table.FieldDefs().Add("Code", ftInteger, 0, true);
    table.FieldDefs().Add("Title", ftString, 30);
    table.FieldDefs().Add("When", ftDateTime);
    table.FieldDefs().Add("Memo", ftMemo);
    table.FieldDefs().Add("Picture", ftBlob);
    table.FieldDefs().Add("Huge", ftLargeint);
    // Code is the leading field, as a primary key must be; the ByTitle index is there to provoke
    // the message about secondary indexes.
    table.IndexDefs().Add("", "Code", ixPrimary | ixUnique);
    table.IndexDefs().Add("ByTitle", "Title", 0);
    table.CreateTable();
    // Both remarks are messages and not errors: the table is made all the same, with Huge stored
    // as a number.
    EXPECT_EQ(table.CreateMessages(),
              (std::vector<std::string>{
                  "Field Huge: a 64-bit integer, stored as a number (exact up to 2^53).",
                  "Index ByTitle: not created, since pxlib writes no secondary Paradox indexes."}));
    table.Open();
    // Appended out of key order, so that finding 10, 20, 30 below proves the sorting.
    for (int code : {30, 10, 20}) {
      table.Append();
      table.FieldByName("Code").SetAsInteger(code);
      table.FieldByName("Title").SetAsString("Title " + std::to_string(code) + " é");
      table.FieldByName("When").SetAsDateTime(EncodeDateTime(2020, 1, code / 10, 12, 0, 0, 0));
      // Converted by hand because the stream takes raw bytes. The memos have 3001, 1001 and 2001
      // bytes, so each record can be told by its own length.
      std::string memo = Utf8ToAnsi(std::string(code * 100, 'x') + "ü", 1252);
      std::unique_ptr<TStream> stream = table.CreateBlobStream(&table.FieldByName("Memo"), bmWrite);
      stream->WriteBuffer(memo.data(), int64_t(memo.size()));
      // The stream is released before CloseBlob and Post, so that the value is finished when the
      // record is stored.
      stream.reset();
      table.CloseBlob(&table.FieldByName("Memo"));
      // Only one record gets a picture; the other two check that a BLOB never written stays NULL.
      if (code == 20) {
        stream = table.CreateBlobStream(&table.FieldByName("Picture"), bmWrite);
        stream->WriteBuffer(picture.data(), int64_t(picture.size()));
        stream.reset();
        table.CloseBlob(&table.FieldByName("Picture"));
      }
      table.Post();
    }
    // The records of a keyed table are held in memory until they are flushed, so the files
    // examined below are complete only after this.
    table.Close();
  }
  ASSERT_TRUE(std::filesystem::exists(FFolder.File("Made.px")));
  // Whole blocks are also what the copy below works around.
  EXPECT_EQ(std::filesystem::file_size(FFolder.File("Made.mb")) % 4096, 0u);

  // pxlib's reader of BLOB files overflows its stack on a file of whole 4 KiB blocks (see
  // paradox_blob_file.h); a copy one byte longer makes it skip that step and read values.
  std::filesystem::copy_file(FFolder.File("Made.mb"), FFolder.File("copy.mb"));
  std::ofstream(FFolder.File("copy.mb"), std::ios::app) << '\0';
  TPxlib px;
  ASSERT_EQ(PX_open_file(px.Doc(), FFolder.File("Made.db").c_str()), 0);
  ASSERT_EQ(PX_set_blob_file(px.Doc(), FFolder.File("copy.mb").c_str()), 0);
  float keys = 0;
  PX_get_value(px.Doc(), "numprimkeys", &keys);
  EXPECT_EQ(keys, 1.0f);
  float codePage = 0;
  PX_get_value(px.Doc(), "codepage", &codePage);
  EXPECT_EQ(codePage, 1252.0f);
  ASSERT_EQ(PX_get_num_records(px.Doc()), 3);
  std::vector<char> record(size_t(PX_get_recordsize(px.Doc())));
  for (int recno = 0; recno < 3; ++recno) {
    int code = (recno + 1) * 10;  // sorted by the key
    ASSERT_NE(PX_get_record(px.Doc(), recno, record.data()), nullptr);
    long value = 0;
    // Offsets follow from the field lengths: Code 4, Title 30, When 8 and Memo 20 bytes put Title
    // at 4, When at 34, Memo at 42 and Picture at 62.
    PX_get_data_long(px.Doc(), record.data(), 4, &value);
    EXPECT_EQ(value, code);
    char* title = nullptr;
    PX_get_data_alpha(px.Doc(), record.data() + 4, 30, &title);
    EXPECT_EQ(AnsiToUtf8(title, 1252), "Title " + std::to_string(code) + " é");
    // pxlib allocated the text, so it is released through the document's own free.
    px.Doc()->free(px.Doc(), title);
    double stamp = 0;
    PX_get_data_double(px.Doc(), record.data() + 34, 8, &stamp);
    // Undoes the storing: milliseconds to days, then back by kDayOne to the engine's date.
    EXPECT_NEAR(stamp / 86400000.0 - kDayOne, EncodeDateTime(2020, 1, code / 10, 12, 0, 0, 0), 1e-8);
    int modification = 0, size = 0;
    char* memo = nullptr;
    ASSERT_GT(PX_get_data_blob(px.Doc(), record.data() + 42, 20, &modification, &size, &memo), 0);
    EXPECT_EQ(std::string(memo, size_t(size)), Utf8ToAnsi(std::string(code * 100, 'x') + "ü", 1252));
    px.Doc()->free(px.Doc(), memo);
    char* blob = nullptr;
    int found = PX_get_data_blob(px.Doc(), record.data() + 62, 20, &modification, &size, &blob);
    if (code == 20) {
      ASSERT_GT(found, 0);
      // EXPECT_TRUE instead of EXPECT_EQ, so that a mismatch does not print 200,000 bytes.
      EXPECT_TRUE(std::string(blob, size_t(size)) == picture);
    } else {
      EXPECT_EQ(blob, nullptr);
    }
    if (blob != nullptr) px.Doc()->free(px.Doc(), blob);
  }
  TPxlib index;
  ASSERT_EQ(PX_open_file(index.Doc(), FFolder.File("Made.px").c_str()), 0);
  ASSERT_EQ(PX_read_primary_index(index.Doc()), 0);
  // pxlib itself must accept the index as belonging to this table, which says more than that the
  // file exists.
  EXPECT_EQ(PX_add_primary_index(px.Doc(), index.Doc()), 0);
}

TEST_F(ParadoxDriverTest, TheHeadersCodePageReadsTheTextAndTheOptionOverridesIt) {
  // Changes a setting of the whole process, so it is put back to 1252 before the table is read.
  SetEngineCodePage(1251);
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "cyr.db");
    table.Options().CodePage = 1251;
    table.FieldDefs().Add("Имя", ftString, 10);
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("Имя").SetAsString("Жанна");
    table.Post();
    table.Close();
  }
  // From here neither the engine nor the options say 1251, so only the header can supply it.
  SetEngineCodePage(1252);
  TForeignTable table(nullptr, &FSession);
  Name(table, "cyr.db");
  table.Open();  // the header says 1251
  EXPECT_EQ(table.CodePage(), 1251);
  EXPECT_EQ(table.FieldDefs()[0].Name, "Имя");
  table.First();
  EXPECT_EQ(table.FieldAsUtf8(table.Fields()[0]), "Жанна");
  table.Close();
  table.Options().CodePage = 1252;  // the same bytes read as Windows-1252
  table.Open();
  // "Имя" is stored as the bytes C8 EC FF, which Windows-1252 shows as these three letters; field
  // names follow the override as well as values.
  EXPECT_EQ(table.FieldDefs()[0].Name, "\u00C8\u00EC\u00FF");
  table.First();
  // "Жанна" is C6 E0 ED ED E0 in 1251; the bytes are unchanged and only their reading differs.
  EXPECT_EQ(table.FieldAsUtf8(table.Fields()[0]), "\u00C6\u00E0\u00ED\u00ED\u00E0");
}

TEST_F(ParadoxDriverTest, CreationErrorsAreClear) {
  TForeignTable table(nullptr, &FSession);
  Name(table, "bad");
  table.FieldDefs().Add("A", ftInteger);
  table.FieldDefs().Add("B", ftInteger);
  // B is the second field, so the check of leading fields fails at its first comparison.
  table.IndexDefs().Add("", "B", ixPrimary | ixUnique);
  std::string path = FFolder.File("bad.db");
  EXPECT_EQ(MessageOf([&] { table.CreateTable(); }),
            "Paradox table \"" + path + "\": the primary key must be made of the leading fields, in order");
  // The key is checked before any file is created, so the refusal leaves nothing on disk.
  EXPECT_FALSE(table.Exists());

  table.IndexDefs().Clear();
  table.IndexDefs().Add("", "A", ixPrimary | ixUnique);
  table.CreateTable();
  table.Open();
  // Both records get the key 7, and both Posts succeed, since a keyed table compares its records
  // only when it is flushed.
  for (int i = 0; i < 2; ++i) {
    table.Append();
    table.FieldByName("A").SetAsInteger(7);
    table.Post();
  }
  // Close is where the flush happens, so the duplicate surfaces here.
  EXPECT_EQ(MessageOf([&] { table.Close(); }),
            "Paradox table \"" + path + "\": two records have the same primary key");
}

TEST_F(ParadoxDriverTest, ADamagedFileIsRefusedWithItsName) {
  WriteAllTypesWithPxlib(FFolder.File("cut.db"), FFolder.File("cut.mb"), "memo");
  // The 3000 bytes that remain can still be read as the head of the file, so the refusal has to
  // come from the check of the block chain.
  std::filesystem::resize_file(FFolder.File("cut.db"), 3000);
  TForeignTable table(nullptr, &FSession);
  Name(table, "cut.db");
  EXPECT_EQ(MessageOf([&] { table.Open(); }),
            "Paradox table \"" + FFolder.File("cut.db") + "\": the blocks do not fit the file");
}

// Appending rewrites the table, so the old records and their BLOB values must survive a copy into
// new files.
TEST_F(ParadoxDriverTest, AppendingToATableWrittenByPxlibKeepsItsRecordsAndBlobs) {
  std::string longMemo(5000, 'q');
  WriteAllTypesWithPxlib(FFolder.File("all.db"), FFolder.File("all.mb"), longMemo);
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "all.db");
    table.Open();
    table.Append();
    table.FieldByName("Id").SetAsInteger(3);
    std::unique_ptr<TStream> stream = table.CreateBlobStream(&table.FieldByName("Data"), bmWrite);
    stream->WriteBuffer("new", 3);
    stream.reset();
    table.CloseBlob(&table.FieldByName("Data"));
    table.Post();
    table.Close();
  }
  // The temporary table must have taken the place of the old one, not lie beside it.
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("all.db.tmp")));
  TForeignTable table(nullptr, &FSession);
  Name(table, "all.db");
  table.Open();
  // Two records from pxlib and one appended. The table has no key, so they stay in the order of
  // writing.
  ASSERT_EQ(table.RecordCount(), 3);
  table.First();
  EXPECT_EQ(table.FieldAsUtf8(&table.FieldByName("Name")), "Grüße");
  EXPECT_EQ(table.FieldAsUtf8(&table.FieldByName("Notes")), longMemo);
  EXPECT_EQ(Blob(table, "Data"), std::string("\x00\x01\x02", 3));
  table.Next();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 2);
  table.Next();
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 3);
  EXPECT_EQ(Blob(table, "Data"), "new");
}

// A record appended without its auto-increment number (as an export appends) gets the one
// after the highest in the table, counting those of earlier records and given ones.
TEST_F(ParadoxDriverTest, AutoIncrementFieldsLeftNullAreNumberedAfterTheHighest) {
  WriteAllTypesWithPxlib(FFolder.File("all.db"), FFolder.File("all.mb"), "memo");
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "all.db");
    table.Open();
    // 0 stands for a record whose Id is left NULL; 10 is given outright.
    for (int given : {0, 10, 0}) {
      table.Append();
      if (given != 0) table.FieldByName("Id").SetAsInteger(given);
      table.Post();
    }
    table.Close();
  }
  TForeignTable table(nullptr, &FSession);
  Name(table, "all.db");
  table.Open();
  std::vector<int> ids;
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("Id").AsInteger());
  // The table starts with 1 and 2, so the first NULL becomes 3. The given 10 raises the highest
  // number, and the next NULL becomes 11, not 4.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 10, 11}));
}

// 20,000 records fill about 435 data blocks, so the primary index needs two levels.
TEST_F(ParadoxDriverTest, ALargeKeyedTableKeepsAPrimaryIndexPxlibAccepts) {
  const int count = 20000;
  {
    TForeignTable table(nullptr, &FSession);
    Name(table, "Large");
    table.FieldDefs().Add("Key", ftInteger, 0, true);
    table.FieldDefs().Add("Text", ftString, 40);
    table.IndexDefs().Add("", "Key", ixPrimary | ixUnique);
    table.CreateTable();
    table.Open();
    for (int i = 0; i < count; ++i) {
      table.Append();
      // 7919 shares no factor with 20,000, so the products modulo count run through every key
      // once: 0, 7919, 15838, 3757 and so on.
      table.FieldByName("Key").SetAsInteger((i * 7919) % count);  // each key once, shuffled
      table.FieldByName("Text").SetAsString("row " + std::to_string(i));
      table.Post();
    }
    table.Close();
  }
  TPxlib px;
  ASSERT_EQ(PX_open_file(px.Doc(), FFolder.File("Large.db").c_str()), 0);
  ASSERT_EQ(PX_get_num_records(px.Doc()), count);
  TPxlib index;
  ASSERT_EQ(PX_open_file(index.Doc(), FFolder.File("Large.px").c_str()), 0);
  ASSERT_EQ(PX_read_primary_index(index.Doc()), 0);
  // Accepting the index shows that its levels match the data blocks of the table.
  EXPECT_EQ(PX_add_primary_index(px.Doc(), index.Doc()), 0);
  std::vector<char> record(size_t(PX_get_recordsize(px.Doc())));
  long previous = -1;
  // A step of 97 samples 207 records spread over the whole file, enough to find blocks out of
  // order without reading them all.
  for (int recno = 0; recno < count; recno += 97) {
    ASSERT_NE(PX_get_record(px.Doc(), recno, record.data()), nullptr);
    long key = 0;
    PX_get_data_long(px.Doc(), record.data(), 4, &key);
    // Strictly greater, so a repeated key would fail as well as a misplaced one.
    EXPECT_GT(key, previous);
    previous = key;
  }
}

}  // namespace
}  // namespace ferrox
