// Tests of the field classes: the native buffers each type writes (checked against bytes
// laid out by hand) and the As... conversions, through the in-memory dataset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/bcd.h"
#include "platform/data/blob_field.h"
#include "platform/data/boolean_field.h"
#include "platform/data/bytes_fields.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/date_time_fields.h"
#include "platform/data/dataset.h"
#include "platform/data/field_factory.h"
#include "platform/data/float_fields.h"
#include "platform/data/integer_fields.h"
#include "platform/data/string_field.h"
#include "platform/data/testing/memory_dataset.h"
#include "platform/system/date_time.h"
#include "platform/system/format_settings.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TMemoryDataset;

// Writes values through fields of an in-memory dataset, compares the raw native bytes with ones
// laid out by hand, and reads the values back through the As... conversions. The usual path is to
// add definitions, open the dataset, append a record to get a writable state, and fetch the field
// by name. Code page and format settings are shared global state, so the fixture sets both before
// its tests, and a test that switches the code page puts 1252 back itself. The tests without the
// fixture cover BCD rounding and handlers that raise during a memo write.
class FieldTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetEngineCodePage(1252);
    // Saved before the change so that TearDown can put the caller's settings back.
    FSavedSettings = FormatSettings();
    TFormatSettings settings;
    settings.DecimalSeparator = '.';
    settings.DateSeparator = '-';
    // The slash stands for DateSeparator, so 1 March 2024 prints as 2024-03-01 and not with
    // slashes.
    settings.ShortDateFormat = "yyyy/mm/dd";
    settings.LongTimeFormat = "hh:nn:ss";
    SetFormatSettings(settings);
  }

  void TearDown() override { SetFormatSettings(FSavedSettings); }

  // An open dataset with one field of the type, in insert state.
  TField& Open(TFieldType type, int size = 0) {
    // The definition has to come before Open, which makes the fields from it.
    data.FieldDefs().Add("F", type, size);
    data.Open();
    data.Append();
    return data.FieldByName("F");
  }

  std::vector<uint8_t> Native(TField& field) {
    // The 0xEE filler exposes bytes that GetData leaves unwritten: a zero expected in the padding
    // must really have been stored.
    std::vector<uint8_t> bytes(size_t(field.DataSize()), 0xEE);
    EXPECT_TRUE(field.GetData(bytes.data()));
    return bytes;
  }

  TMemoryDataset data;
  TFormatSettings FSavedSettings;
};

