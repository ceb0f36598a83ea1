// The variant kinds with their type codes, the conversion table and its failures,
// variant arrays with bounds, and the comparison that Locate and Lookup rely on.
#include "platform/system/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Pins down how a TVariant reports its kind, converts to other kinds, holds arrays and compares
// with another value. Most tests are tables: each row holds a value and its expected outcome, and
// one loop checks the rows, so a new case is usually a new row. The fixture installs default
// format settings before each test and puts the former ones back afterwards, because text
// conversions read process-wide settings. Failures are checked through the exact message that
// MessageOf returns for the action passed to it.
class VariantTest : public testing::Test {
protected:
  // The expected texts, such as "2.5" and "2/29/2024 1:45:30 PM", hold only under these defaults,
  // whatever settings an earlier test or the program had installed.
  void SetUp() override { SetFormatSettings(TFormatSettings()); }
  void TearDown() override { SetFormatSettings(FSaved); }

private:
  // Initialised when gtest constructs the fixture, which happens before SetUp, so it still
  // captures the former settings.
  TFormatSettings FSaved = FormatSettings();  // the process-wide settings before the test
};

// The codes are written as plain numbers instead of the var constants, so a changed constant fails
// here. An array's code combines a flag with its element code: 0x200C is 0x2000 plus 12 for
// Variant elements.
TEST_F(VariantTest, KindsCarryTheirTypeCodes) {
  const struct {
    TVariant value;
    TVarType code;
    const char* name;
  } cases[] = {
      {TVariant(), 0, "Empty"},
      {TVariant::Null(), 1, "Null"},
      {TVariant(int16_t{1}), 2, "Smallint"},
      {TVariant(int32_t{1}), 3, "Integer"},
      {TVariant(1.0f), 4, "Single"},
      {TVariant(1.0), 5, "Double"},
      {TVariant::FromCurrency(10000), 6, "Currency"},
      {TVariant::FromDate(1.0), 7, "Date"},
      {TVariant::FromOleStr("x"), 8, "OleStr"},
      {TVariant(true), 11, "Boolean"},
      {TVariant(uint8_t{1}), 17, "Byte"},
      {TVariant(uint16_t{1}), 18, "Word"},
      {TVariant(int64_t{1}), 20, "Int64"},
      {TVariant("x"), 256, "String"},
      {VarArrayCreate(0, 1, varVariant), 0x200C, "Array Variant"},
  };
  // Each row is checked in both directions, value to code and code to name.
  for (const auto& c : cases) {
    EXPECT_EQ(VarType(c.value), c.code) << c.name;
    EXPECT_EQ(VarTypeAsText(c.code), c.name);
  }
  // Null and Empty are different states and neither test accepts the other; a variant holding 0 is
  // not Empty either.
  EXPECT_TRUE(VarIsNull(TVariant::Null()));
  EXPECT_FALSE(VarIsNull(TVariant()));
  EXPECT_TRUE(VarIsEmpty(TVariant()));
  EXPECT_FALSE(VarIsEmpty(TVariant(0)));
}

