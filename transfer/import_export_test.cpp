// Tests of the engine table's ImportTable and ExportTable on real dBASE files: a table
// written by the dBASE driver imported and exported back with every value compared, the
// field and index skip rules with their log entries on a table laid out by hand, the
// record id first in the exported fields and the index names of default-type tables.
#include <gtest/gtest.h>

#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/testing/fake_driver.h"
#include "platform/data/data_source.h"
#include "platform/system/testing/exception_message.h"
#include "transfer/testing/transfer_fixture.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

class ImportExportTest : public TransferFixture {
protected:
  // people.dbf: text, a 32-bit and a 64-bit number, a Boolean, a date and a memo, with a
  // record of NULLs between two full ones.
  void WritePeople() {
    auto table = Foreign("people.dbf");
    table->FieldDefs().Add("NAME", ftString, 12);
    table->FieldDefs().Add("QTY", ftInteger);
    table->FieldDefs().Add("BIG", ftLargeint);
    table->FieldDefs().Add("PAID", ftBoolean);
    table->FieldDefs().Add("DAY", ftDate);
    table->FieldDefs().Add("NOTE", ftMemo);
    table->CreateTable();
    table->Open();
    for (const Row& row : kRows) {
      table->Append();
      if (row.name != nullptr) {
        table->FieldByName("NAME").SetAsString(row.name);
        table->FieldByName("QTY").SetAsInteger(row.qty);
        table->FieldByName("BIG").SetAsLargeInt(row.big);
        table->FieldByName("PAID").SetAsBoolean(row.paid);
        table->FieldByName("DAY").SetAsDateTime(row.day);
        table->FieldByName("NOTE").SetAsString(row.note);
      }
      table->Post();
    }
    table->Close();
  }

  // The values of a dataset's current record in the order of kRows' members, "" for NULL.
  static std::vector<std::string> Values(TDataSet& table) {
    std::vector<std::string> values;
    for (const char* name : {"NAME", "QTY", "BIG", "PAID", "DAY", "NOTE"}) {
      TField& field = table.FieldByName(name);
      values.push_back(field.IsNull() ? "" : field.AsString());
    }
    return values;
  }

  static std::vector<std::vector<std::string>> AllValues(TDataSet& table) {
    std::vector<std::vector<std::string>> rows;
    for (table.First(); !table.Eof(); table.Next()) rows.push_back(Values(table));
    return rows;
  }

  struct Row {
    const char* name;  // nullptr: every value NULL
    int qty;
    int64_t big;
    bool paid;
    double day;
    const char* note;
  };
  static constexpr Row kRows[] = {
      {"Anna", 7, 3000000000LL, true, 45000, "first memo"},
      {nullptr, 0, 0, false, 0, ""},
      {"Bert", -12, -5000000000LL, false, 36526, "a second, longer memo"},
  };
  const std::vector<std::vector<std::string>> kExpected = {
      {"Anna", "7", "3000000000", "True", "3/15/2023", "first memo"},
      {"", "", "", "", "", ""},
      {"Bert", "-12", "-5000000000", "False", "1/1/2000", "a second, longer memo"},
  };
};

TEST_F(ImportExportTest, DBaseTableImportedAndExportedBackWithEveryValue) {
  WritePeople();
  auto foreign = Foreign("people.dbf");
  foreign->Open();
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  auto engine = Engine("people");
  std::vector<double> progress;
  engine->OnProgress = [&](TKorvDataset*, double percent, TkwProgressProcess process) {
    EXPECT_EQ(process, kwppImport);
    progress.push_back(percent);
  };
  std::string log = "left from before";
  EXPECT_TRUE(engine->ImportTable(&source, &foreign->IndexDefs(), log));
  EXPECT_EQ(log, "");
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_DOUBLE_EQ(progress[1], 100.0 / 3);
  EXPECT_EQ(progress.back(), 100);

  ASSERT_TRUE(engine->Active());
  EXPECT_EQ(engine->FieldByName("NOTE").DataType(), ftMemo);
  EXPECT_EQ(AllValues(*engine), kExpected);
  engine->Close();
  foreign->Close();

  // Back into a new dBASE table, from the engine table closed as the run leaves it.
  auto back = Foreign("back.dbf");
  source.SetDataSet(back.get());
  engine->OnProgress = nullptr;
  EXPECT_TRUE(engine->ExportTable(&source, &back->IndexDefs(), [&] { back->CreateTable(); }, log,
                                  false));
  EXPECT_EQ(log, "");
  EXPECT_FALSE(engine->Active());
  ASSERT_TRUE(back->Active());
  ASSERT_EQ(back->FieldDefs().Count(), 6);
  EXPECT_EQ(back->FieldDefs()[0].Name, "NAME") << "without a record id the order is kept";
  EXPECT_EQ(back->FieldDefs()[5].Name, "NOTE");
  back->Close();
  back->Open();
  EXPECT_EQ(AllValues(*back), kExpected);
}