TEST_F(FieldTest, EachTypeHasItsFieldClassAndNativeSize) {
  struct Case {
    TFieldType type;
    int size;
    int dataSize;
    bool isBlob;
  };
  // The native size can exceed the declared one: a string adds a terminator byte (20 gives 21), a
  // wide string a two-byte terminator (10 gives 12), and ftVarBytes a two-byte length (6 gives 8).
  // A BCD value has one fixed size whatever its decimals, and the BLOB kinds report 0.
  const Case cases[] = {
      {ftString, 20, 21, false},   {ftFixedChar, 5, 6, false}, {ftWideString, 10, 12, false},
      {ftSmallint, 0, 2, false},   {ftInteger, 0, 4, false},   {ftWord, 0, 2, false},
      {ftAutoInc, 0, 4, false},    {ftLargeint, 0, 8, false},  {ftBoolean, 0, 2, false},
      {ftFloat, 0, 8, false},      {ftCurrency, 0, 8, false},  {ftBCD, 4, kBcdSize, false},
      {ftDate, 0, 8, false},       {ftTime, 0, 8, false},      {ftDateTime, 0, 8, false},
      {ftBytes, 6, 6, false},      {ftVarBytes, 6, 8, false},  {ftBlob, 0, 0, true},
      {ftMemo, 0, 0, true},        {ftGraphic, 0, 0, true},    {ftFmtMemo, 0, 0, true},
      {ftParadoxOle, 0, 0, true},  {ftDBaseOle, 0, 0, true},   {ftTypedBinary, 0, 0, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TField> field = CreateFieldForType(c.type);
    // Stops the test here on nullptr, since the next lines dereference the field.
    ASSERT_NE(field, nullptr) << FieldTypeName(c.type);
    field->SetSize(c.size);
    EXPECT_EQ(field->DataType(), c.type);
    EXPECT_EQ(field->DataSize(), c.dataSize) << FieldTypeName(c.type);
    EXPECT_EQ(field->IsBlob(), c.isBlob) << FieldTypeName(c.type);
  }
  EXPECT_EQ(CreateFieldForType(ftCursor), nullptr);
  EXPECT_EQ(CreateFieldForType(ftUnknown), nullptr);
}

TEST_F(FieldTest, AStringIsStoredInTheCodePageZeroTerminatedAndReportsReplacements) {
  TField& field = Open(ftString, 6);
  field.SetAsString("Grüße");
  // The text takes seven bytes in UTF-8 but five in the code page; the terminator and one padding
  // byte fill the buffer of seven.
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{'G', 'r', 0xFC, 0xDF, 'e', 0, 0}));
  EXPECT_FALSE(field.TextReplaced());
  EXPECT_EQ(field.AsString(), "Grüße");

  field.SetAsString("a\u03A9b");  // Greek omega is not in Windows-1252
  EXPECT_TRUE(field.TextReplaced());
  EXPECT_EQ(field.AsString(), "a?b");

  field.SetAsString("abcdefghij");
  EXPECT_EQ(field.AsString(), "abcdef");
  // Index 6 is the last byte of the buffer, so the cut text still ends in its terminator.
  EXPECT_EQ(Native(field)[6], 0);

  field.SetAsString("42");
  EXPECT_EQ(field.AsInteger(), 42);
  EXPECT_EQ(field.AsFloat(), 42.0);
  field.SetAsString("yes");
  EXPECT_TRUE(field.AsBoolean());
  // Text that is neither a true nor a false word raises instead of reading as false.
  field.SetAsString("maybe");
  EXPECT_THROW(field.AsBoolean(), EDatabaseError);
  EXPECT_EQ(field.AsVariant().VarType(), varString);
  field.Clear();
  EXPECT_TRUE(field.IsNull());
  // The variant keeps null apart from empty text, while AsString gives an empty string for both.
  EXPECT_TRUE(field.AsVariant().IsNull());
  EXPECT_EQ(field.AsString(), "");
}

// A driver that cannot tell a column's length gets a clear refusal when the field is made,
// not a string field that raises std::length_error when read.
// ASCII passes as its own bytes only where the code page holds it so: in EBCDIC (code
// page 37) "AB" is C1 C2.
TEST_F(FieldTest, AsciiTextIsConvertedWhereTheCodePageDoesNotHoldItAsItself) {
  TField& field = Open(ftString, 4);
  // Switched with the dataset already open: the conversion uses the code page in force at the
  // moment of the write or read.
  SetEngineCodePage(37);
  field.SetAsString("AB");
  const std::vector<uint8_t> ebcdic = Native(field);
  // Has to be read before the page goes back to 1252, because the stored bytes do not record their
  // code page.
  EXPECT_EQ(field.AsString(), "AB");
  SetEngineCodePage(1252);
  EXPECT_EQ(ebcdic, (std::vector<uint8_t>{0xC1, 0xC2, 0, 0, 0}));
  // The record still holds C1 C2, which Windows-1252 reads as two accented capitals.
  EXPECT_EQ(field.AsString(), "\u00C1\u00C2");
  field.SetAsString("AB");
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{'A', 'B', 0, 0, 0}));
}

TEST_F(FieldTest, ANegativeSizeIsRefusedWhereTheFieldIsMade) {
  TStringField field;
  field.SetFieldName("Code");
  EXPECT_EQ(MessageOf([&] { field.SetSize(-20); }),
            "Invalid size -20 for field 'Code': a size cannot be negative");
  // The refused call leaves the size as it was; 20 is what a new string field starts with, not the
  // -20 made positive.
  EXPECT_EQ(field.Size(), 20);
  field.SetSize(0);
  EXPECT_EQ(field.Size(), 0);

  data.FieldDefs().Add("Name", ftString, -1);
  // The definition list accepted -1, so the refusal comes only when Open makes the field.
  EXPECT_EQ(MessageOf([&] { data.Open(); }),
            "Invalid size -1 for field 'Name': a size cannot be negative");
  // The failed Open leaves the dataset closed and without half-made fields.
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(data.FieldCount(), 0);
}