// One value per row with its expected text, integer, floating and Boolean forms. Conversion to an
// integer rounds to nearest with ties to even, so 2.5 gives 2 and 3.5 gives 4. Currency counts
// ten-thousandths: 15000 is 1.5, which rounds to 2. True converts to -1, not 1.
TEST_F(VariantTest, ConversionTable) {
  // 13:45:30 is about 0.573 of a day, so day 45351 with this time rounds up to 45352 as an
  // integer; truncation would give 45351.
  const TDateTime afternoon = EncodeDateTime(2024, 2, 29, 13, 45, 30, 0);
  const struct {
    TVariant value;
    const char* text;
    int64_t integer;
    double floating;
    bool boolean;
  } cases[] = {
      {TVariant(), "", 0, 0, false},
      {TVariant(int32_t{42}), "42", 42, 42, true},
      {TVariant(int16_t{-7}), "-7", -7, -7, true},
      {TVariant(uint16_t{65535}), "65535", 65535, 65535, true},
      {TVariant(int64_t{1} << 40), "1099511627776", int64_t{1} << 40, 1099511627776.0, true},
      {TVariant(true), "True", -1, -1, true},
      {TVariant(false), "False", 0, 0, false},
      {TVariant(2.5), "2.5", 2, 2.5, true},  // half to even
      {TVariant(3.5), "3.5", 4, 3.5, true},
      {TVariant(0.1f), "0.1", 0, static_cast<double>(0.1f), true},
      {TVariant::FromCurrency(15000), "1.5", 2, 1.5, true},
      {TVariant::FromCurrency(-12345), "-1.2345", -1, -1.2345, true},
      {TVariant::FromDate(afternoon), "2/29/2024 1:45:30 PM", 45352, afternoon, true},
      {TVariant("123"), "123", 123, 123, true},
      {TVariant("1.5"), "1.5", 2, 1.5, true},
      {TVariant::FromOleStr("true"), "true", -1, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.value.VarType()) + " " + c.text);
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_EQ(c.value.AsInt64(), c.integer);
    // AsInteger is limited to 32 bits. The row with 1 << 40 is skipped here, and its failure is
    // checked in FailedConversionsNameBothTypes.
    if (c.integer >= INT32_MIN && c.integer <= INT32_MAX) {
      EXPECT_EQ(c.value.AsInteger(), c.integer);
    }
    // The floating column takes no part in the Boolean and OleStr rows.
    if (c.value.VarType() != varBoolean && c.value.VarType() != varOleStr) {
      EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.floating);
    }
    EXPECT_EQ(c.value.AsBoolean(), c.boolean);
  }
  EXPECT_EQ(TVariant("2/29/2024 1:45:30 PM").AsDateTime(), afternoon);
  // A leading "$" marks hexadecimal text, so "$10" is 16.
  EXPECT_EQ(TVariant("$10").AsInteger(), 16);
  // AsCurrency returns the scaled integer: 2.75 * 10000 = 27500.
  EXPECT_EQ(TVariant(2.75).AsCurrency(), 27500);
  EXPECT_EQ(TVariant(int32_t{3}).AsCurrency(), 30000);
  EXPECT_EQ(VarAsType(TVariant("7"), varSmallint).VarType(), varSmallint);
  EXPECT_EQ(VarAsType(TVariant(int32_t{3}), varString).AsString(), "3");
  // VarToStr turns Null into empty text, whereas AsString on Null raises, as the failure table
  // below shows.
  EXPECT_EQ(VarToStr(TVariant::Null()), "");
  EXPECT_EQ(VarToStr(TVariant(1.5)), "1.5");
}

// The separators and formats apply in both directions, when a value becomes text and when text is
// parsed.
TEST_F(VariantTest, ConversionsFollowTheFormatSettings) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.DateSeparator = '.';
  comma.ShortDateFormat = "dd/mm/yyyy";
  comma.LongTimeFormat = "hh:nn:ss";
  SetFormatSettings(comma);
  EXPECT_EQ(TVariant(1.5).AsString(), "1,5");
  EXPECT_EQ(TVariant::FromCurrency(15000).AsString(), "1,5");
  EXPECT_EQ(TVariant("1,5").AsDouble(), 1.5);
  // A date at midnight is written without a time part, so LongTimeFormat leaves no trace in this
  // text.
  EXPECT_EQ(TVariant::FromDate(EncodeDate(2024, 2, 29)).AsString(), "29.02.2024");
  EXPECT_EQ(TVariant("29.02.2024").AsDateTime(), EncodeDate(2024, 2, 29));
  // With a comma as the decimal separator, "1.5" is no longer a number and raises instead of
  // falling back to the point.
  EXPECT_EQ(MessageOf([] { TVariant("1.5").AsDouble(); }),
            "Could not convert variant of type (String) into type (Double)");
}

