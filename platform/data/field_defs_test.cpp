// Field definitions: appending, positions, look-up by name ignoring case, and the stored
// ordinals of the field types.
#include "platform/data/field_defs.h"

#include <gtest/gtest.h>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Pins the numeric value of the field types from 0 to 25 and exercises the definition list through
// its public calls. The list tests append definitions, then read them back by index, by IndexOf
// and by Find, with hits, misses, bad indexes and a list reused after Clear.
TEST(FieldTypeTest, OrdinalsAreTheStoredOnes) {
  const struct {
    TFieldType Type;
    int Ordinal;
  } cases[] = {
      {ftUnknown, 0},    {ftString, 1},      {ftSmallint, 2},    {ftInteger, 3},
      {ftWord, 4},       {ftBoolean, 5},     {ftFloat, 6},       {ftCurrency, 7},
      {ftBCD, 8},        {ftDate, 9},        {ftTime, 10},       {ftDateTime, 11},
      {ftBytes, 12},     {ftVarBytes, 13},   {ftAutoInc, 14},    {ftBlob, 15},
      {ftMemo, 16},      {ftGraphic, 17},    {ftFmtMemo, 18},    {ftParadoxOle, 19},
      {ftDBaseOle, 20},  {ftTypedBinary, 21}, {ftCursor, 22},    {ftFixedChar, 23},
      {ftWideString, 24}, {ftLargeint, 25},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.Type), c.Ordinal);
}

TEST(FieldDefsTest, AddNumbersTheFieldsAndFindsThemIgnoringCase) {
  TFieldDefs defs;
  defs.Add("CustomerName", ftString, 40, true);
  defs.Add("Age", ftInteger);
  // Keeping this reference is valid because no Add follows while it is used.
  TFieldDef& photo = defs.Add("Photo", ftBlob);
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(photo.FieldNo, 3);
  EXPECT_EQ(defs[0].Name, "CustomerName");
  EXPECT_EQ(defs[0].DataType, ftString);
  EXPECT_EQ(defs[0].Size, 40);
  EXPECT_TRUE(defs[0].Required);
  EXPECT_EQ(defs[0].FieldNo, 1);
  // Age was added without size or required flag, so the defaults 0 and false apply.
  EXPECT_EQ(defs[1].Size, 0);
  EXPECT_FALSE(defs[1].Required);

  EXPECT_EQ(defs.IndexOf("customername"), 0);
  EXPECT_EQ(defs.IndexOf("AGE"), 1);
  // The start of CustomerName is not a match; the whole name has to agree.
  EXPECT_EQ(defs.IndexOf("Customer"), -1);
  ASSERT_NE(defs.Find("pHoTo"), nullptr);
  EXPECT_EQ(defs.Find("pHoTo")->DataType, ftBlob);
  EXPECT_EQ(defs.Find("Missing"), nullptr);

  const TFieldDefs& constDefs = defs;
  EXPECT_EQ(constDefs.Find("age")->Name, "Age");
  // With three definitions the last index is 2.
  EXPECT_THROW(defs.Items(3), Exception);
  EXPECT_THROW(defs.Items(-1), Exception);

  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_EQ(defs.Find("Age"), nullptr);
  // FieldNo comes from the count, so numbering restarts at 1.
  EXPECT_EQ(defs.Add("Again", ftWord).FieldNo, 1);
}

TEST(FieldDefsTest, NonAsciiNamesAreFoundIgnoringCase) {
  TFieldDefs defs;
  // The literal is split because an e directly after \x9F would be read as another hex digit.
  defs.Add("Gr\xC3\xB6\xC3\x9F" "e", ftFloat);  // Größe
  EXPECT_EQ(defs.IndexOf("GR\xC3\x96\xC3\x9F" "E"), 0);
}

}  // namespace
}  // namespace ferrox