TEST_F(FieldTest, AWideStringIsUtf16LittleEndianCutToItsByteSize) {
  TField& field = Open(ftWideString, 6);  // three UTF-16 units
  field.SetAsString("a\u03A9");
  // U+03A9 is stored low byte first as A9 03. Two units take four bytes, and the other four, the
  // terminator among them, are zero.
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{'a', 0, 0xA9, 0x03, 0, 0, 0, 0}));
  EXPECT_EQ(field.AsString(), "a\u03A9");
  EXPECT_FALSE(field.TextReplaced());

  field.SetAsString("ab\U0001F600");  // the pair does not fit after two units: dropped whole
  EXPECT_EQ(field.AsString(), "ab");
  // Six units need twelve bytes; the size of 6 is counted in bytes, so three letters stay.
  field.SetAsString("abcdef");
  EXPECT_EQ(field.AsString(), "abc");
}

// Text cut to the column is reported, as a replaced character is: the transfer log can
// say so. In code page 1258 one letter may take two bytes (base letter and tone mark).
TEST_F(FieldTest, TextCutToTheFieldSizeIsReported) {
  struct TCase {
    TFieldType type;
    int size;
    int codePage;
    const char* text;
    bool truncated;
    const char* stored;
  };
  // Pairs text that just fits with text one step too long. In the 1258 case U+1ED1 becomes a base
  // letter and a tone mark, so with the leading a it needs three bytes; two fit, the tone mark is
  // lost and U+00F4 remains.
  for (const TCase& c : {TCase{ftString, 6, 1252, "abcdef", false, "abcdef"},
                         TCase{ftString, 6, 1252, "abcdefg", true, "abcdef"},
                         TCase{ftString, 2, 1258, "a\u1ED1", true, "a\u00F4"},
                         TCase{ftWideString, 6, 1252, "abc", false, "abc"},
                         TCase{ftWideString, 6, 1252, "abcd", true, "abc"}}) {
    SCOPED_TRACE(c.text);
    SetEngineCodePage(c.codePage);
    TMemoryDataset dataSet;
    dataSet.FieldDefs().Add("F", c.type, c.size);
    dataSet.Open();
    dataSet.Append();
    TField& field = dataSet.FieldByName("F");
    field.SetAsString(c.text);
    EXPECT_EQ(field.TextTruncated(), c.truncated);
    EXPECT_EQ(field.AsString(), c.stored);
    field.SetAsString("a");
    // The flag describes the latest write, so a short text clears what a cut one had set.
    EXPECT_FALSE(field.TextTruncated());
  }
  SetEngineCodePage(1252);
}

