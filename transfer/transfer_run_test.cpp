// Tests of the transfer run on real dBASE files and a real KVD file, driven through the
// scripted user interface: the saved log against texts laid out by hand, the overwrite
// question with Yes, No and All, quotes in table names, cancel between tables, a failed
// table, lost records, and the password prompt of an encrypted table on export.
#include "transfer/transfer_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/testing/fake_driver.h"
#include "transfer/testing/transfer_fixture.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// Shared ground for the import tests. Each test writes dBASE files, runs FRun over them, then
// compares the return value, the whole log text and the tables left in the KVD file. The log
// helpers rebuild the run's wording exactly, line ends included, so a change to a message in
// transfer_run.cpp must be made here too.
class TransferRunTest : public TransferFixture {
protected:
  // A dBASE table of the fixture's folder with a NAME column and one record per name.
  void WriteTable(const std::string& table, const std::vector<std::string>& names,
                  bool uniqueName = false) {
    auto foreign = Foreign(table);
    foreign->FieldDefs().Add("NAME", ftString, 10);
    foreign->FieldDefs().Add("QTY", ftInteger);
    // The dBASE table keeps rows that repeat a NAME despite this index, while the engine table
    // imported from it refuses them. That difference is what the lost-records test relies on.
    if (uniqueName) foreign->IndexDefs().Add("BYNAME", "NAME", ixUnique);
    foreign->CreateTable();
    foreign->Open();
    int qty = 0;
    for (const std::string& name : names) {
      foreign->Append();
      foreign->FieldByName("NAME").SetAsString(name);
      // QTY numbers the rows from 1 in the order of names, so {"Anna", "Bert"} gives Anna 1 and
      // Bert 2. An empty list leaves a table with columns and no records.
      foreign->FieldByName("QTY").SetAsInteger(++qty);
      foreign->Post();
    }
    foreign->Close();
  }

  // Direction, ForeignIsAlias and AutoIndexes keep their defaults, so this is an import whose log
  // header says "directory" and not "alias".
  TTransferChoices Import(std::vector<std::string> tables) {
    TTransferChoices choices;
    choices.ForeignDatabase = FFolder.Path();
    choices.DatabaseFile = DatabaseFile();
    choices.Tables = std::move(tables);
    return choices;
  }

  // The saved log without its first entry, the system date, which is checked here.
  static std::string LogAfterDate(const TTransferRun& run) {
    // The date entry ends with its own CR LF and LogText adds another, so the first empty line
    // marks its end and the four characters skipped are those two line ends. If the mark is
    // missing, the whole text is returned and the caller's comparison shows it.
    const std::string text = run.LogText();
    EXPECT_EQ(text.rfind("System date: ", 0), 0u);
    const size_t end = text.find("\r\n\r\n");
    return end == std::string::npos ? text : text.substr(end + 4);
  }

  std::string ImportHeader() const {
    return "Importing tables from BDE directory \"" + FFolder.Path() + "\" ...\r\n\r\n";
  }

  // The name comes already quoted, with inner quotes doubled, because the caller decides how it
  // must look. The one count serves both sides, so this fits only a table that lost no record.
  static std::string Imported(const std::string& quotedName, int count) {
    return "Table " + quotedName + " imported sucessfully. \r\nRecord count in source BDE table: " +
           std::to_string(count) + "\r\nRecord count in destination KorvTable table: " +
           std::to_string(count) + "\r\n\r\n";
  }

  // Gathers the text of message boxes only, leaving password prompts out. The calls pile up over
  // all runs of a test, so a test with several runs compares the whole list or looks at back().
  std::vector<std::string> Questions() const {
    std::vector<std::string> questions;
    for (const auto& call : FUi->Calls())
      if (call.Kind == TScriptedUserInterface::TCallKind::MessageBox) questions.push_back(call.Text);
    return questions;
  }

  // Built after the fixture's FSession and destroyed before it, as TTransferRun holds only a
  // reference to the session.
  TTransferRun FRun{FSession};
};

