// Tests of TForeignTable over the fake driver: reading records by the driver's positions
// (deleted ones skipped), text from the table's code page, BLOB streams both ways,
// Append and Post, and the table operations that go to the driver.
#include "foreign/foreign_table.h"

#include <gtest/gtest.h>

#include "foreign/testing/fake_driver.h"
#include "platform/data/blob_field.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TFakeDriver;
using testing::TFakeTable;

// The three helpers build TValue as null flag, text, number. Null() relies on the default value
// being NULL, so the default of that flag matters to the tests.
TFakeTable::TValue Text(const std::string& text) { return {false, text, 0}; }
TFakeTable::TValue Number(double number) { return {false, "", number}; }
TFakeTable::TValue Null() { return {}; }

// FSession takes ownership of the fake driver, and FDriver is a plain pointer for looking into its
// tables. FTable is declared after FSession and is therefore destroyed first, while the session it
// points to still exists.
class ForeignTableTest : public ::testing::Test {
protected:
  ForeignTableTest() {
    auto driver = std::make_unique<TFakeDriver>("dBASE", ttDBase, std::vector<std::string>{".dbf"});
    // The pointer has to be taken before the move below, which leaves the local unique_ptr empty.
    FDriver = driver.get();
    FSession.AddDriver(std::move(driver));
    // The fake keys its tables by database name, a bar and table name, so this key must agree with
    // the SetDatabaseName and SetTableName calls further down.
    TFakeTable& people = FDriver->Tables["/db|people.dbf"];
    people.Fields.Add("NAME", ftString, 10);
    people.Fields.Add("AGE", ftInteger);
    people.Fields.Add("BORN", ftDate);
    people.Fields.Add("NOTES", ftMemo);
    people.Indexes.Add("BYNAME", "NAME", ixCaseInsensitive);
    people.CodePage = 1251;
    // "Жанна" in Windows-1251, a deleted record, a record of NULLs.
    people.Rows.push_back({false, {Text("\xC6\xE0\xED\xED\xE0"), Number(31), Number(36526),
                                   Text("\xEF\xF0\xE8\xE2\xE5\xF2")}});
    // The deleted record sits between the two visible ones, so a cursor that counted visible
    // records instead of driver positions would give different record numbers.
    people.Rows.push_back({true, {Text("gone"), Number(1), Null(), Null()}});
    // Eight ASCII bytes before the first one that is not: text is tested in words of eight.
    people.Rows.push_back({false, {Text("Bobby Jo\xC6"), Null(), Null(), Null()}});
    FTable.SetDatabaseName("/db");
    FTable.SetTableName("people.dbf");
  }
  // The engine code page outlives a single test, so it is put back to 1252 for the next one.
  ~ForeignTableTest() override { SetEngineCodePage(1252); }

  TForeignSession FSession;
  TFakeDriver* FDriver;
  TForeignTable FTable{nullptr, &FSession};
};