TEST_F(FieldTest, IntegersAreLittleEndianAndRangeChecked) {
  struct Case {
    TFieldType type;
    int64_t value;
    std::vector<uint8_t> bytes;
  };
  // Negative values are two's complement, so -2 is FE FF in two bytes and FE followed by seven FF
  // in eight.
  const Case cases[] = {
      {ftSmallint, -2, {0xFE, 0xFF}},
      {ftWord, 65535, {0xFF, 0xFF}},
      {ftInteger, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {ftAutoInc, 7, {7, 0, 0, 0}},
      {ftLargeint, -2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    TMemoryDataset local;
    local.FieldDefs().Add("F", c.type);
    local.Open();
    local.Append();
    TField& field = local.FieldByName("F");
    // The 64-bit setter serves the narrower types too, with the range check applied against the
    // field's own type.
    field.SetAsLargeInt(c.value);
    std::vector<uint8_t> bytes(size_t(field.DataSize()));
    ASSERT_TRUE(field.GetData(bytes.data()));
    EXPECT_EQ(bytes, c.bytes) << FieldTypeName(c.type);
    EXPECT_EQ(field.AsLargeInt(), c.value);
    EXPECT_EQ(field.AsString(), IntToStr(c.value));
  }

  TField& small = Open(ftSmallint);
  // A signed 16-bit value ends at 32767.
  EXPECT_THROW(small.SetAsInteger(40000), EDatabaseError);
  // Conversion from a float rounds to the nearest integer; truncation would give 2.
  small.SetAsFloat(2.6);
  EXPECT_EQ(small.AsInteger(), 3);
  // Empty text means no value for a number field and stores null, whereas malformed text such as
  // 12a raises.
  small.SetAsString("");
  EXPECT_TRUE(small.IsNull());
  EXPECT_THROW(small.SetAsString("12a"), Exception);
  EXPECT_THROW(small.AsDateTime(), EDatabaseError);
}

TEST_F(FieldTest, ALargeValueIsRefusedAsA32BitInteger) {
  TField& field = Open(ftLargeint);
  // 2 to the power 40 fits the field but not a 32-bit result, so AsInteger raises rather than
  // dropping the high bits.
  field.SetAsLargeInt(int64_t(1) << 40);
  EXPECT_THROW(field.AsInteger(), EDatabaseError);
  EXPECT_EQ(field.AsVariant().VarType(), varInt64);
  // The largest signed 64-bit value is about 9.22e18.
  EXPECT_THROW(field.SetAsFloat(1e19), EDatabaseError);
}

TEST_F(FieldTest, ABooleanIsATwoByteValue) {
  TField& field = Open(ftBoolean);
  field.SetAsBoolean(true);
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(field.AsString(), "True");
  field.SetAsString("false");
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{0, 0}));
  EXPECT_FALSE(field.AsBoolean());
  uint8_t other[2] = {0xFF, 0xFF};  // any non-zero first byte reads as True
  // SetData puts raw bytes in the record, bypassing the Boolean setter, which writes 1 or 0.
  field.SetData(other);
  EXPECT_TRUE(field.AsBoolean());
  EXPECT_THROW(field.SetAsString("perhaps"), EDatabaseError);
}