// The rows cover unparsable text, Null, arrays and values outside the target's range: 300 exceeds
// a Byte's 255, -1 is below a Word's 0, and 40000 exceeds a Smallint's 32767. Out-of-range values
// raise; they are not wrapped or clipped.
TEST_F(VariantTest, FailedConversionsNameBothTypes) {
  const struct {
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {[] { TVariant("abc").AsInteger(); }, "(String) into type (Integer)"},
      {[] { TVariant::FromOleStr("abc").AsDouble(); }, "(OleStr) into type (Double)"},
      {[] { TVariant("abc").AsBoolean(); }, "(String) into type (Boolean)"},
      {[] { TVariant("abc").AsDateTime(); }, "(String) into type (Date)"},
      {[] { TVariant::Null().AsInteger(); }, "(Null) into type (Integer)"},
      {[] { TVariant::Null().AsString(); }, "(Null) into type (String)"},
      {[] { TVariant(int64_t{1} << 40).AsInteger(); }, "(Int64) into type (Integer)"},
      {[] { VarAsType(TVariant(int32_t{300}), varByte); }, "(Integer) into type (Byte)"},
      {[] { VarAsType(TVariant(int32_t{-1}), varWord); }, "(Integer) into type (Word)"},
      {[] { VarAsType(TVariant(int32_t{40000}), varSmallint); }, "(Integer) into type (Smallint)"},
      {[] { TVariant(1e300).AsInt64(); }, "(Double) into type (Int64)"},
      {[] { VarAsType(TVariant(1e300), varSingle); }, "(Double) into type (Single)"},
      {[] { VarArrayCreate(0, 1, varVariant).AsInteger(); }, "(Array Variant) into type (Integer)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf(c.action), std::string("Could not convert variant of type ") + c.message);
  }
}

TEST_F(VariantTest, ArraysWithBounds) {
  // Both bounds are inclusive, so 0 to 2 makes three elements.
  TVariant values = VarArrayCreate(0, 2, varVariant);
  EXPECT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayLowBound(values), 0);
  EXPECT_EQ(VarArrayHighBound(values), 2);
  // A Variant element that was never set is Empty, not Null or zero.
  EXPECT_TRUE(values.GetElement(1).IsEmpty());
  values.SetElement(0, TVariant("ab"));
  values.SetElement(1, TVariant::Null());
  values.SetElement(2, TVariant(int32_t{5}));
  EXPECT_EQ(values.GetElement(0).AsString(), "ab");
  EXPECT_TRUE(values.GetElement(1).IsNull());
  EXPECT_EQ(values.GetElement(2).VarType(), varInteger);

  // A copy is a value of its own.
  TVariant copy = values;
  copy.SetElement(0, TVariant("changed"));
  EXPECT_EQ(values.GetElement(0).AsString(), "ab");

  // Typed elements start as zero and take converted values.
  TVariant numbers = VarArrayCreate(5, 7, varInteger);
  EXPECT_EQ(VarType(numbers), varArray | varInteger);
  EXPECT_EQ(VarArrayLowBound(numbers), 5);
  EXPECT_EQ(VarArrayHighBound(numbers), 7);
  EXPECT_EQ(numbers.GetElement(5).AsInteger(), 0);
  // The text is converted on storing, so the element stays an Integer and reads back as 12.
  numbers.SetElement(6, TVariant("12"));
  EXPECT_EQ(numbers.GetElement(6).VarType(), varInteger);
  EXPECT_EQ(numbers.GetElement(6).AsInteger(), 12);
  // Index 7 is within the bounds, so the failure comes from converting "x" and not from the index.
  EXPECT_EQ(MessageOf([&] { numbers.SetElement(7, TVariant("x")); }),
            "Could not convert variant of type (String) into type (Integer)");

  // 4 and 8 lie just outside the bounds 5 to 7. Reading and writing are both checked, and the
  // value written would convert, so only the index can fail.
  for (int32_t index : {4, 8, -1}) {
    EXPECT_EQ(MessageOf([&] { numbers.GetElement(index); }),
              "Variant or safe array index out of bounds");
    EXPECT_EQ(MessageOf([&] { numbers.SetElement(index, TVariant(int32_t{1})); }),
              "Variant or safe array index out of bounds");
  }
  EXPECT_EQ(MessageOf([] { VarArrayLowBound(TVariant(int32_t{1})); }), "Variant is not an array");
  EXPECT_EQ(MessageOf([] { TVariant().GetElement(0); }), "Variant is not an array");
  // A high bound of -5 under a low bound of 1 is refused, but one exactly one below the low bound
  // makes an empty array, as the last case shows.
  EXPECT_EQ(MessageOf([] { VarArrayCreate(1, -5, varVariant); }),
            "Error creating variant or safe array");
  EXPECT_EQ(MessageOf([] { VarArrayCreate(0, 1, varNull); }),
            "Error creating variant or safe array");
  const TVariant none = VarArrayCreate(0, -1, varVariant);
  EXPECT_EQ(VarArrayHighBound(none), -1);
}