// Every record's memos arrive as they are, whatever came before them in the same column:
// a value after a longer one, none, an empty one, one too large for a kept stream and one
// spanning memo blocks; two memo columns of one record hold different values.
TEST_F(ImportExportTest, MemosArriveExactlyRecordAfterRecord) {
  const std::string spanning(1500, 'm');
  const std::string large = std::string(70000, 'L') + "end";
  struct TMemos {
    const char* note;  // nullptr: no value
    std::string other;
  };
  const std::vector<TMemos> rows = {
      {"a first memo of some length", "x"},
      {"short", spanning},
      {nullptr, "after a long one"},
      {"", ""},
      {"after nothing", large},
      {large.c_str(), "y"},
      {"z", ""},
  };
  {
    auto table = Foreign("memos.dbf");
    table->FieldDefs().Add("N", ftInteger);
    table->FieldDefs().Add("NOTE", ftMemo);
    table->FieldDefs().Add("OTHER", ftMemo);
    table->CreateTable();
    table->Open();
    for (size_t i = 0; i < rows.size(); ++i) {
      table->Append();
      table->FieldByName("N").SetAsInteger(int(i));
      if (rows[i].note != nullptr) table->FieldByName("NOTE").SetAsString(rows[i].note);
      table->FieldByName("OTHER").SetAsString(rows[i].other);
      table->Post();
    }
    table->Close();
  }
  auto foreign = Foreign("memos.dbf");
  foreign->Open();
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  auto engine = Engine("memos");
  std::string log;
  EXPECT_TRUE(engine->ImportTable(&source, nullptr, log)) << log;
  engine->Close();
  engine->Open();
  size_t i = 0;
  for (engine->First(); !engine->Eof(); engine->Next(), ++i) {
    ASSERT_LT(i, rows.size());
    EXPECT_EQ(engine->FieldByName("N").AsInteger(), int(i));
    const std::string note = rows[i].note != nullptr ? rows[i].note : "";
    TField& noteField = engine->FieldByName("NOTE");
    TField& otherField = engine->FieldByName("OTHER");
    EXPECT_EQ(noteField.IsNull(), note.empty()) << "record " << i;
    EXPECT_TRUE(noteField.AsString() == note) << "record " << i << ": " << noteField.AsString().size()
                                              << " bytes instead of " << note.size();
    EXPECT_EQ(otherField.IsNull(), rows[i].other.empty()) << "record " << i;
    EXPECT_TRUE(otherField.AsString() == rows[i].other)
        << "record " << i << ": " << otherField.AsString().size() << " bytes instead of "
        << rows[i].other.size();
  }
  EXPECT_EQ(i, rows.size());
}