TEST_F(FieldTest, FloatsAreIeeeDoubles) {
  TField& field = Open(ftFloat);
  field.SetAsFloat(1.5);
  // 1.5 is 3FF8000000000000 as an IEEE double, stored here with the low byte first.
  EXPECT_EQ(Native(field), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(field.AsString(), "1.5");
  // Reading as an integer rounds, so 1.5 gives 2 and not 1.
  EXPECT_EQ(field.AsInteger(), 2);
  field.SetAsString("-0.25");
  EXPECT_EQ(field.AsFloat(), -0.25);
  EXPECT_EQ(field.AsVariant().VarType(), varDouble);
}

TEST_F(FieldTest, ABcdValueIsPackedDecimal) {
  TField& field = Open(ftBCD, 4);
  field.SetAsFloat(-12.345);
  std::vector<uint8_t> bytes = Native(field);
  EXPECT_EQ(bytes[0], 5);            // five digits
  EXPECT_EQ(bytes[1], 0x80 | 3);     // negative, three after the point
  EXPECT_EQ(bytes[2], 0x12);
  EXPECT_EQ(bytes[3], 0x34);
  // Two digits share a byte, high half first; the fifth digit leaves the low half zero, so 12345
  // packs as 12 34 50.
  EXPECT_EQ(bytes[4], 0x50);
  EXPECT_EQ(BcdToText(bytes.data()), "-12.345");
  EXPECT_DOUBLE_EQ(field.AsFloat(), -12.345);
  field.SetAsFloat(0.5);
  EXPECT_EQ(BcdToText(Native(field).data()), "0.5");
  field.SetAsFloat(1.23456);  // four decimals kept
  EXPECT_DOUBLE_EQ(field.AsFloat(), 1.2346);
}

// Rounding to the kept decimals goes by the decimal value written, half away from zero.
TEST(BcdTest, ValuesRoundAsTheyAreWrittenInDecimal) {
  struct TCase {
    double value;
    int places;
    const char* text;
  };
  // 2.675 is held in binary slightly below that value, so rounding the binary number would give
  // 2.67; working from the written decimal gives 2.68. 9.995 carries to 10.00 and loses its
  // trailing zeros, and -0.004 becomes plain 0 without a sign.
  for (const TCase& c : {TCase{2.675, 2, "2.68"}, TCase{1.005, 2, "1.01"}, TCase{0.015, 2, "0.02"},
                         TCase{0.125, 2, "0.13"}, TCase{-0.005, 2, "-0.01"}, TCase{9.995, 2, "10"},
                         TCase{0.004, 2, "0"}, TCase{-0.004, 2, "0"}, TCase{123456.785, 2, "123456.79"},
                         TCase{2.5, 0, "3"}, TCase{1e20, 0, "100000000000000000000"},
                         TCase{1.23456, 4, "1.2346"}}) {
    SCOPED_TRACE(c.text);
    uint8_t native[kBcdSize];
    DoubleToBcd(c.value, c.places, native);
    EXPECT_EQ(BcdToText(native), c.text);
  }
  uint8_t native[kBcdSize];
  // 1e70 has 71 digits before the point.
  EXPECT_THROW(DoubleToBcd(1e70, 0, native), EDatabaseError);  // more than 64 digits
}

TEST_F(FieldTest, DatesTimesAndDateTimesUseTheTimeStampForms) {
  data.FieldDefs().Add("D", ftDate);
  data.FieldDefs().Add("T", ftTime);
  data.FieldDefs().Add("DT", ftDateTime);
  data.Open();
  data.Append();
  TField& date = data.FieldByName("D");
  TField& time = data.FieldByName("T");
  TField& dateTime = data.FieldByName("DT");

  // Days are counted with 0001-01-01 as day 1, and the day number fills the first four bytes, low
  // byte first; the other four stay zero.
  date.SetAsDateTime(EncodeDate(1899, 12, 30));  // day 693594 = 0x000A955A
  EXPECT_EQ(Native(date), (std::vector<uint8_t>{0x5A, 0x95, 0x0A, 0x00, 0, 0, 0, 0}));
  // Noon is 12 * 3600 * 1000 milliseconds after midnight.
  time.SetAsDateTime(EncodeTime(12, 0, 0, 0));  // 43,200,000 ms = 0x02932E00
  EXPECT_EQ(Native(time), (std::vector<uint8_t>{0x00, 0x2E, 0x93, 0x02, 0, 0, 0, 0}));
  // This form holds the day number times 86,400,000 plus the time of day in milliseconds, and the
  // date here is day 1.
  dateTime.SetAsDateTime(EncodeDate(1, 1, 1));  // 86,400,000 ms as a double
  std::vector<uint8_t> expected(8);
  double msecs = 86400000.0;
  std::memcpy(expected.data(), &msecs, 8);
  EXPECT_EQ(Native(dateTime), expected);

  dateTime.SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 45, 10, 250));
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(dateTime.AsDateTime(), year, month, day, hour, minute, second, msec);
  EXPECT_EQ(std::vector<int>({year, month, day, hour, minute, second, msec}),
            std::vector<int>({2024, 2, 29, 13, 45, 10, 250}));
  // Parsed with the separator and the year-month-day order set by the fixture.
  date.SetAsString("2024-03-01");
  EXPECT_EQ(date.AsDateTime(), EncodeDate(2024, 3, 1));
  EXPECT_EQ(date.AsString(), "2024-03-01");
  time.SetAsDateTime(EncodeDateTime(2024, 3, 1, 6, 30, 0, 0));  // the date part is dropped
  EXPECT_EQ(time.AsDateTime(), EncodeTime(6, 30, 0, 0));
  EXPECT_EQ(date.AsVariant().VarType(), varDate);
}

