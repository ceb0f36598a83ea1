// Tests of BCD values through the table dataset: the 8 stored bytes laid out by hand for
// each value, the decimals kept through a reopen, and an integer part too long for the
// stored digits refused with nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/data/bcd.h"
#include "platform/data/database_error.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

struct TBcdCase {
  double Written;
  double Read;
  std::vector<uint8_t> Stored;  // precision, sign and places, six bytes of digits
};

// Precision counts every digit kept, the one zero before the point of a value below 1
// included; the places byte carries the sign in its top bit.
const TBcdCase kBcdCases[] = {
    {3.25, 3.25, {0x03, 0x02, 0x32, 0x50, 0x00, 0x00, 0x00, 0x00}},
    {-0.01, -0.01, {0x03, 0x82, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}},
    {123456789012.0, 123456789012.0, {0x0C, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12}},
    {-9876543.21, -9876543.21, {0x09, 0x82, 0x98, 0x76, 0x54, 0x32, 0x10, 0x00}},
    // Twelve digits in all: the decimals past them are rounded away.
    {1234567.123456789, 1234567.12346, {0x0C, 0x05, 0x12, 0x34, 0x56, 0x71, 0x23, 0x46}},
    // The binary noise of 0.1 + 0.2 lies past the twelfth digit.
    {0.1 + 0.2, 0.3, {0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0.0, 0.0, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

class KorvDatasetBcdTest : public ::testing::Test {
protected:
  std::unique_ptr<TKorvTable> Table() {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("bcd.kvd"));
    table->SetTableName("Amounts");
    return table;
  }

  void CreateAmounts() {
    auto table = Table();
    table->FieldDefs().Add("Amount", ftBCD);
    table->FieldDefs().Add("Id", ftAutoInc);
    table->CreateTable();
  }

  // The first 8 bytes of the native value of the current record's field.
  static std::vector<uint8_t> StoredBytes(TKorvTable& table, TField& field) {
    uint8_t native[kBcdSize] = {};
    EXPECT_TRUE(table.GetFieldData(&field, native));
    return std::vector<uint8_t>(native, native + 8);
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(KorvDatasetBcdTest, ValuesKeepTheirDecimalsThroughAReopen) {
  CreateAmounts();
  auto table = Table();
  table->Open();
  for (const TBcdCase& bcd : kBcdCases) {
    table->Append();
    table->FieldByName("Amount").SetAsFloat(bcd.Written);
    table->Post();
  }
  table->Close();

  table->Open();
  ASSERT_EQ(table->RecordCount(), int(std::size(kBcdCases)));
  table->First();
  for (const TBcdCase& bcd : kBcdCases) {
    SCOPED_TRACE(bcd.Written);
    TField& amount = table->FieldByName("Amount");
    EXPECT_EQ(amount.AsFloat(), bcd.Read);
    EXPECT_EQ(StoredBytes(*table, amount), bcd.Stored);
    table->Next();
  }
}

TEST_F(KorvDatasetBcdTest, AnIntegerPartBeyondTwelveDigitsIsRefusedAndNothingIsWritten) {
  CreateAmounts();
  auto table = Table();
  table->Open();
  table->Append();
  TField& amount = table->FieldByName("Amount");
  amount.SetAsFloat(5);
  EXPECT_EQ(MessageOf([&] { amount.SetAsFloat(1e12); }),
            "1000000000000 is not a valid value for field 'Amount'. The allowed range is "
            "-999999999999 to 999999999999");
  EXPECT_THROW(amount.SetAsFloat(-999999999999.5), EDatabaseError);  // rounds to 13 digits
  EXPECT_THROW(amount.SetAsFloat(1e300), EDatabaseError);
  amount.SetAsFloat(-999999999999.4);
  EXPECT_EQ(amount.AsFloat(), -999999999999.0);
  amount.SetAsFloat(5);
  EXPECT_EQ(amount.AsFloat(), 5);
  table->Post();
  table->Close();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->FieldByName("Amount").AsFloat(), 5);
}

}  // namespace
}  // namespace ferrox