// 64-bit integers pass whole both ways: an 18-digit numeric column is shown as ftLargeint.
TEST_F(ImportExportTest, LargeIntegersAboveThirtyTwoBitsSurviveBothWays) {
  TDbfBytes dbf;
  dbf.Fields = {{"BIG", 'N', 18}};
  dbf.Records = {{' ', std::string(8, ' ') + "3000000000"}, {' ', "-90000000000000000"}};
  WriteFile(FFolder.File("big.dbf"), dbf.Build());
  auto foreign = Foreign("big.dbf");
  foreign->Open();
  ASSERT_EQ(foreign->FieldByName("BIG").DataType(), ftLargeint);
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  auto engine = Engine("big");
  std::string log;
  EXPECT_TRUE(engine->ImportTable(&source, nullptr, log)) << log;
  ASSERT_EQ(engine->FieldByName("BIG").DataType(), ftLargeint);
  engine->First();
  EXPECT_EQ(engine->FieldByName("BIG").AsLargeInt(), 3000000000LL);
  engine->Next();
  EXPECT_EQ(engine->FieldByName("BIG").AsLargeInt(), -90000000000000000LL);
  engine->Close();
  foreign->Close();

  auto back = Foreign("back.dbf");
  source.SetDataSet(back.get());
  EXPECT_TRUE(engine->ExportTable(&source, nullptr, [&] { back->CreateTable(); }, log, false)) << log;
  back->Close();
  // The 20-digit column is read back as a float, so its digits are checked in the file:
  // a 32-bit copy would have left other numbers there.
  TBytes bytes = ReadFile(FFolder.File("back.dbf"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("          3000000000"), std::string::npos);
  EXPECT_NE(text.find("   -90000000000000000"), std::string::npos);
}

// BCD values arrive as floats and OLE fields as BLOB fields that stay empty (the Paradox
// and dBASE writers make neither, so a table of the test driver stands in for them).
TEST_F(ImportExportTest, BcdBecomesFloatAndOleAnEmptyBlob) {
  TForeignSession session;
  auto driver = std::make_unique<TFakeDriver>("fake", ttParadox, std::vector<std::string>{".db"});
  TFakeTable& deals = driver->Tables["/fake|deals.db"];
  deals.Fields.Add("AMOUNT", ftBCD, 3);
  deals.Fields.Add("PAPER", ftParadoxOle);
  deals.Fields.Add("SHEET", ftDBaseOle);
  for (double amount : {12.345, -0.5}) {
    TFakeTable::TValue object{false, "an embedded object", 0};
    deals.Rows.push_back({false, {{false, "", amount}, object, object}});
  }
  session.AddDriver(std::move(driver));
  TForeignTable foreign(nullptr, &session);
  foreign.SetDatabaseName("/fake");
  foreign.SetTableName("deals.db");
  foreign.Open();
  ASSERT_EQ(foreign.FieldByName("PAPER").AsString(), "an embedded object");
  TDataSource source(nullptr);
  source.SetDataSet(&foreign);
  auto engine = Engine("deals");
  std::string log;
  EXPECT_TRUE(engine->ImportTable(&source, nullptr, log)) << log;
  EXPECT_EQ(engine->FieldByName("AMOUNT").DataType(), ftFloat);
  EXPECT_EQ(engine->FieldByName("PAPER").DataType(), ftBlob);
  EXPECT_EQ(engine->FieldByName("SHEET").DataType(), ftBlob);
  std::vector<std::string> rows;
  for (engine->First(); !engine->Eof(); engine->Next())
    rows.push_back(engine->FieldByName("AMOUNT").AsString() + "|" +
                   std::to_string(engine->FieldByName("PAPER").IsNull()) +
                   std::to_string(engine->FieldByName("SHEET").IsNull()));
  EXPECT_EQ(rows, (std::vector<std::string>{"12.345|11", "-0.5|11"}));
}

// Level-7 auto-increment values are big-endian with the sign bit flipped.
std::string Level7Integer(uint32_t value) {
  const uint32_t stored = value ^ 0x80000000u;
  return {char(stored >> 24), char(stored >> 16), char(stored >> 8), char(stored)};
}

TEST_F(ImportExportTest, AutoIncrementNumbersAreKeptGapsIncluded) {
  TDbfBytes dbf;
  dbf.Version = 0x04;
  dbf.Fields = {{"NR", '+', 4}, {"NAME", 'C', 4}};
  for (uint32_t nr : {3u, 7u, 20u}) dbf.Records.push_back({' ', Level7Integer(nr) + "name"});
  WriteFile(FFolder.File("numbered.dbf"), dbf.Build());
  auto foreign = Foreign("numbered.dbf");
  foreign->Open();
  ASSERT_EQ(foreign->FieldByName("NR").DataType(), ftAutoInc);
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  auto engine = Engine("numbered");
  std::string log;
  EXPECT_TRUE(engine->ImportTable(&source, nullptr, log)) << log;
  std::vector<int> numbers;
  for (engine->First(); !engine->Eof(); engine->Next())
    numbers.push_back(engine->FieldByName("NR").AsInteger());
  EXPECT_EQ(numbers, (std::vector<int>{3, 7, 20}));
  engine->Append();
  engine->FieldByName("NAME").SetAsString("next");
  engine->Post();
  EXPECT_EQ(engine->FieldByName("NR").AsInteger(), 21) << "numbering goes on after the last one";
}

// A level-7 table laid out by hand: ID is a varbinary column ('Q'), which the engine
// cannot store.
TBytes TableWithVarBinary(bool onlyTheVarBinary) {
  TDbfBytes dbf;
  dbf.Version = 0x04;
  if (onlyTheVarBinary) {
    dbf.Fields = {{"ID", 'Q', 4}};
    dbf.Records = {{' ', "abcd"}};
  } else {
    dbf.Fields = {{"NAME", 'C', 4}, {"ID", 'Q', 4}, {"PAID", 'L', 1}};
    dbf.Records = {{' ', "Anna" + std::string("abcd") + "T"}, {' ', "Bert" + std::string("efgh") + "F"}};
  }
  return dbf.Build();
}

TEST_F(ImportExportTest, UnstorableFieldSkippedWithTheIndexesNamingIt) {
  WriteFile(FFolder.File("skip.dbf"), TableWithVarBinary(false));
  auto foreign = Foreign("skip.dbf");
  foreign->Open();
  ASSERT_EQ(foreign->FieldByName("ID").DataType(), ftVarBytes);
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  TIndexDefs indexes;
  indexes.Add("ByName", "NAME", ixUnique | ixExpression);
  indexes.Add("ByPaid", "PAID", 0);  // "paid" holds "id": a plain substring test
  indexes.Add("", "NAME", 0);        // no name: left out without an entry
  indexes.Add("ById", "ID;NAME", 0);
  auto engine = Engine("skip");
  std::string log;
  EXPECT_FALSE(engine->ImportTable(&source, &indexes, log));
  EXPECT_EQ(log,
            "Field type not supported! FieldName = ID. Field skipped.\r\n"
            "Index contains skipped field! IndexName = ByPaid. Index skipped.\r\n"
            "Index contains skipped field! IndexName = ById. Index skipped.\r\n");
  ASSERT_EQ(engine->IndexDefs().Find("ByName") != nullptr, true);
  EXPECT_EQ(engine->IndexDefs().Find("ByName")->Options, ixUnique);
  EXPECT_EQ(engine->IndexDefs().Find("ByPaid"), nullptr);
  EXPECT_EQ(engine->FindField("ID"), nullptr);
  EXPECT_EQ(engine->RecordCount(), 2);
  engine->Last();
  EXPECT_EQ(engine->FieldByName("NAME").AsString(), "Bert");
  EXPECT_FALSE(engine->FieldByName("PAID").AsBoolean());
}

TEST_F(ImportExportTest, TableOfOnlyUnstorableFieldsIsRefused) {
  WriteFile(FFolder.File("none.dbf"), TableWithVarBinary(true));
  auto foreign = Foreign("none.dbf");
  foreign->Open();
  TDataSource source(nullptr);
  source.SetDataSet(foreign.get());
  auto engine = Engine("none");
  std::string log;
  EXPECT_EQ(MessageOf([&] { engine->ImportTable(&source, nullptr, log); }),
            "Cannot create table without fields");
  EXPECT_EQ(log,
            "Field type not supported! FieldName = ID. Field skipped.\r\n"
            "All fields in table were skipped, so table is also skipped.\r\n");
  EXPECT_FALSE(engine->Exists());
}

TEST_F(ImportExportTest, ProgrammingErrorsRaiseBeforeAnythingChanges) {
  auto engine = Engine("t");
  std::string log;
  EXPECT_EQ(MessageOf([&] { engine->ImportTable(nullptr, nullptr, log); }),
            "Error in TKorvDataset.ImportTable - dataSource 0 pointer.");
  TDataSource empty(nullptr);
  EXPECT_EQ(MessageOf([&] { engine->ImportTable(&empty, nullptr, log); }),
            "Error in TKorvDataset.ImportTable - dataSet 0 pointer.");
  engine->FieldDefs().Add("A", ftInteger);
  engine->CreateTable();
  engine->Open();
  EXPECT_EQ(MessageOf([&] { engine->ImportTable(&empty, nullptr, log); }),
            "Error in TKorvDataset.InternalImportTable - table is opened.");
  engine->Close();
  EXPECT_EQ(MessageOf([&] { engine->ExportTable(&empty, nullptr, nullptr, log, false); }),
            "Error in TKorvDataset.ExportTable - dataSet 0 pointer.");
  EXPECT_FALSE(engine->Active()) << "the table opened for the export is closed again";
}

TEST_F(ImportExportTest, ExportPutsTheRecordIdFirstAndRenamesIndexesOfDefaultTables) {
  auto engine = Engine("orders");
  engine->FieldDefs().Add("A", ftString, 10);
  engine->FieldDefs().Add("B", ftInteger);
  engine->FieldDefs().Add("C", ftAutoInc);
  engine->IndexDefs().Add("ByA", "A", 0);
  engine->IndexDefs().Add("ByACase", "A", ixCaseInsensitive);
  engine->IndexDefs().Add("ByAB", "A;B", ixUnique);
  engine->IndexDefs().Add("Key", "C", ixPrimary);
  engine->SetAutoIndexes(true);
  engine->CreateTable();

  struct Case {
    bool defaultTableType;
    std::vector<std::string> names;
  } cases[] = {{true, {"A", "ByACase", "ByAB", ""}}, {false, {"ByA", "ByACase", "ByAB", "Key"}}};
  for (const Case& c : cases) {
    auto foreign = Foreign("orders.db");
    TDataSource source(nullptr);
    source.SetDataSet(foreign.get());
    TIndexDefs indexes;
    std::vector<std::string> fields, names;
    std::string log;
    // The creation step sees the definitions and fails, so nothing is written.
    EXPECT_FALSE(engine->ExportTable(&source, &indexes, [&] {
      for (const TFieldDef& def : foreign->FieldDefs()) fields.push_back(def.Name);
      for (const TIndexDef& index : indexes) names.push_back(index.Name);
      throw Exception("no room");
    }, log, c.defaultTableType));
    EXPECT_EQ(log, "\r\nTable cannot be created!");
    EXPECT_EQ(fields, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(names, c.names) << "automatic indexes (\"@...\") stay behind";
  }
}

// The foreign table may spell the field names its own way: values still go to the field of
// the same name whatever its case, memos included, and NULLs stay NULL.
TEST_F(ImportExportTest, ExportMatchesForeignFieldsByNameWhateverTheirCase) {
  auto engine = Engine("mixed");
  engine->FieldDefs().Add("Name", ftString, 10);
  engine->FieldDefs().Add("qty", ftInteger);
  engine->FieldDefs().Add("Note", ftMemo);
  engine->CreateTable();
  engine->Open();
  for (const char* name : {"Anna", "", "Bert"}) {
    engine->Append();
    if (*name != '\0') {
      engine->FieldByName("Name").SetAsString(name);
      engine->FieldByName("qty").SetAsInteger(int(std::string(name).size()) * 10);
      engine->FieldByName("Note").SetAsString(std::string("memo of ") + name);
    }
    engine->Post();
  }
  engine->Close();

  auto back = Foreign("mixed.dbf");
  TDataSource source(nullptr);
  source.SetDataSet(back.get());
  std::string log;
  const char* upper[] = {"NAME", "QTY", "NOTE"};
  EXPECT_TRUE(engine->ExportTable(&source, nullptr, [&] {
    for (int i = 0; i < back->FieldDefs().Count(); ++i) back->FieldDefs()[i].Name = upper[i];
    back->CreateTable();
  }, log, false)) << log;
  EXPECT_EQ(log, "");
  back->Close();
  back->Open();
  ASSERT_EQ(back->FieldDefs()[0].Name, "NAME") << "the destination keeps its own spelling";
  std::vector<std::string> rows;
  for (back->First(); !back->Eof(); back->Next()) {
    std::string row;
    for (const char* name : upper) {
      TField& field = back->FieldByName(name);
      row += (field.IsNull() ? std::string("-") : field.AsString()) + "|";
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Anna|40|memo of Anna|", "-|-|-|",
                                            "Bert|40|memo of Bert|"}));
}

}  // namespace
}  // namespace ferrox