// Day 0 (the day before 0001-01-01) is the empty date; a day before it could not be read
// back, so writing it is refused and the field keeps its value.
TEST_F(FieldTest, ADateBeforeDayZeroIsRefused) {
  data.FieldDefs().Add("D", ftDate);
  data.FieldDefs().Add("DT", ftDateTime);
  data.FieldDefs().Add("T", ftTime);
  data.Open();
  data.Append();
  // Counted back from the first encoded date, one day before 0001-01-01.
  const TDateTime dayZero = EncodeDate(1, 1, 1) - 1;
  for (const char* name : {"D", "DT"}) {
    SCOPED_TRACE(name);
    TField& field = data.FieldByName(name);
    // Gives the field a known value, so that the check after the two refused writes can show it
    // was kept.
    field.SetAsDateTime(EncodeDate(1, 1, 1));
    EXPECT_THROW(field.SetAsDateTime(dayZero - 1), EDatabaseError);
    EXPECT_THROW(field.SetAsDateTime(dayZero - 1.5), EDatabaseError);
    EXPECT_EQ(field.AsDateTime(), EncodeDate(1, 1, 1));
    // The two types store different things, a day number and a double of milliseconds, but zero
    // has the same bytes in both.
    field.SetAsDateTime(dayZero);  // day 0 and milliseconds 0 alike: eight zero bytes
    EXPECT_EQ(Native(field), std::vector<uint8_t>(8, 0));
  }
  TField& time = data.FieldByName("T");
  time.SetAsDateTime(dayZero - 10.25);  // only the time of day is kept
  // A quarter of a day is six hours. The value is negative and the size of its fraction counts, so
  // the result is 06:00 and not 18:00.
  EXPECT_EQ(time.AsDateTime(), EncodeTime(6, 0, 0, 0));
}

TEST_F(FieldTest, BytesKeepTheirLengthAndReadAsAByteArray) {
  data.FieldDefs().Add("B", ftBytes, 4);
  data.FieldDefs().Add("V", ftVarBytes, 4);
  data.Open();
  data.Append();
  // The cast relies on Open having made a TBytesField for ftBytes.
  auto& fixed = static_cast<TBytesField&>(data.FieldByName("B"));
  auto& variable = static_cast<TBytesField&>(data.FieldByName("V"));
  fixed.SetAsBytes({1, 2});
  // A short value in a fixed field is padded with zeros, so its original length of two is not
  // kept.
  EXPECT_EQ(Native(fixed), (std::vector<uint8_t>{1, 2, 0, 0}));
  variable.SetAsBytes({1, 2, 3, 4, 5});
  // Five bytes are cut to the size of four, and the two-byte length in front gives the number
  // kept, not the number offered.
  EXPECT_EQ(Native(variable), (std::vector<uint8_t>{4, 0, 1, 2, 3, 4}));
  TVariant array = variable.AsVariant();
  ASSERT_TRUE(array.IsArray());
  // The array is zero-based, so four bytes end at index 3.
  EXPECT_EQ(array.HighBound(), 3);
  EXPECT_EQ(array.GetElement(3).AsInteger(), 4);
  fixed.SetAsVariant(array);
  EXPECT_EQ(fixed.AsBytes(), (TBytes{1, 2, 3, 4}));
}

TEST_F(FieldTest, BlobsAndMemosGoThroughStreamsAndStayUntilPosted) {
  data.FieldDefs().Add("B", ftBlob);
  data.FieldDefs().Add("M", ftMemo);
  data.Open();
  data.Append();
  auto& blob = static_cast<TBlobField&>(data.FieldByName("B"));
  auto& memo = static_cast<TMemoField&>(data.FieldByName("M"));
  EXPECT_TRUE(blob.IsNull());
  // The explicit length is needed because the data starts with a zero byte, where a plain C string
  // would end.
  blob.SetAsString(std::string("\x00\x01\x02", 3));
  memo.SetAsString("Grüße");
  EXPECT_FALSE(memo.TextReplaced());
  data.Post();
  EXPECT_EQ(blob.AsString(), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(blob.BlobSize(), 3);
  EXPECT_EQ(memo.AsString(), "Grüße");

  TMemoryStream saved;
  memo.SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), (TBytes{'G', 'r', 0xFC, 0xDF, 'e'}));  // code-page bytes

  data.Edit();
  blob.Clear();
  // The clear is visible at once within the edit, although the stored value is replaced only by
  // Post.
  EXPECT_TRUE(blob.IsNull());
  data.Cancel();
  EXPECT_EQ(blob.BlobSize(), 3);  // a cancelled edit keeps the stored value
  EXPECT_THROW(data.CreateBlobStream(&blob, bmWrite), EDatabaseError);  // browsing
}