TEST_F(ForeignTableTest, ReadsVisibleRecordsWithDefinitionsFromTheDriver) {
  SetEngineCodePage(1251);
  FTable.Open();
  ASSERT_EQ(FTable.FieldDefs().Count(), 4);
  EXPECT_EQ(FTable.FieldDefs()[0].Size, 10);
  ASSERT_EQ(FTable.IndexDefs().Count(), 1);
  EXPECT_EQ(FTable.IndexDefs()[0].Name, "BYNAME");
  // Three rows are stored and one is deleted, so two are counted.
  EXPECT_EQ(FTable.RecordCount(), 2);

  std::vector<std::string> seen;
  for (FTable.First(); !FTable.Eof(); FTable.Next()) {
    seen.push_back(FTable.FieldByName("NAME").AsString() + "/" + FTable.FieldByName("AGE").AsString() +
                   "/" + std::to_string(FTable.RecNo()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Жанна/31/1", "Bobby JoЖ//3"}));

  FTable.First();
  EXPECT_EQ(FTable.FieldByName("BORN").AsDateTime(), 36526);
  EXPECT_EQ(FTable.FieldByName("NOTES").AsString(), "привет");
  // The last record holds NULL in every field but NAME. Going back from it must step over the
  // deleted record at position 1 and land on position 0, which is RecNo 1.
  FTable.Last();
  EXPECT_TRUE(FTable.FieldByName("BORN").IsNull());
  EXPECT_TRUE(FTable.FieldByName("NOTES").IsNull());
  FTable.Prior();
  EXPECT_EQ(FTable.RecNo(), 1);
}

TEST_F(ForeignTableTest, TextOutsideTheEngineCodePageIsExactOnlyThroughFieldAsUtf8) {
  SetEngineCodePage(1252);
  FTable.Open();
  TField& name = FTable.FieldByName("NAME");
  // AsString goes through the engine code page. None of the five Cyrillic letters exists in 1252,
  // so each becomes one question mark, while FieldAsUtf8 still returns the exact text.
  EXPECT_EQ(name.AsString(), "?????");
  EXPECT_EQ(FTable.FieldAsUtf8(&name), "Жанна");
  EXPECT_EQ(FTable.FieldAsUtf8(&FTable.FieldByName("NOTES")), "привет");
  // FieldAsUtf8 also accepts a field that is not text and gives its textual form.
  EXPECT_EQ(FTable.FieldAsUtf8(&FTable.FieldByName("AGE")), "31");
  FTable.Next();
  // Only the ninth character is lost; the eight ASCII ones before it come through unchanged.
  EXPECT_EQ(name.AsString(), "Bobby Jo?");
  EXPECT_EQ(FTable.FieldAsUtf8(&name), "Bobby JoЖ");
}

TEST_F(ForeignTableTest, AppendStoresValuesAndBlobsInTheTableCodePage) {
  SetEngineCodePage(1251);
  FTable.Open();
  FTable.Append();
  FTable.FieldByName("NAME").SetAsString("Юрий");
  FTable.FieldByName("AGE").SetAsInteger(40);
  {
    // The stream takes raw bytes, so the memo is converted to the table's code page by hand. The
    // block releases the stream before CloseBlob commits what was written.
    auto stream = FTable.CreateBlobStream(&FTable.FieldByName("NOTES"), bmWrite);
    std::string memo = Utf8ToAnsi("длинный текст", 1251);
    stream->WriteBuffer(memo.data(), int64_t(memo.size()));
  }
  FTable.CloseBlob(&FTable.FieldByName("NOTES"));
  FTable.Post();
  // The new record follows three stored rows, the deleted one included, so its number is 4 and not
  // 3.
  EXPECT_EQ(FTable.RecNo(), 4);
  EXPECT_EQ(FTable.FieldByName("NOTES").AsString(), "длинный текст");
  FTable.Close();
  EXPECT_TRUE(FDriver->Tables["/db|people.dbf"].Flushed);

  const TFakeTable::TRow& stored = FDriver->Tables["/db|people.dbf"].Rows.back();
  // These are the four letters of the name in Windows-1251, one byte each; UTF-8 would have taken
  // eight.
  EXPECT_EQ(stored.Values[0].Text, "\xDE\xF0\xE8\xE9");
  EXPECT_EQ(stored.Values[1].Number, 40);
  // BORN was never assigned, so it has to arrive as NULL and not as a zero date.
  EXPECT_TRUE(stored.Values[2].Null);
  EXPECT_EQ(stored.Values[3].Text, Utf8ToAnsi("длинный текст", 1251));
}

// Releasing a write stream commits nothing; CloseBlob does, so that a failure of the
// field-change event reaches the writer instead of a destructor.
TEST_F(ForeignTableTest, BlobWritesAreCommittedByCloseBlobNotByTheStream) {
  FTable.Open();
  FTable.Append();
  FTable.FieldByName("NAME").SetAsString("Ida");
  TField& notes = FTable.FieldByName("NOTES");
  // The stream is destroyed when the lambda returns, so each call leaves written but uncommitted
  // data behind.
  auto write = [&](const std::string& value) {
    std::unique_ptr<TStream> stream = FTable.CreateBlobStream(&notes, bmWrite);
    stream->WriteBuffer(value.data(), int64_t(value.size()));
  };
  write("draft");
  EXPECT_TRUE(notes.IsNull()) << "a released stream leaves the field as it was";
  EXPECT_FALSE(notes.Modified());

  // The handler throws during the commit, and the exception must come out of CloseBlob. It is
  // removed afterwards so that the next commit can succeed.
  notes.SetOnChange([](TField&) { throw Exception("refused by the change handler"); });
  write("refused");
  EXPECT_EQ(MessageOf([&] { FTable.CloseBlob(&notes); }), "refused by the change handler");
  notes.SetOnChange(nullptr);

  // A new write stream starts from nothing: the result is "kept", with no trace of the two earlier
  // values.
  write("kept");
  FTable.CloseBlob(&notes);
  EXPECT_TRUE(notes.Modified());
  EXPECT_EQ(notes.AsString(), "kept");
  FTable.Post();
  EXPECT_EQ(FDriver->Tables["/db|people.dbf"].Rows.back().Values[3].Text, "kept");
}

TEST_F(ForeignTableTest, ExistingRecordsCannotBeChangedOrDeleted) {
  FTable.Open();
  EXPECT_EQ(MessageOf([&] { FTable.Edit(); }), "Records of foreign tables cannot be changed");
  EXPECT_EQ(MessageOf([&] { FTable.Delete(); }), "Records of foreign tables cannot be deleted");
  // Both refusals leave the count as it was.
  EXPECT_EQ(FTable.RecordCount(), 2);
}

TEST_F(ForeignTableTest, CreateExistsDeleteGoToTheDriverOfTheName) {
  FTable.SetTableName("new.dbf");
  EXPECT_FALSE(FTable.Exists());
  FTable.FieldDefs().Add("ID", ftInteger);
  FTable.IndexDefs().Add("", "ID", ixPrimary);
  // The code page option has to be set before CreateTable, which hands it to the driver.
  FTable.Options().CodePage = 866;
  FTable.CreateTable();
  EXPECT_TRUE(FTable.Exists());
  EXPECT_EQ(FTable.CreateMessages(), std::vector<std::string>{"created new.dbf"});
  EXPECT_EQ(FDriver->Tables["/db|new.dbf"].CodePage, 866);
  EXPECT_EQ(FTable.TableType(), ttDBase);
  FTable.Open();
  // The table name is locked while the dataset is open.
  EXPECT_EQ(MessageOf([&] { FTable.SetTableName("x.dbf"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(FTable.RecordCount(), 0);
  EXPECT_TRUE(FTable.Eof());
  FTable.Close();
  FTable.DeleteTable();
  EXPECT_FALSE(FTable.Exists());
  // Deleting a table that is already gone raises nothing, whereas opening it does, and the failed
  // Open leaves the table inactive.
  FTable.DeleteTable();
  EXPECT_EQ(MessageOf([&] { FTable.Open(); }), "Table new.dbf not found");
  EXPECT_FALSE(FTable.Active());
}

}  // namespace
}  // namespace ferrox
