// Tests of the definition of a new table: the record id, the storage sizes and their
// errors, and the name rules in the order they are checked.

#include "engine/tables/table_definition.h"

#include <gtest/gtest.h>

#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Checks the building of a table definition and the name rules through their results and the exact
// text of their exceptions. The definitions are built in memory, so no table file is involved.
// Error cases run through MessageOf, which hands back the message as a string, or "(no exception)"
// when nothing was thrown, so one comparison covers both outcomes. Changing a message in the code
// therefore means changing it here too.
TEST(TableDefinition, FirstAutoIncIsTheRecordIdAndTheSecondAnInteger) {
  TFieldDefs defs;
  defs.Add("Name", ftString, 20);
  defs.Add("Key", ftAutoInc);
  defs.Add("Other", ftAutoInc);
  defs.Add("Text", ftWideString, 10);
  defs.Add("Raw", ftBytes, 3);
  defs.Add("Photo", ftBlob);
  defs.Add("When", ftDateTime, 99);  // the declared size of a fixed type is ignored
  const TTableDefinition table = BuildTableDefinition(defs);
  EXPECT_EQ(table.RecordIdName, "Key");
  EXPECT_EQ(table.RecordIdVisibility, 0xF0);
  // Seven definitions give six headers, because Key becomes the record id. ASSERT ends the test
  // here on a mismatch, as the loop below would index past the end of a shorter list.
  ASSERT_EQ(table.FieldHeaders.size(), 6u);
  // A string of 20 takes 20 + 1 = 21 bytes and a wide string of 10 takes 10 + 2 = 12. The second
  // ftAutoInc is stored as a 4-byte integer and the BLOB with size 0.
  const std::pair<TFieldType, int32_t> expected[] = {
      {ftString, 21}, {ftInteger, 4}, {ftWideString, 12}, {ftBytes, 3}, {ftBlob, 0}, {ftDateTime, 8}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(table.FieldHeaders[i].Type, expected[i].first) << i;
    EXPECT_EQ(table.FieldHeaders[i].Size, expected[i].second) << i;
  }
  EXPECT_EQ(table.FieldHeaders[1].Name, "Other");
  EXPECT_EQ(table.BlobFieldCount, 1);
}

TEST(TableDefinition, WithoutAutoIncTheIdIsHidden) {
  TFieldDefs defs;
  defs.Add("A", ftInteger);
  const TTableDefinition table = BuildTableDefinition(defs);
  EXPECT_EQ(table.RecordIdVisibility, 0xFC);
  // "id" plus one to five digits gives 3 to 7 characters.
  ASSERT_GE(table.RecordIdName.size(), 3u);
  ASSERT_LE(table.RecordIdName.size(), 7u);
  EXPECT_EQ(table.RecordIdName.substr(0, 2), "id");
  EXPECT_EQ(table.RecordIdName.find_first_not_of("0123456789", 2), std::string::npos);
  EXPECT_EQ(table.FieldHeaders.size(), 1u);
}

TEST(TableDefinition, SizeAndTypeErrors) {
  struct TCase {
    TFieldType Type;
    int Size;
    const char* Message;
  };
  // For the two string types, -1 + 1 and -2 + 2 both give 0, below the required 1. The 65500 bytes
  // pass the ftBytes size check, so that message comes from the layout test after the headers are
  // built.
  const TCase cases[] = {
      {ftString, -1, "Error in TKorvDataManager.CreateTable - illegal string size !"},
      {ftWideString, -2, "Error in TKorvDataManager.CreateTable - illegal wide string size !"},
      {ftBytes, 0, "Error in TKorvDataManager.CreateTable - illegal ftBytes size !"},
      {ftVarBytes, 10, "Error in TKorvDataManager.CreateTable - Unsupported DB type!"},
      {ftFixedChar, 10, "Error in TKorvDataManager.CreateTable - Unsupported DB type!"},
      {ftBytes, 65500, "Error in TKorvDataManager.CreateTable - the record is too large: its "
                       "data size and its size plus 8 must stay below 65536 bytes!"},
  };
  for (const TCase& c : cases) {
    TFieldDefs defs;
    defs.Add("F", c.Type, c.Size);
    EXPECT_EQ(MessageOf([&] { BuildTableDefinition(defs); }), c.Message) << int(c.Type);
  }
  TFieldDefs empty;
  // ftInteger is a supported type, so the size step passes and the name check is reached.
  empty.Add("", ftInteger);
  EXPECT_EQ(MessageOf([&] { BuildTableDefinition(empty); }),
            "TKorvDataManager.CreateTable - field name is empty.");
}

TEST(TableNames, ValidityRule) {
  // Only the first and last characters are compared with 32, so a tab inside the name passes while
  // a trailing carriage return fails.
  EXPECT_TRUE(IsValidTableName("First\tName"));
  EXPECT_TRUE(IsValidTableName("Name"));
  EXPECT_FALSE(IsValidTableName("Name "));
  EXPECT_FALSE(IsValidTableName(" Name"));
  EXPECT_FALSE(IsValidTableName("Name\r"));
  EXPECT_FALSE(IsValidTableName("a.b"));
  EXPECT_FALSE(IsValidTableName("a[1]"));
  EXPECT_TRUE(IsValidTableName("\xE9t\xE9"));  // ANSI letters above 127 are no blanks
}

TEST(TableNames, ChecksRunInTheirOrder) {
  // One over the limit of 253; the last case below uses exactly 253 characters and must pass.
  const std::string longName(254, 'x');
  const std::string longFieldMessage =
      "Field name must have <= 253 chars. Please shorten field name \"" + longName + "\"";
  const std::string invalidFieldMessage =
      "Invalid field name \"a.b\". Make sure that the name doen't contain a period (.),"
      "bracket ([]) leading or trailing space, or non-printable character such as a carriage "
      "return";
  struct TCase {
    std::vector<std::string> Fields, Indexes;
    std::string Message;
  };
  // Several cases hold two faults at once, and the message that comes back shows which check ran
  // first.
  const TCase cases[] = {
      // an over-long field name is found before any index problem
      {{"ok", longName}, {""}, longFieldMessage},
      {{"ok"}, {longName}, "Index name must have <= 253 chars. Please shorten index name \"" +
                               longName + "\""},
      // emptiness of an index comes before the validity of the fields
      {{"a.b"}, {""}, "Index name cannot be not blank. Please set non-blank index name."},
      {{"a.b"}, {"b]"}, invalidFieldMessage},
      {{"ok"}, {"i1", " i2"},
       "Invalid index name \" i2\". Make sure that the name doen't contain a period (.),"
       "bracket ([]) leading or trailing space, or non-printable character such as a "
       "carriage return"},
      {{std::string(253, 'y')}, {"i"}, "(no exception)"},
  };
  for (const TCase& c : cases) {
    TFieldDefs fields;
    for (const std::string& name : c.Fields) fields.Add(name, ftInteger);
    TIndexDefs indexes;
    for (const std::string& name : c.Indexes) indexes.Add(name, "ok", 0);
    EXPECT_EQ(MessageOf([&] { CheckTableNames(fields, indexes); }), c.Message);
  }
}

}  // namespace
}  // namespace ferrox
