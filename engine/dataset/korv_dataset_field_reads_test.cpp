// Tests of field reads through the table dataset: native values of every fixed-width type
// laid out by hand at the edges of their ranges, read back after a reopen both as the
// native bytes and through the field getters; values that look empty but are values; the
// visible record id; calculated fields beside stored ones; reads inside OnValidate and
// while editing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/data/date_time_fields.h"
#include "platform/data/integer_fields.h"
#include "platform/data/string_field.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// One column of the test table: its native value as the dataset's buffers carry it (the
// stored slot), whether a read must see NULL, and what the getters must answer.
struct TReadCase {
  const char* Name;
  TFieldType Type;
  int Size;                     // declared size (strings, wide strings, bytes)
  std::vector<uint8_t> Native;  // written with SetData
  bool Null;                    // the stored value counts as none
  std::function<void(TField&)> Check;  // the getters' answers for a value
};

// Little-endian bytes of a double, written out so that no helper under test makes them.
std::vector<uint8_t> DoubleBytes(double value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);  // x86-64 is little-endian, as the record format
  return std::vector<uint8_t>(bytes, bytes + 8);
}

// 0001-01-01 as TDateTime: days before 1899-12-30.
constexpr double kFirstCalendarDay = -693593.0;

const std::vector<TReadCase>& ReadCases() {
  static const std::vector<TReadCase> cases = {
      {"SmallMin", ftSmallint, 0, {0x00, 0x80}, false,
       [](TField& f) { EXPECT_EQ(f.AsInteger(), -32768); }},
      {"SmallMax", ftSmallint, 0, {0xFF, 0x7F}, false,
       [](TField& f) { EXPECT_EQ(f.AsInteger(), 32767); }},
      {"IntMin", ftInteger, 0, {0x00, 0x00, 0x00, 0x80}, false,
       [](TField& f) { EXPECT_EQ(f.AsInteger(), INT32_MIN); }},
      {"IntMinusOne", ftInteger, 0, {0xFF, 0xFF, 0xFF, 0xFF}, false,
       [](TField& f) { EXPECT_EQ(f.AsString(), "-1"); }},
      // Zero in every integer type is a value, not NULL.
      {"WordZero", ftWord, 0, {0x00, 0x00}, false, [](TField& f) { EXPECT_EQ(f.AsInteger(), 0); }},
      {"WordMax", ftWord, 0, {0xFF, 0xFF}, false, [](TField& f) { EXPECT_EQ(f.AsInteger(), 65535); }},
      {"LargeMin", ftLargeint, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, false,
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), INT64_MIN); }},
      {"LargeMax", ftLargeint, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false,
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), INT64_MAX); }},
      {"False", ftBoolean, 0, {0x00, 0x00}, false, [](TField& f) { EXPECT_FALSE(f.AsBoolean()); }},
      {"True", ftBoolean, 0, {0x01, 0x00}, false, [](TField& f) { EXPECT_TRUE(f.AsBoolean()); }},
      {"FloatMax", ftFloat, 0, DoubleBytes(1.7976931348623157e308), false,
       [](TField& f) { EXPECT_EQ(f.AsFloat(), 1.7976931348623157e308); }},
      {"FloatTiny", ftFloat, 0, DoubleBytes(-4.9e-324), false,
       [](TField& f) { EXPECT_EQ(f.AsFloat(), -4.9e-324); }},
      {"CurrencyZero", ftCurrency, 0, DoubleBytes(0.0), false,
       [](TField& f) { EXPECT_EQ(f.AsCurrency(), 0.0); }},
      // Day 1 is the first day of the calendar; day 0 is the empty date.
      {"FirstDay", ftDate, 0, {0x01, 0, 0, 0, 0, 0, 0, 0}, false,
       [](TField& f) { EXPECT_EQ(f.AsDateTime(), kFirstCalendarDay); }},
      {"LastDay", ftDate, 0, {0xDB, 0xB9, 0x37, 0x00, 0, 0, 0, 0}, false,  // 3,652,059: 9999-12-31
       [](TField& f) { EXPECT_EQ(f.AsDateTime(), EncodeDate(9999, 12, 31)); }},
      {"DayZero", ftDate, 0, {0, 0, 0, 0, 0, 0, 0, 0}, true, nullptr},
      // Midnight is a time like any other.
      {"Midnight", ftTime, 0, {0, 0, 0, 0, 0, 0, 0, 0}, false,
       [](TField& f) { EXPECT_EQ(f.AsDateTime(), 0.0); }},
      {"LastMillisecond", ftTime, 0, {0xFF, 0x5B, 0x26, 0x05, 0, 0, 0, 0}, false,  // 86,399,999
       [](TField& f) { EXPECT_NEAR(f.AsDateTime(), 86399999.0 / 86400000.0, 1e-12); }},
      // Milliseconds since the start of day 0: one whole day is 0001-01-01 at midnight; a
      // value that rounds up to it has that date too; one a little less has date 0.
      {"OneDay", ftDateTime, 0, DoubleBytes(86400000.0), false,
       [](TField& f) { EXPECT_EQ(f.AsDateTime(), kFirstCalendarDay); }},
      {"RoundsToOneDay", ftDateTime, 0, DoubleBytes(86399999.6), false,
       [](TField& f) { EXPECT_EQ(f.AsDateTime(), kFirstCalendarDay); }},
      {"JustBeforeOneDay", ftDateTime, 0, DoubleBytes(86399999.4), true, nullptr},
      {"Moment", ftDateTime, 0, DoubleBytes(63839799930250.0), false,  // 2024-01-01 13:45:30.250
       [](TField& f) {
         EXPECT_NEAR(f.AsDateTime(), EncodeDate(2024, 1, 1) + EncodeTime(13, 45, 30, 250), 1e-9);
       }},
      // A text of the full declared size keeps the slot's terminator; 0xE9 is "é" in the
      // engine's code page 1252.
      {"FullText", ftString, 4, {'c', 'a', 'f', 0xE9, 0}, false,
       [](TField& f) { EXPECT_EQ(f.AsString(), "caf\u00E9"); }},
      {"WideFull", ftWideString, 4, {0x16, 0x04, 0x2D, 0x4E, 0, 0}, false,
       [](TField& f) { EXPECT_EQ(f.AsString(), "\u0416\u4E2D"); }},
      // Bytes that are all zero are a value.
      {"ZeroBytes", ftBytes, 3, {0, 0, 0}, false,
       [](TField& f) { EXPECT_EQ(f.AsString(), std::string(3, '\0')); }},
  };
  return cases;
}

class KorvDatasetFieldReadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSavedCodePage = EngineCodePage();
    SetEngineCodePage(1252);
  }
  void TearDown() override { SetEngineCodePage(FSavedCodePage); }

  std::unique_ptr<TKorvTable> Table(const std::string& name) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("reads.kvd"));
    table->SetTableName(name);
    return table;
  }

  // The native value of field in the current record, DataSize bytes; empty when NULL.
  static std::vector<uint8_t> NativeBytes(TKorvTable& table, TField& field) {
    std::vector<uint8_t> native(size_t(field.DataSize()) + 2, 0xAA);
    if (!table.GetFieldData(&field, native.data())) return {};
    native.resize(size_t(field.DataSize()));
    return native;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
  int FSavedCodePage = 0;
};

TEST_F(KorvDatasetFieldReadsTest, EveryTypeReadsItsStoredValueAtTheEdgesOfItsRange) {
  auto table = Table("Edges");
  for (const TReadCase& c : ReadCases()) table->FieldDefs().Add(c.Name, c.Type, c.Size);
  table->FieldDefs().Add("Id", ftAutoInc);
  table->CreateTable();
  table->Open();
  table->Append();
  for (const TReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    TField& field = table->FieldByName(c.Name);
    ASSERT_EQ(size_t(field.DataSize()), c.Native.size());
    field.SetData(c.Native.data());
  }
  table->Post();
  table->Close();

  table->Open();
  ASSERT_EQ(table->RecordCount(), 1);
  for (const TReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    TField& field = table->FieldByName(c.Name);
    EXPECT_EQ(field.IsNull(), c.Null);
    if (c.Null) {
      EXPECT_TRUE(NativeBytes(*table, field).empty());
      EXPECT_EQ(field.AsString(), "");
      EXPECT_TRUE(field.AsVariant().IsNull());
      continue;
    }
    EXPECT_EQ(NativeBytes(*table, field), c.Native);
    c.Check(field);
  }
  // The visible record id: four bytes of the first id handed out.
  TField& id = table->FieldByName("Id");
  EXPECT_EQ(id.DataType(), ftAutoInc);
  EXPECT_EQ(NativeBytes(*table, id), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(id.AsInteger(), 1);
}

// NULL and the empty text are one: an empty text is stored as NULL, in both text types,
// while a blank is a value. A read in insert state sees the new record's NULLs.
TEST_F(KorvDatasetFieldReadsTest, EmptyTextsAreNullAndABlankIsAValue) {
  auto table = Table("Texts");
  table->FieldDefs().Add("S", ftString, 5);
  table->FieldDefs().Add("W", ftWideString, 10);
  table->CreateTable();
  table->Open();
  table->Append();
  EXPECT_TRUE(table->FieldByName("S").IsNull());
  EXPECT_TRUE(table->FieldByName("W").IsNull());
  table->FieldByName("S").SetAsString("");
  table->FieldByName("W").SetAsString("");
  table->Post();
  table->Append();
  table->FieldByName("S").SetAsString(" ");
  table->FieldByName("W").SetAsString(" ");
  table->Post();
  table->Close();

  table->Open();
  table->First();
  EXPECT_TRUE(table->FieldByName("S").IsNull());
  EXPECT_TRUE(table->FieldByName("W").IsNull());
  EXPECT_TRUE(table->FieldByName("S").AsVariant().IsNull());
  table->Next();
  EXPECT_FALSE(table->FieldByName("S").IsNull());
  EXPECT_EQ(table->FieldByName("S").AsString(), " ");
  EXPECT_EQ(table->FieldByName("W").AsString(), " ");
}

// Calculated fields live after the record and the bookmark in the buffer: each one reads
// its own slot, NULL where OnCalcFields left it unset, while the stored fields beside them
// read the record.
TEST_F(KorvDatasetFieldReadsTest, CalculatedFieldsReadTheirOwnSlotsBesideTheStoredOnes) {
  {
    auto table = Table("Prices");
    table->FieldDefs().Add("Price", ftInteger);
    table->FieldDefs().Add("Name", ftString, 8);
    table->CreateTable();
    table->Open();
    for (int price : {10, 0, 30}) {
      table->Append();
      table->FieldByName("Price").SetAsInteger(price);
      std::string text = "n";
      text += std::to_string(price);
      table->FieldByName("Name").SetAsString(text);
      table->Post();
    }
  }
  auto table = Table("Prices");
  auto add = [&](std::unique_ptr<TField> field, const char* name, TFieldKind kind) -> TField& {
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    return table->Fields().Add(std::move(field));
  };
  TField& price = add(std::make_unique<TIntegerField>(), "Price", fkData);
  TField& name = add(std::make_unique<TStringField>(), "Name", fkData);
  TField& doubled = add(std::make_unique<TIntegerField>(), "Doubled", fkCalculated);
  TField& label = add(std::make_unique<TStringField>(), "Label", fkCalculated);
  table->OnCalcFields = [&](TDataSet&) {
    if (price.AsInteger() != 0) doubled.SetAsInteger(price.AsInteger() * 2);
    std::string text = "#";
    text += name.AsString();
    label.SetAsString(text);
  };
  table->Open();
  std::vector<std::string> seen;
  for (table->First(); !table->Eof(); table->Next()) {
    std::string line = name.AsString();
    for (TField* field : {&price, &doubled, &label}) {
      line += ' ';
      line += field->IsNull() ? "null" : field->AsString();
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"n10 10 20 #n10", "n0 0 null #n0", "n30 30 60 #n30"}));
}