TEST_F(TransferRunTest, EngineNamesLoseALeadingDboOnly) {
  EXPECT_EQ(EngineTableName("dbo.Orders"), "Orders");
  EXPECT_EQ(EngineTableName("DBO.Orders"), "Orders");
  // The prefix counts only at the very start: the first four characters here are "xdbo".
  EXPECT_EQ(EngineTableName("xdbo.Orders"), "xdbo.Orders");
  // Shorter than the prefix: substr(0, 4) yields just "dbo", which lacks the dot, so the name is
  // kept whole.
  EXPECT_EQ(EngineTableName("dbo"), "dbo");
}

TEST_F(TransferRunTest, ImportsEveryTableAndOverwritesWithYesNoAndAll) {
  WriteTable("a.dbf", {"Anna", "Bert"});
  WriteTable("b.dbf", {"Cleo"});
  WriteTable("c.dbf", {});
  EXPECT_EQ(FRun.Run(Import({"a.dbf", "b.dbf", "c.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(LogAfterDate(FRun), ImportHeader() + Imported("\"a.dbf\"", 2) +
                                    Imported("\"b.dbf\"", 1) + Imported("\"c.dbf\"", 0) +
                                    "All tables imported successfully.\r\n");
  EXPECT_TRUE(Questions().empty());
  // The engine table keeps the ".dbf" of the source name, since EngineTableName strips nothing but
  // "dbo.".
  auto engine = Engine("a.dbf");
  engine->Open();
  engine->Last();
  EXPECT_EQ(engine->FieldByName("NAME").AsString(), "Bert");
  EXPECT_EQ(engine->FieldByName("QTY").AsInteger(), 2);
  // Closed before the next run, which deletes and rebuilds this very table.
  engine->Close();

  // All: one question for three existing tables.
  FUi->AnswerMessageBox(mbAll);
  EXPECT_EQ(FRun.Run(Import({"a.dbf", "b.dbf", "c.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(Questions(),
            std::vector<std::string>{"Table \"a.dbf\" already exists. Do you want to overwrite it?"});
  EXPECT_EQ(FUi->PendingAnswers(), 0u);

  // No skips a table, which counts as no failure.
  FUi->AnswerMessageBox(mbNo);
  FUi->AnswerMessageBox(mbYes);
  FUi->AnswerMessageBox(mbNo);
  EXPECT_EQ(FRun.Run(Import({"a.dbf", "b.dbf", "c.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(LogAfterDate(FRun), ImportHeader() + "Table \"a.dbf\" skipped.\r\n\r\n" +
                                    Imported("\"b.dbf\"", 1) + "Table \"c.dbf\" skipped.\r\n\r\n" +
                                    "All tables imported successfully.\r\n");
  EXPECT_TRUE(FUi->Faults().empty());
}

TEST_F(TransferRunTest, QuoteInATableNameIsDoubledExceptInTheSkippedEntry) {
  WriteTable("o\"k.dbf", {"Anna"});
  EXPECT_EQ(FRun.Run(Import({"o\"k.dbf"})), TTransferOutcome::AllSucceeded);
  // Quoted doubles the inner quote, so o"k.dbf appears as "o""k.dbf" in the success entry.
  EXPECT_EQ(LogAfterDate(FRun),
            ImportHeader() + Imported("\"o\"\"k.dbf\"", 1) + "All tables imported successfully.\r\n");
  FUi->AnswerMessageBox(mbNo);
  EXPECT_EQ(FRun.Run(Import({"o\"k.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(Questions().back(), "Table \"o\"\"k.dbf\" already exists. Do you want to overwrite it?");
  // The skip entry joins the raw name between two quotes instead of calling Quoted, so the inner
  // quote stays single here, while the question just above doubles it.
  EXPECT_EQ(LogAfterDate(FRun), ImportHeader() + "Table \"o\"k.dbf\" skipped.\r\n\r\n" +
                                    "All tables imported successfully.\r\n");
}

TEST_F(TransferRunTest, CancelDuringTheThirdOfFiveTablesFinishesItFirst) {
  std::vector<std::string> tables;
  for (char c : std::string("abcde")) {
    tables.push_back(std::string(1, c) + ".dbf");
    WriteTable(tables.back(), {"Anna"});
  }
  // The processed count excludes the table that is starting: a begins with 0, b with 1 and c with
  // 2. RequestCancel only sets a flag, which the loop reads before it turns to d, so c is still
  // copied to its end.
  FRun.OnTableStart = [&](const std::string& table, int processed, int total) {
    EXPECT_EQ(total, 5);
    if (processed == 2) {
      EXPECT_EQ(table, "c.dbf");
      FRun.RequestCancel();
    }
  };
  EXPECT_EQ(FRun.Run(Import(tables)), TTransferOutcome::Cancelled);
  // A cancelled run returns before the summary line. The cancel entry carries no CR LF of its own,
  // so only the one from LogText follows it.
  EXPECT_EQ(LogAfterDate(FRun), ImportHeader() + Imported("\"a.dbf\"", 1) + Imported("\"b.dbf\"", 1) +
                                    Imported("\"c.dbf\"", 1) + "Import operation cancelled by user.\r\n");
  EXPECT_FALSE(FRun.Running());
  // Table d was never touched: the cancel check comes before any work on a table.
  EXPECT_FALSE(Engine("d.dbf")->Exists());
}

TEST_F(TransferRunTest, FailedTableLogsItsErrorLogTwiceAndIsDeleted) {
  // A level-7 table whose only column is varbinary, which the engine cannot store.
  TDbfBytes dbf;
  dbf.Version = 0x04;
  dbf.Fields = {{"ID", 'Q', 4}};
  // The value has four bytes, the length declared for the field, so the file can be read and the
  // failure comes from the field type alone.
  dbf.Records = {{' ', "abcd"}};
  WriteFile(FFolder.File("none.dbf"), dbf.Build());
  WriteTable("ok.dbf", {"Anna"});
  // Two tables fail in different ways, the first as the source is opened and the second inside
  // ImportTable. The good table comes last to prove that the loop goes on after a failure.
  EXPECT_EQ(FRun.Run(Import({"missing.dbf", "none.dbf", "ok.dbf"})), TTransferOutcome::SomeFailed);
  const std::string errorLog =
      "Field type not supported! FieldName = ID. Field skipped.\r\n"
      "All fields in table were skipped, so table is also skipped.\r\n";
  // The failure path appends the error log as an entry by itself and then again inside the failure
  // entry. For missing.dbf nothing was logged, so the first of these is an empty entry, seen as
  // the bare CR LF after the header. For none.dbf both field messages appear twice.
  EXPECT_EQ(LogAfterDate(FRun),
            ImportHeader() + "\r\n" +
                "Table \"missing.dbf\" was not imported due to errors. Destination table deleted. "
                "Error log: \r\n\r\n" +
                errorLog + "\r\n" +
                "Table \"none.dbf\" was not imported due to errors. Destination table deleted. "
                "Error log: " + errorLog + "\r\n\r\n" +
                Imported("\"ok.dbf\"", 1) + "Errors occured while importing tables.\r\n");
  // No destination was created for this one; an exception from the clean-up DeleteTable is
  // swallowed, so the failure is logged the same way in both cases.
  EXPECT_FALSE(Engine("missing.dbf")->Exists());
  EXPECT_FALSE(Engine("none.dbf")->Exists());
}

TEST_F(TransferRunTest, TableThatLostRecordsIsKeptButTheRunHasErrors) {
  // The last argument adds the unique index on NAME. The rows are Anna 1, Anna 2 and Bert 3, and
  // the engine refuses the second.
  WriteTable("dup.dbf", {"Anna", "Anna", "Bert"}, true);
  EXPECT_EQ(FRun.Run(Import({"dup.dbf"})), TTransferOutcome::SomeFailed);
  // The error log of a table that was kept follows its success entry. The run searches it for the
  // "Insert records error" text, and finding that, not the differing counts 3 and 2, is what turns
  // the outcome into SomeFailed.
  EXPECT_EQ(LogAfterDate(FRun),
            ImportHeader() +
                "Table \"dup.dbf\" imported sucessfully. \r\nRecord count in source BDE table: 3"
                "\r\nRecord count in destination KorvTable table: 2\r\n\r\n"
                "Insert records error, record number = !2\r\n\r\n"
                "Errors occured while importing tables.\r\n");
  auto engine = Engine("dup.dbf");
  engine->Open();
  EXPECT_EQ(engine->RecordCount(), 2);
}

// A field name beyond the engine's 253 characters is cut, with a warning that leaves the
// table imported; the cut field still gets its values.
TEST_F(TransferRunTest, FieldNameCutToTheLimitKeepsItsValuesAndTheRunSucceeds) {
  // A session of its own with only the fake driver, because the test needs a source field name of
  // 300 characters. It is declared before the run, which must not outlive it.
  TForeignSession session;
  auto driver = std::make_unique<TFakeDriver>("fake", ttDBase, std::vector<std::string>{".dbf"});
  // The fake driver files its tables under folder, bar, table name, so the folder part must equal
  // the ForeignDatabase set below.
  TFakeTable& table = driver->Tables["/fake|long.dbf"];
  const std::string longName(300, 'N');
  table.Fields.Add(longName, ftString, 10);
  table.Fields.Add("QTY", ftInteger);
  // Each cell holds a text and a number; the string column delivers the text and the integer
  // column the number, as the Anna/7 expected at the end shows.
  table.Rows.push_back({false, {{false, "Anna", 0}, {false, "", 7}}});
  table.Rows.push_back({false, {{false, "Bert", 0}, {false, "", 8}}});
  session.AddDriver(std::move(driver));
  TTransferRun run(session);
  TTransferChoices choices = Import({"long.dbf"});
  choices.ForeignDatabase = "/fake";
  EXPECT_EQ(run.Run(choices), TTransferOutcome::AllSucceeded);
  const std::string cut(253, 'N');
  // The warning reaches the log like any error log of a kept table, but it lacks the text of a
  // lost record, so the run still counts as succeeded.
  EXPECT_EQ(LogAfterDate(run),
            "Importing tables from BDE directory \"/fake\" ...\r\n\r\n" + Imported("\"long.dbf\"", 2) +
                "Field name longer than 253 chars is not supported! FieldName = " + cut +
                " is truncated.\r\n\r\n" + "All tables imported successfully.\r\n");
  auto engine = Engine("long.dbf");
  engine->Open();
  std::vector<std::string> names;
  // Looks the column up by its 253-character name, which proves that the values followed the field
  // when its name was cut.
  for (engine->First(); !engine->Eof(); engine->Next())
    names.push_back(engine->FieldByName(cut).AsString() + "/" + engine->FieldByName("QTY").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Anna/7", "Bert/8"}));
}

TEST_F(TransferRunTest, DatabaseFileThatCannotBeOpenedEndsTheRunAtOnce) {
  // This table does not exist, which plays no part: the run ends at the database file, before it
  // looks at any table.
  TTransferChoices choices = Import({"a.dbf"});
  // An import may create a missing file, so a merely absent file would not fail. The absent folder
  // makes the creation itself impossible.
  choices.DatabaseFile = FFolder.File("no such folder/x.kvd");
  EXPECT_EQ(FRun.Run(choices), TTransferOutcome::NotStarted);
  EXPECT_EQ(Questions(), std::vector<std::string>{"Error opening database file \"" +
                                                  choices.DatabaseFile + "\"."});
}

// Adds the export direction. Exports go to the subfolder "out", so an exported table can bear the
// same name as its source in the fixture's folder without meeting it and raising the overwrite
// question.
class TransferExportTest : public TransferRunTest {
protected:
  // Takes the KVD file and the table list from Import and changes only the direction and the
  // foreign folder.
  TTransferChoices Export(std::vector<std::string> tables) {
    TTransferChoices choices = Import(std::move(tables));
    choices.Direction = TTransferDirection::Export;
    choices.ForeignDatabase = FFolder.File("out");
    return choices;
  }

  std::string ExportHeader() const {
    return "Exporting tables to BDE directory \"" + FFolder.File("out") + "\" ...\r\n\r\n";
  }

  static std::string Exported(const std::string& quotedName, int count) {
    return "Table " + quotedName + " exported sucessfully. \r\nRecord count in source KorvTable table: " +
           std::to_string(count) + "\r\nRecord count in destination BDE table: " +
           std::to_string(count) + "\r\n\r\n";
  }

  // An encrypted engine table "secret.dbf" of two records.
  void CreateSecret() {
    auto engine = Engine("secret.dbf");
    engine->FieldDefs().Add("NAME", ftString, 10);
    // The auto-increment field stands last, where the export looks for a shown record id to use as
    // the primary key.
    engine->FieldDefs().Add("ID", ftAutoInc);
    engine->SetEncrypted(true);
    engine->SetPassword("right");
    engine->CreateTable();
    engine->Open();
    for (const char* name : {"Anna", "Bert"}) {
      engine->Append();
      engine->FieldByName("NAME").SetAsString(name);
      engine->Post();
    }
  }

  // Runs after the fixture's constructor, so FFolder exists by then, and before the test body, so
  // exports find their folder.
  void SetUp() override { std::filesystem::create_directory(FFolder.File("out")); }
};

TEST_F(TransferExportTest, ImportedTablesExportBackWithTheirValues) {
  WriteTable("a.dbf", {"Anna", "Bert"});
  // ASSERT, because the export below reads what this import stored. The second Run clears the
  // entries, so the log checked afterwards holds the export alone.
  ASSERT_EQ(FRun.Run(Import({"a.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(FRun.Run(Export({"a.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(LogAfterDate(FRun),
            ExportHeader() + Exported("\"a.dbf\"", 2) + "All tables exported successfully.\r\n");
  auto back = Foreign("a.dbf", FFolder.File("out"));
  back->Open();
  std::vector<std::string> rows;
  for (back->First(); !back->Eof(); back->Next())
    rows.push_back(back->FieldByName("NAME").AsString() + "/" + back->FieldByName("QTY").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"Anna/1", "Bert/2"}));
}

// A record the destination refuses is lost: the table stays and its entry is the success
// entry with both counts, but the summary says that errors occurred.
TEST_F(TransferExportTest, TableThatLostRecordsIsKeptButTheRunHasErrors) {
  auto engine = Engine("t.dbf");
  engine->FieldDefs().Add("NAME", ftString, 10);
  engine->CreateTable();
  engine->Open();
  for (const char* name : {"Anna", "refused", "Bert"}) {
    engine->Append();
    engine->FieldByName("NAME").SetAsString(name);
    engine->Post();
  }
  engine->Close();
  TForeignSession session;
  auto driver = std::make_unique<TFakeDriver>("fake", ttDBase, std::vector<std::string>{".dbf"});
  // The fake destination refuses a record holding this text, here the middle one of three.
  driver->RefusedText = "refused";
  // Taken before the move: the pointer is handed to the session but the driver object stays where
  // it is, so the reference remains usable while the session lives.
  TFakeDriver& fake = *driver;
  session.AddDriver(std::move(driver));
  TTransferRun run(session);
  TTransferChoices choices = Export({"t.dbf"});
  choices.ForeignDatabase = "/fake";
  EXPECT_EQ(run.Run(choices), TTransferOutcome::SomeFailed);
  // Unlike an import, an export does not append the error log of a table that was kept. The lost
  // record shows only in the counts 3 and 2 and in the summary.
  EXPECT_EQ(LogAfterDate(run),
            "Exporting tables to BDE directory \"/fake\" ...\r\n\r\n"
            "Table \"t.dbf\" exported sucessfully. \r\nRecord count in source KorvTable table: 3"
            "\r\nRecord count in destination BDE table: 2\r\n\r\n"
            "Errors occured while exporting tables.\r\n");
  EXPECT_EQ(fake.Tables["/fake|t.dbf"].Rows.size(), 2u);
}

// A destination that keeps records in buffers writes them when it closes; if that write
// fails, the table is logged as failed only, never as exported first.
TEST_F(TransferExportTest, DestinationFailingAsItClosesIsLoggedAsFailedOnly) {
  auto engine = Engine("t.dbf");
  engine->FieldDefs().Add("NAME", ftString, 10);
  engine->CreateTable();
  engine->Open();
  engine->Append();
  engine->FieldByName("NAME").SetAsString("Anna");
  engine->Post();
  engine->Close();
  TForeignSession session;
  auto driver = std::make_unique<TFakeDriver>("fake", ttDBase, std::vector<std::string>{".dbf"});
  TFakeDriver& fake = *driver;
  session.AddDriver(std::move(driver));
  TTransferRun run(session);
  TTransferChoices choices = Export({"t.dbf"});
  choices.ForeignDatabase = "/fake";
  // Set on the driver and not on a table, since the run has yet to create the destination.
  fake.FlushErrorForNewTables = "Disk full";
  EXPECT_EQ(run.Run(choices), TTransferOutcome::SomeFailed);
  // The run closes the destination before it appends the success entry, so the failing close jumps
  // straight to the failure path. Only ErrorLog is printed there, and it is empty; the exception's
  // own text, "Disk full", does not reach the log.
  EXPECT_EQ(LogAfterDate(run),
            "Exporting tables to BDE directory \"/fake\" ...\r\n\r\n"
            "Table \"t.dbf\" was not exported due to errors. Destination table deleted. Error log: "
            "\r\n\r\n"
            "Errors occured while exporting tables.\r\n");
  EXPECT_EQ(fake.Tables.count("/fake|t.dbf"), 0u);
}

// A Paradox table of every kind the sample data has, imported and exported back to
// Paradox: every value arrives, except the auto-increment numbers, which the export
// leaves to the destination (so the gaps close up).
TEST_F(TransferExportTest, ParadoxTableImportedAndExportedBackWithItsValues) {
  // ID is left out because the row texts below read it separately, as their first part.
  const std::vector<std::string> fields = {"NAME", "PRICE", "QTY", "ADDED", "AT", "OK", "NOTE", "PIC"};
  {
    auto source = Foreign("goods.db");
    source->FieldDefs().Add("ID", ftAutoInc);
    source->FieldDefs().Add("NAME", ftString, 12);
    source->FieldDefs().Add("PRICE", ftCurrency);
    source->FieldDefs().Add("QTY", ftSmallint);
    source->FieldDefs().Add("ADDED", ftDate);
    source->FieldDefs().Add("AT", ftDateTime);
    source->FieldDefs().Add("OK", ftBoolean);
    source->FieldDefs().Add("NOTE", ftMemo);
    source->FieldDefs().Add("PIC", ftBlob);
    source->IndexDefs().Add("", "ID", ixPrimary);
    source->CreateTable();
    source->Open();
    // The gap between 2 and 5 makes renumbering visible: the destination counts 1, 2, 3.
    for (int id : {1, 2, 5}) {
      source->Append();
      source->FieldByName("ID").SetAsInteger(id);
      // Record 2 gets nothing but its ID, so empty values of every kind make the round trip too.
      if (id != 2) {
        source->FieldByName("NAME").SetAsString(id == 1 ? "Grüße" : "Tea");
        // Gives 1.25 and 6.25, both exact in binary, so no rounding can blur the comparison.
        source->FieldByName("PRICE").SetAsFloat(id * 1.25);
        source->FieldByName("QTY").SetAsInteger(-id);
        source->FieldByName("ADDED").SetAsDateTime(EncodeDate(2024, 2, 29));
        source->FieldByName("AT").SetAsDateTime(EncodeDateTime(1999, 12, 31, 23, 59, 58, 0));
        source->FieldByName("OK").SetAsBoolean(id == 1);
        source->FieldByName("NOTE").SetAsString("line one\r\nline two");
        // The length is given because the bytes begin with a zero, at which a plain C string would
        // end.
        source->FieldByName("PIC").SetAsString(std::string("\x00\x01\xff", 3));
      }
      source->Post();
    }
    source->Close();
  }
  ASSERT_EQ(FRun.Run(Import({"goods.db"})), TTransferOutcome::AllSucceeded) << FRun.LogText();
  ASSERT_EQ(FRun.Run(Export({"goods.db"})), TTransferOutcome::AllSucceeded) << FRun.LogText();

  // Turns a table into one text per record, ID first and then the other fields by name, so column
  // order does not matter. It opens and closes the table itself and therefore wants it closed.
  auto rows = [&](TForeignTable& table) {
    std::vector<std::string> result;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row = table.FieldByName("ID").AsString();
      for (const std::string& name : fields) {
        row += '|';  // appended apart: g++ 12 -O3 warns falsely (-Wrestrict) on "|" + string
        row += table.FieldAsUtf8(&table.FieldByName(name));
      }
      result.push_back(row);
    }
    table.Close();
    return result;
  };
  auto source = Foreign("goods.db");
  auto back = Foreign("goods.db", FFolder.File("out"));
  std::vector<std::string> expected = rows(*source);
  ASSERT_EQ(expected.size(), 3u);
  // Guards against comparing two equally wrong tables: a few values of the source are spelled out,
  // and the remaining columns are covered by the comparison with the exported table.
  EXPECT_EQ(expected[0].rfind("1|Grüße|1.25|-1|", 0), 0u) << expected[0];
  // Eight bars with nothing between them, one for each field left empty.
  EXPECT_EQ(expected[1], "2||||||||");
  EXPECT_EQ(expected[2].rfind("5|Tea|", 0), 0u) << expected[2];
  expected[2][0] = '3';  // numbered by the destination
  EXPECT_EQ(rows(*back), expected);
}

// Only a shown record id leads the exported table and becomes its key. A table without
// one keeps its order and gets no primary key: its last column, here a memo, and here
// with a repeated value, cannot be one.
TEST_F(TransferExportTest, PrimaryKeyOnlyOnTheRecordId) {
  auto notes = Engine("notes");
  notes->FieldDefs().Add("NAME", ftString, 10);
  notes->FieldDefs().Add("NOTE", ftMemo);
  notes->CreateTable();
  auto items = Engine("items");
  items->FieldDefs().Add("NAME", ftString, 10);
  items->FieldDefs().Add("ID", ftAutoInc);
  items->CreateTable();
  for (TKorvTable* table : {notes.get(), items.get()}) {
    table->Open();
    for (const char* name : {"Anna", "Bert", "Cleo"}) {
      table->Append();
      table->FieldByName("NAME").SetAsString(name);
      // Only notes has this column. The repeated text would break a primary key built on it.
      if (table == notes.get()) table->FieldByName("NOTE").SetAsString("same");
      table->Post();
    }
    table->Close();
  }
  // Both tables pass through the same foreign table object, so notes coming second also shows that
  // the key made for items is not carried over.
  EXPECT_EQ(FRun.Run(Export({"items", "notes"})), TTransferOutcome::AllSucceeded) << FRun.LogText();

  // For items, ID moves from last to first place and becomes the key; notes keeps its order and an
  // empty key list.
  struct Case {
    const char* table;
    std::vector<std::string> fields;
    std::vector<std::string> primary;
    std::vector<std::string> rows;
  } cases[] = {
      {"notes", {"NAME", "NOTE"}, {}, {"Anna|same", "Bert|same", "Cleo|same"}},
      {"items", {"ID", "NAME"}, {"ID"}, {"1|Anna", "2|Bert", "3|Cleo"}},
  };
  for (const Case& c : cases) {
    auto back = Foreign(c.table, FFolder.File("out"));
    back->Open();
    std::vector<std::string> fields, primary, rows;
    for (const TFieldDef& def : back->FieldDefs()) fields.push_back(def.Name);
    for (const TIndexDef& index : back->IndexDefs())
      if (index.HasOption(ixPrimary)) primary.push_back(index.Fields);
    for (back->First(); !back->Eof(); back->Next())
      rows.push_back(back->Fields()[0]->AsString() + "|" + back->Fields()[1]->AsString());
    EXPECT_EQ(fields, c.fields) << c.table;
    EXPECT_EQ(primary, c.primary) << c.table;
    EXPECT_EQ(rows, c.rows) << c.table;
  }
}

// An export reads its database file: a missing one (a mistyped name) stops the run before
// any table and is not created, while an import into a new file still creates it.
TEST_F(TransferExportTest, MissingSourceFileIsRefusedAndNotCreated) {
  TTransferChoices choices = Export({"a.dbf"});
  choices.DatabaseFile = FFolder.File("typo.kvd");
  EXPECT_EQ(FRun.Run(choices), TTransferOutcome::NotStarted);
  EXPECT_EQ(Questions(),
            std::vector<std::string>{"Error opening database file \"" + choices.DatabaseFile + "\"."});
  // Export sets SetCreateMissingFile to false, so the failed connection leaves no empty database
  // behind.
  EXPECT_FALSE(std::filesystem::exists(choices.DatabaseFile));
  EXPECT_FALSE(Foreign("a.dbf", FFolder.File("out"))->Exists());

  WriteTable("a.dbf", {"Anna"});
  choices = Import({"a.dbf"});
  choices.DatabaseFile = FFolder.File("new.kvd");
  EXPECT_EQ(FRun.Run(choices), TTransferOutcome::AllSucceeded);
  EXPECT_TRUE(std::filesystem::exists(choices.DatabaseFile));
}

TEST_F(TransferExportTest, EncryptedTableAsksForItsPasswordUntilItOpens) {
  CreateSecret();
  // An empty answer, and Cancel, give up at once.
  for (const std::optional<std::string>& answer : {std::optional<std::string>(""),
                                                   std::optional<std::string>()}) {
    // Both answers end openSourceTable without trying the password, so no retry question appears
    // and the table counts as failed.
    FUi->AnswerPasswordQuery(answer);
    EXPECT_EQ(FRun.Run(Export({"secret.dbf"})), TTransferOutcome::SomeFailed);
    EXPECT_EQ(LogAfterDate(FRun),
              ExportHeader() +
                  "Table \"secret.dbf\" was not exported due to open failure. Destination table was "
                  "not created. \r\n\r\n"
                  "Errors occured while exporting tables.\r\n");
    // The source is opened before any destination is created, so giving up leaves nothing in
    // "out". The later successful export therefore meets no existing table and asks no overwrite
    // question.
    EXPECT_FALSE(Foreign("secret.dbf", FFolder.File("out"))->Exists());
  }

  // A wrong one offers a retry; the right one goes on.
  FUi->AnswerPasswordQuery(std::string("wrong"));
  FUi->AnswerMessageBox(mbYes);
  FUi->AnswerPasswordQuery(std::string("right"));
  EXPECT_EQ(FRun.Run(Export({"secret.dbf"})), TTransferOutcome::AllSucceeded);
  EXPECT_EQ(LogAfterDate(FRun),
            ExportHeader() + Exported("\"secret.dbf\"", 2) + "All tables exported successfully.\r\n");
  EXPECT_EQ(Questions().back(), "Invalid password. Do you want to try again?");
  // The first call of the whole test, so this is the prompt that got the empty answer, not one
  // from the last run.
  const auto& prompt = FUi->Calls().front();
  EXPECT_EQ(prompt.Kind, TScriptedUserInterface::TCallKind::PasswordQuery);
  EXPECT_EQ(prompt.Caption, "Table \"secret.dbf\" authentification");
  EXPECT_EQ(prompt.Text, "Enter password: ");
  EXPECT_TRUE(prompt.Masked);
  EXPECT_TRUE(FUi->Faults().empty());
}

}  // namespace
}  // namespace ferrox
