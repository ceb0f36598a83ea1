// Tests against independent dBASE programs: tables written by python3-dbf and by Perl's
// XBase (memos, NULL-able Visual FoxPro columns, a non-1252 language driver) read with
// the values they were given, and tables we create, with their .mdx, read back by both.
#include <gtest/gtest.h>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/dbase/testing/peer_program.h"
#include "foreign/foreign_table.h"
#include "platform/data/blob_field.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using ferrox::testing::RunPeer;

// Checks the dBASE driver against two independent implementations, in both directions. For
// reading, a Python or Perl script writes a table into the test's temporary folder and Rows turns
// what the driver finds there into strings to compare. For writing, the driver creates and fills a
// table, and a script prints its records, or walks its .mdx tags, for comparison with the expected
// text. The table objects are local and go out of scope before a script opens their files.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPerl = "/usr/bin/perl";

// Gives each test its own folder and a session that knows the dBASE driver.
class DBasePeersTest : public ::testing::Test {
protected:
  DBasePeersTest() { FSession.AddDriver(std::make_unique<TDBaseDriver>()); }

  // Every visible record as "cell|cell", NULL as "~", dates as YYYYMMDD, date-times as
  // "YYYY-MM-DD hh:mm:ss.mmm".
  std::vector<std::string> Rows(const std::string& table) {
    TForeignTable dataSet(nullptr, &FSession);
    dataSet.SetDatabaseName(FFolder.Path());
    dataSet.SetTableName(table);
    dataSet.Open();
    std::vector<std::string> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      std::string row;
      for (int i = 0; i < dataSet.FieldCount(); ++i) {
        TField* field = dataSet.Fields()[i];
        if (i > 0) row += '|';
        // Tested before the types, so that NULL shows as "~" while an empty text or memo adds
        // nothing between the bars.
        if (field->IsNull()) {
          row += '~';
        } else if (field->DataType() == ftDate) {
          int year, month, day;
          DecodeDate(field->AsDateTime(), year, month, day);
          // Packs the date into one number: 2001-02-03 becomes 20010000 + 200 + 3 = 20010203.
          row += std::to_string(year * 10000 + month * 100 + day);
        } else if (field->DataType() == ftDateTime) {
          int year, month, day, hour, minute, second, msec;
          DecodeDateTime(field->AsDateTime(), year, month, day, hour, minute, second, msec);
          char text[32];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day,
                        hour, minute, second, msec);
          row += text;
        } else {
          row += dataSet.FieldAsUtf8(field);
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Runs script with the dbf and datetime modules already imported and answers what it printed.
  std::string Python(const std::string& script) {
    return RunPeer(kPython, FFolder.File("peer.py"), "import dbf, datetime\n" + script);
  }
  std::string Perl(const std::string& script) {
    return RunPeer(kPerl, FFolder.File("peer.pl"), "use strict; use XBase; use XBase::Index;\n" + script);
  }

  // Declared before the session, so it is destroyed after it.
  TTempFolder FFolder;
  TForeignSession FSession;
};

TEST_F(DBasePeersTest, ReadsDBaseIIIWithMemoAndCyrillicLanguageDriverFromPython) {
  Python("t = dbf.Table(r'" + FFolder.File("ru.dbf") + "', 'name C(12); qty N(6,2); day D; ok L; note M',"
         " dbf_type='db3', codepage='cp866')\n"
         "t.open(dbf.READ_WRITE)\n"
         "t.append(('Жанна', 12.25, datetime.date(2001, 2, 3), True, 'Привет, мир'))\n"
         "t.append(('gone', 1, None, False, 'x'))\n"
         "t.append(('Ёж', None, None, None, ''))\n"
         "dbf.delete(t[1])\n"
         "t.close()\n");
  // The deleted second record must not appear, and the cp866 bytes must come back as UTF-8.
  // Number, date and logical columns given None read as NULL.
  EXPECT_EQ(Rows("ru.dbf"), (std::vector<std::string>{"Жанна|12.25|20010203|True|Привет, мир",
                                                      "Ёж|~|~|~|"}))
      << "python3-dbf stores an empty memo, which reads as empty rather than NULL";
}

TEST_F(DBasePeersTest, ReadsVisualFoxProNullableColumnsFromPython) {
  // Only nick, cnt and memo are declared NULL; the date-time column is not, yet it gets None in
  // the second record.
  Python("t = dbf.Table(r'" + FFolder.File("fox.dbf") + "', 'id I; at T; money Y; x B; nick C(8) NULL;"
         " cnt N(5,0) NULL; memo M NULL', dbf_type='vfp', codepage='cp1252')\n"
         "t.open(dbf.READ_WRITE)\n"
         "t.append((7, datetime.datetime(2021, 3, 4, 5, 6, 7), 12.5, 0.125, 'Zoë', None, 'long text'))\n"
         "t.append((-1, None, 0, -2.5, None, 42, None))\n"
         "t.close()\n");
  // A money value of 0 has to stay "0" rather than turn into NULL, and the empty date-time of the
  // second record reads as NULL although its column has no NULL bit.
  EXPECT_EQ(Rows("fox.dbf"), (std::vector<std::string>{"7|2021-03-04 05:06:07.000|12.5|0.125|Zoë|~|long text",
                                                       "-1|~|0|-2.5|~|42|~"}));
}

TEST_F(DBasePeersTest, ReadsDBaseIVWithMemoFromPerl) {
  // Perl numbers records from 0, so delete_record(1) removes 'Gone'. Bob's memo is undef rather
  // than an empty string, and therefore expected as "~".
  Perl("my $t = XBase->create('name' => '" + FFolder.File("perl.dbf") + "',"
       " 'field_names' => ['NAME','QTY','DAY','NOTE','OK'], 'field_types' => ['C','N','D','M','L'],"
       " 'field_lengths' => [10,8,8,10,1], 'field_decimals' => [0,2,0,0,0], 'version' => 4) or die XBase->errstr;\n"
       "$t->set_record(0, 'Ann', 12.5, '20240229', \"two\\nlines\", 1);\n"
       "$t->set_record(1, 'Gone', 1, '20000101', 'x', 0);\n"
       "$t->set_record(2, 'Bob', undef, undef, undef, 0);\n"
       "$t->delete_record(1);\n"
       "$t->close;\n");
  EXPECT_EQ(Rows("perl.dbf"), (std::vector<std::string>{"Ann|12.5|20240229|two\nlines|True",
                                                        "Bob|~|~|~|False"}));
}

// A table we create at dBASE III+ with two tags, in code page 1251, from an engine whose
// code page is 1251 too (a Russian locale), so that the text reaches the table whole.
class CreatedTableTest : public DBasePeersTest {
protected:
  // Puts the engine back to 1252, so that tests run later in the same process do not inherit 1251.
  ~CreatedTableTest() override { SetEngineCodePage(1252); }
  CreatedTableTest() {
    SetEngineCodePage(1251);
    TForeignTable table(nullptr, &FSession);
    table.SetDatabaseName(FFolder.Path());
    table.SetTableName("made.dbf");
    table.Options().CodePage = 1251;
    table.FieldDefs().Add("NAME", ftString, 10);
    table.FieldDefs().Add("QTY", ftInteger);
    table.FieldDefs().Add("PRICE", ftCurrency);
    table.FieldDefs().Add("DAY", ftDate);
    table.FieldDefs().Add("OK", ftBoolean);
    table.FieldDefs().Add("NOTE", ftMemo);
    // The primary index has no name of its own; the Perl test finds its tag under the field's
    // name, QTY.
    table.IndexDefs().Add("", "QTY", ixPrimary);
    table.IndexDefs().Add("BYNAME", "NAME", ixCaseInsensitive);
    table.CreateTable();
    table.Open();
    struct Row {
      const char* name;
      int qty;
      double price;
      int day;
      bool ok;
      // Neither key follows the order of entry, so a tag that merely listed the records as added
      // would fail. The lower-case "anna" tests case folding: by plain byte values "Boris" would
      // come before it.
      const char* note;
    } rows[] = {{"Яна", 30, 1.25, 3, true, "третья"}, {"anna", -5, 0, 1, false, ""},
                {"Boris", 7, 99.5, 2, true, "second\nline"}};
    for (const Row& row : rows) {
      table.Append();
      table.FieldByName("NAME").SetAsString(row.name);
      table.FieldByName("QTY").SetAsInteger(row.qty);
      table.FieldByName("PRICE").SetAsFloat(row.price);
      table.FieldByName("DAY").SetAsDateTime(EncodeDate(2024, 3, row.day));
      table.FieldByName("OK").SetAsBoolean(row.ok);
      std::string note = row.note;
      // The empty note is never assigned, which leaves the memo NULL; Perl shows that as "~".
      if (!note.empty()) table.FieldByName("NOTE").SetAsString(note);
      table.Post();
    }
  }
};

TEST_F(CreatedTableTest, PythonReadsTheValues) {
  // Prints the code page found in the file first, then the records with the padding stripped and
  // None as "~".
  std::string out = Python(
      "t = dbf.Table(r'" + FFolder.File("made.dbf") + "')\n"
      "t.open()\n"
      "print(t.codepage.name if hasattr(t.codepage, 'name') else t.codepage)\n"
      "for r in t:\n"
      "    print('|'.join(str(v).strip() if v is not None else '~' for v in r))\n");
  // Python decodes the text through the table's code page, so Cyrillic arrives as UTF-8 here,
  // while the Perl test sees the raw bytes. The memo never assigned prints as empty.
  EXPECT_EQ(out, "cp1251\n"
                 "Яна|30|1.25|2024-03-03|True|третья\n"
                 "anna|-5|0.0|2024-03-01|False|\n"
                 "Boris|7|99.5|2024-03-02|True|second\nline\n");
}

TEST_F(CreatedTableTest, PerlReadsTheValuesAndWalksTheMdxTagsInKeyOrder) {
  // The shift drops the deletion flag that get_record puts before the values. Each tag is then
  // walked from its first key, collecting record numbers.
  std::string out = Perl(
      "my $t = XBase->new('" + FFolder.File("made.dbf") + "') or die XBase->errstr;\n"
      "for my $i (0 .. $t->last_record) { my @r = $t->get_record($i); shift @r;"
      " print join('|', map { defined $_ ? $_ : '~' } @r), \"\\n\"; }\n"
      "for my $tag ('QTY', 'BYNAME') {\n"
      "  my $x = XBase::Index->new('" + FFolder.File("made.mdx") + "', 'dbf' => $t, 'tag' => $tag)"
      " or die XBase::Index->errstr;\n"
      "  $x->prepare_select; my @order;\n"
      "  while (my ($key, $recno) = $x->fetch) { push @order, $recno; }\n"
      "  print \"$tag: @order\\n\";\n"
      "}\n");
  std::string yana = "\xDF\xED\xE0";  // Windows-1251, as the file holds it
  // Index record numbers count from 1: QTY runs -5, 7, 30, which are records 2, 3 and 1. BYNAME
  // gives the same order, as the Cyrillic bytes sort after the Latin letters.
  EXPECT_EQ(out, yana + "|30|1.25|20240303|1|\xF2\xF0\xE5\xF2\xFC\xFF\n"
                 "anna|-5|0|20240301|0|~\n"
                 "Boris|7|99.5|20240302|1|second\nline\n"
                 "QTY: 2 3 1\n"
                 "BYNAME: 2 3 1\n");
}

// Enough keys for branch pages, added in two sessions: the .mdx rebuilt at the second
// close must hold every record in order.
TEST_F(DBasePeersTest, PerlWalksManyPagesOfATagKeptUpToDateOverTwoSessions) {
  // Appends the records numbered from up to but not including to; the first call also creates the
  // table and its two tags.
  auto append = [&](int from, int to) {
    TForeignTable table(nullptr, &FSession);
    table.SetDatabaseName(FFolder.Path());
    table.SetTableName("many.dbf");
    if (!table.Exists()) {
      table.FieldDefs().Add("N", ftInteger);
      table.FieldDefs().Add("S", ftString, 6);
      table.IndexDefs().Add("N", "N", ixUnique);
      table.IndexDefs().Add("S", "S", ixDescending);
      table.CreateTable();
    }
    table.Open();
    for (int i = from; i < to; ++i) {
      table.Append();
      // 7919 shares no factor with 2000, so i from 0 to 1999 yields each value from -1000 to 999
      // once, in scattered order (i = 1 gives 1919 - 1000 = 919). The unique tag depends on that.
      int n = (i * 7919) % 2000 - 1000;
      table.FieldByName("N").SetAsInteger(n);
      // Adding 5000 keeps every text at four digits, 4000 to 5999, so that text order equals
      // number order.
      table.FieldByName("S").SetAsString(std::to_string(n + 5000));
      table.Post();
    }
  };
  append(0, 1500);
  // These keys fall between those of the first session, so adding them at the end of the tags
  // would break the order.
  append(1500, 2000);
  // Looks up N for every key fetched, taking 1 from the index's record number because get_record
  // counts from 0. The comparisons are strict, so a repeated record fails as well as a misplaced
  // one; S is descending and must see N fall.
  std::string out = Perl(
      "my $t = XBase->new('" + FFolder.File("many.dbf") + "') or die XBase->errstr;\n"
      "for my $tag ('N', 'S') {\n"
      "  my $x = XBase::Index->new('" + FFolder.File("many.mdx") + "', 'dbf' => $t, 'tag' => $tag)"
      " or die XBase::Index->errstr;\n"
      "  $x->prepare_select; my ($count, $inOrder, $last) = (0, 1, undef);\n"
      "  while (my ($key, $recno) = $x->fetch) {\n"
      "    my ($deleted, $n) = $t->get_record($recno - 1, 'N');\n"
      "    $inOrder = 0 if defined $last and ($tag eq 'N' ? $n <= $last : $n >= $last);\n"
      "    $last = $n; $count++;\n"
      "  }\n"
      "  print \"$tag: $count keys, in order $inOrder\\n\";\n"
      "}\n");
  EXPECT_EQ(out, "N: 2000 keys, in order 1\nS: 2000 keys, in order 1\n");
}

}  // namespace
}  // namespace ferrox
