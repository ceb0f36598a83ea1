// Tests of the record bytes that field writes through the table dataset leave in the
// table: every storable type of the record itself laid out by hand from the record layout,
// the values that count as empty (stored as NULL with the value bytes left alone), and
// the boundary of the date-time's empty test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"

namespace ferrox {
namespace {

// Thirteen columns, their storage sizes and offsets as the record layout places them:
//   S string 10 (11 at 0), SI smallint (2 at 11), I integer (4 at 13), W word (2 at 17),
//   B boolean (2 at 19), F float (8 at 21), C currency (8 at 29), D date (8 at 37),
//   T time (8 at 45), DT date-time (8 at 53), BY bytes 4 (4 at 61), WS wide string 6
//   (8 at 65), L largeint (8 at 73); D = 81, the record id at 81, the null bitmap of
//   2 bytes at 85, the trailer max(2 + 17, 32) = 32, R = 113.
constexpr size_t kRecordSize = 113;
constexpr size_t kRecordIdAt = 81;
constexpr size_t kNullBitmapAt = 85;

class KorvDatasetStoredBytesTest : public ::testing::Test {
protected:
  std::unique_ptr<TKorvTable> CreateTypes() {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("bytes.kvd"));
    table->SetTableName("Types");
    TFieldDefs& fields = table->FieldDefs();
    fields.Add("S", ftString, 10);
    fields.Add("SI", ftSmallint);
    fields.Add("I", ftInteger);
    fields.Add("W", ftWord);
    fields.Add("B", ftBoolean);
    fields.Add("F", ftFloat);
    fields.Add("C", ftCurrency);
    fields.Add("D", ftDate);
    fields.Add("T", ftTime);
    fields.Add("DT", ftDateTime);
    fields.Add("BY", ftBytes, 4);
    fields.Add("WS", ftWideString, 6);
    fields.Add("L", ftLargeint);
    table->CreateTable();
    table->Open();
    return table;
  }

  // The stored record recNo after the table was closed and opened again.
  static std::vector<uint8_t> StoredRecord(TKorvTable& table, int32_t recNo) {
    table.Close();
    table.Open();
    const uint8_t* record = table.DataManager()->GetRecordPtr(recNo);
    return std::vector<uint8_t>(record, record + kRecordSize);
  }

  // Hexadecimal, 16 bytes a line, so that a failure shows where the bytes differ.
  static std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 15];
      text += (i % 16 == 15) ? '\n' : ' ';
    }
    return text;
  }

  static void Put(std::vector<uint8_t>& record, size_t at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), record.begin() + long(at));
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_F(KorvDatasetStoredBytesTest, EveryTypeIsStoredInItsEncoding) {
  auto table = CreateTypes();
  const TDateTime date = EncodeDate(2024, 2, 29);         // day 738945 of the time stamp
  const TDateTime time = EncodeTime(13, 45, 30, 250);     // 49,530,250 ms after midnight
  table->Append();
  table->FieldByName("S").SetAsString("Ab");
  table->FieldByName("SI").SetAsInteger(-1234);
  table->FieldByName("I").SetAsInteger(2000000000);
  table->FieldByName("W").SetAsInteger(65535);
  table->FieldByName("B").SetAsBoolean(true);
  table->FieldByName("F").SetAsFloat(3.25);
  table->FieldByName("C").SetAsCurrency(-12.5);
  table->FieldByName("D").SetAsDateTime(date);
  table->FieldByName("T").SetAsDateTime(time);
  table->FieldByName("DT").SetAsDateTime(date + time);
  table->FieldByName("BY").SetAsString(std::string("\x01\x00\xFF\x7F", 4));
  table->FieldByName("WS").SetAsString("\u0416\u4E2D\u00E9\u00E9");  // cut to 3 units
  table->FieldByName("L").SetAsLargeInt(int64_t(1) << 40);
  table->Post();

  std::vector<uint8_t> expected(kRecordSize, 0);
  Put(expected, 0, {'A', 'b', 0});
  Put(expected, 11, {0x2E, 0xFB});
  Put(expected, 13, {0x00, 0x94, 0x35, 0x77});
  Put(expected, 17, {0xFF, 0xFF});
  Put(expected, 19, {0x01, 0x00});
  Put(expected, 21, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x40});
  Put(expected, 29, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0xC0});
  Put(expected, 37, {0x81, 0x46, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00});
  Put(expected, 45, {0x8A, 0xC5, 0xF3, 0x02, 0x00, 0x00, 0x00, 0x00});
  // 738945 * 86,400,000 + 49,530,250 milliseconds as a double.
  Put(expected, 53, {0x00, 0xC5, 0x10, 0x38, 0x86, 0x08, 0xCD, 0x42});
  Put(expected, 61, {0x01, 0x00, 0xFF, 0x7F});
  Put(expected, 65, {0x16, 0x04, 0x2D, 0x4E, 0xE9, 0x00, 0x00, 0x00});
  Put(expected, 73, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
  Put(expected, kRecordIdAt, {0x01, 0x00, 0x00, 0x00});
  // Every column holds a value; the bits past the 13 columns stay set, as a new record has them.
  Put(expected, kNullBitmapAt, {0x00, 0xE0});
  EXPECT_EQ(Hex(StoredRecord(*table, 0)), Hex(expected));
}