// Checks the relation for mixed kinds, then that VarSameValue agrees with it.
TEST_F(VariantTest, Comparison) {
  using R = TVariantRelationship;
  const TDateTime day = EncodeDate(2024, 2, 29);
  TVariant pair = VarArrayCreate(0, 1, varVariant);
  pair.SetElement(0, TVariant(int32_t{1}));
  pair.SetElement(1, TVariant("x"));
  TVariant samePair = pair;
  // Copies are independent, so changing this one leaves pair and samePair equal.
  TVariant otherPair = pair;
  otherPair.SetElement(1, TVariant("y"));
  // Text against a number compares as numbers: "10" is greater than 9, though as text it would
  // sort first. Null and Empty equal only their own kind; against anything else here, the result
  // is vrNotEqual with no order. Arrays with a differing element also give vrNotEqual.
  const struct {
    TVariant left;
    TVariant right;
    R relation;
  } cases[] = {
      {TVariant(int32_t{1}), TVariant(1.0), R::vrEqual},
      {TVariant(int16_t{2}), TVariant(int64_t{3}), R::vrLessThan},
      {TVariant(int64_t{1} << 40), TVariant(int32_t{3}), R::vrGreaterThan},
      {TVariant("abc"), TVariant("abd"), R::vrLessThan},
      {TVariant("abc"), TVariant::FromOleStr("abc"), R::vrEqual},
      {TVariant("B"), TVariant("a"), R::vrLessThan},  // byte order
      {TVariant("10"), TVariant(int32_t{9}), R::vrGreaterThan},
      {TVariant::FromCurrency(15000), TVariant(1.5), R::vrEqual},
      {TVariant::FromCurrency(15000), TVariant::FromCurrency(15001), R::vrLessThan},
      {TVariant(true), TVariant(false), R::vrLessThan},  // True is -1
      {TVariant::FromDate(day), TVariant("2/29/2024"), R::vrEqual},
      {TVariant::FromDate(day), TVariant(45351.0), R::vrEqual},
      {TVariant::Null(), TVariant::Null(), R::vrEqual},
      {TVariant(), TVariant(), R::vrEqual},
      {TVariant::Null(), TVariant(int32_t{1}), R::vrNotEqual},
      {TVariant(), TVariant::Null(), R::vrNotEqual},
      {TVariant(""), TVariant(), R::vrNotEqual},
      {pair, samePair, R::vrEqual},
      {pair, otherPair, R::vrNotEqual},
      {pair, TVariant(int32_t{1}), R::vrNotEqual},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.left, c.right), c.relation)
        << VarToStr(c.left) << " vs " << VarToStr(c.right);
    // VarSameValue must be true for vrEqual alone; less, greater and not equal all count as
    // different.
    EXPECT_EQ(VarSameValue(c.left, c.right), c.relation == R::vrEqual);
  }
  // Text that is no number raises when compared with an Integer, and the message names Double, the
  // type both sides are compared in.
  EXPECT_EQ(MessageOf([] { VarCompareValue(TVariant("abc"), TVariant(int32_t{1})); }),
            "Could not convert variant of type (String) into type (Double)");
}

}  // namespace
}  // namespace ferrox