// A BLOB value written during an edit that ends in Delete goes with the deleted record.
TEST_F(FieldTest, ABlobWrittenInAnEditThatEndsInDeleteGoesWithIt) {
  data.FieldDefs().Add("M", ftMemo);
  data.Open();
  data.AppendRecord({TVariant("first")});
  data.AppendRecord({TVariant("second")});
  // Goes back to the first record so that the deletion leaves the second one to become current.
  data.First();
  TField& memo = data.FieldByName("M");
  data.Edit();
  memo.SetAsString("changed");
  // Deletes while the edit is still open, with the changed memo written but not posted.
  data.Delete();
  // The unposted text belonged to the deleted record and must not show up in the one that takes
  // its place.
  EXPECT_EQ(memo.AsString(), "second");
  data.Edit();
  // Starting a new edit is checked as well, because a leftover edit value could surface here.
  EXPECT_EQ(memo.AsString(), "second");
  data.FieldByName("M").SetAsString("second!");
  data.Post();
  EXPECT_EQ(memo.AsString(), "second!");
}

// A BLOB value is committed in a step that can raise: a handler that raises while a memo
// is written (the field's OnChange, OnCalcFields, a data link) raises to the writer, as
// it does for a string field, and the dataset can go on.
TEST(BlobWriteTest, AHandlerThatRaisesDuringABlobWriteRaisesToTheWriter) {
  // Set here because this test runs without the fixture.
  SetEngineCodePage(1252);
  class TRefusingLink : public TDataLink {
  protected:
    void RecordChanged(TField* field) override {
      // Only a notification that names a field is refused; one with a null field passes, so the
      // link stays quiet until the memo is written.
      if (field != nullptr) throw Exception("refused");
    }
  };
  for (const char* where : {"OnChange", "OnCalcFields", "data link"}) {
    SCOPED_TRACE(where);
    const std::string handler = where;
    TMemoryDataset data;
    data.FieldDefs().Add("M", ftMemo);
    testing::AddField<TMemoField>(data, "M");
    testing::AddField<TIntegerField>(data, "Calc", fkCalculated);
    TDataSource source(nullptr);
    TRefusingLink link;
    // Keeps the two handlers silent while the dataset opens and appends, so that the exception
    // comes from the memo write.
    bool armed = false;
    if (handler == "OnChange") {
      data.FieldByName("M").SetOnChange([&armed](TField&) {
        if (armed) throw Exception("refused");
      });
    } else if (handler == "OnCalcFields") {
      data.OnCalcFields = [&armed](TDataSet&) {
        if (armed) throw Exception("refused");
      };
    } else {
      source.SetDataSet(&data);
      link.SetDataSource(&source);
    }
    data.Open();
    data.Append();
    armed = true;
    EXPECT_EQ(MessageOf([&] { data.FieldByName("M").SetAsString("text"); }), "refused");
    // Disarmed first, so that a handler run during Cancel cannot raise again.
    armed = false;
    data.Cancel();
    EXPECT_EQ(data.State(), dsBrowse);
    // The record was appended but not posted, so after Cancel nothing is stored.
    EXPECT_EQ(data.StoredCount(), 0);
    link.SetDataSource(nullptr);
  }
}

TEST_F(FieldTest, AssignCopiesValuesAndNulls) {
  data.FieldDefs().Add("A", ftInteger);
  data.FieldDefs().Add("S", ftString, 8);
  data.Open();
  data.Append();
  data.FieldByName("A").SetAsInteger(17);
  data.FieldByName("S").Assign(data.FieldByName("A"));
  // Assign converts between types: the integer 17 arrives in the string field as text.
  EXPECT_EQ(data.FieldByName("S").AsString(), "17");
  data.FieldByName("A").Clear();
  data.FieldByName("S").Assign(data.FieldByName("A"));
  // A null source gives a null target, replacing the earlier text rather than storing 0 or an
  // empty string.
  EXPECT_TRUE(data.FieldByName("S").IsNull());
}

}  // namespace
}  // namespace ferrox