// An empty text, a zero day and a date-time whose date part is 0 are stored as NULL; the
// write sets the null bit and leaves the bytes of the value written before it.
TEST_F(KorvDatasetStoredBytesTest, EmptyValuesSetTheNullBitAndLeaveTheBytes) {
  auto table = CreateTypes();
  table->Append();
  table->FieldByName("S").SetAsString("x");
  table->FieldByName("S").SetAsString("");
  table->FieldByName("WS").SetAsString("y");
  table->FieldByName("WS").SetAsString("");
  table->FieldByName("D").SetAsDateTime(EncodeDate(2000, 1, 1));
  table->FieldByName("D").SetAsDateTime(-693594.25);  // day 0 of the time stamp
  table->FieldByName("DT").SetAsDateTime(EncodeDate(2000, 1, 1));
  table->FieldByName("DT").SetAsDateTime(-693594.5);  // noon of day 0: 43,200,000 ms
  table->FieldByName("I").SetAsInteger(0);             // zero is a value
  table->Post();

  std::vector<uint8_t> expected(kRecordSize, 0);
  Put(expected, 0, {'x'});
  Put(expected, 37, {0x08, 0x24, 0x0B, 0x00});  // 2000-01-01 is day 730,120
  // 730,120 * 86,400,000 ms as a double.
  Put(expected, 53, {0x00, 0x00, 0x70, 0x11, 0xC1, 0xAF, 0xCC, 0x42});
  Put(expected, 65, {'y', 0x00});
  Put(expected, kRecordIdAt, {0x01, 0x00, 0x00, 0x00});
  // Only I (column 2) holds a value.
  Put(expected, kNullBitmapAt, {0xFB, 0xFF});
  EXPECT_EQ(Hex(StoredRecord(*table, 0)), Hex(expected));
}

// The date-time's empty test: the last millisecond of day 0 is empty, the first of day 1
// is a value, and so is a value far past any real calendar date.
TEST_F(KorvDatasetStoredBytesTest, DateTimeIsEmptyExactlyWhileItsDateIsZero) {
  auto table = CreateTypes();
  struct TCase {
    TDateTime Written;
    bool Null;
  };
  const TCase cases[] = {
      {-693594.0 - (86399999.0 / 86400000.0), true},  // 23:59:59.999 of day 0
      {-693593.0, false},                              // 00:00 of day 1 (0001-01-01)
      {EncodeDate(9999, 12, 31) + 0.5, false},
  };
  for (const TCase& c : cases) {
    table->Append();
    table->FieldByName("DT").SetAsDateTime(c.Written);
    table->FieldByName("I").SetAsInteger(1);
    table->Post();
  }
  table->Close();
  table->Open();
  table->First();
  for (const TCase& c : cases) {
    EXPECT_EQ(table->FieldByName("DT").IsNull(), c.Null) << c.Written;
    if (!c.Null) {
      EXPECT_NEAR(table->FieldByName("DT").AsDateTime(), c.Written, 1e-8);
    }
    table->Next();
  }
}

}  // namespace
}  // namespace ferrox