// OnValidate reads the value about to be written, not the one in the record; once written,
// reads in edit state see the edited buffer, and Cancel brings the stored value back.
TEST_F(KorvDatasetFieldReadsTest, ReadsSeeTheValueUnderValidationAndTheEditedBuffer) {
  auto table = Table("Edited");
  table->FieldDefs().Add("I", ftInteger);
  table->FieldDefs().Add("S", ftString, 10);
  table->FieldDefs().Add("D", ftDate);
  table->CreateTable();
  table->Open();
  const TDateTime before = EncodeDate(2020, 5, 1), after = EncodeDate(2021, 6, 2);
  table->Append();
  table->FieldByName("I").SetAsInteger(1);
  table->FieldByName("S").SetAsString("old");
  table->FieldByName("D").SetAsDateTime(before);
  table->Post();

  TField& i = table->FieldByName("I");
  TField& s = table->FieldByName("S");
  TField& d = table->FieldByName("D");
  std::vector<std::string> seen;
  i.SetOnValidate([&](TField& f) { seen.push_back(f.AsString()); });
  s.SetOnValidate([&](TField& f) { seen.push_back(f.AsString()); });
  d.SetOnValidate([&](TField& f) { seen.push_back(f.AsDateTime() == after ? "after" : "other"); });
  table->Edit();
  i.SetAsInteger(2);
  s.SetAsString("new");
  d.SetAsDateTime(after);
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "new", "after"}));
  EXPECT_EQ(i.AsInteger(), 2);
  EXPECT_EQ(s.AsString(), "new");
  EXPECT_EQ(d.AsDateTime(), after);
  table->Cancel();
  EXPECT_EQ(i.AsInteger(), 1);
  EXPECT_EQ(s.AsString(), "old");
  EXPECT_EQ(d.AsDateTime(), before);
}

}  // namespace
}  // namespace ferrox
