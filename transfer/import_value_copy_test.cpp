// Tests of how the import copies values: a foreign table of every type pair that the copy
// of native bytes takes (and BCD, which it leaves to the accessors), with extremes, NULLs
// and text of another code page, imported by ImportTable and compared record by record,
// byte for byte, with the same records copied through the fields' accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/field_value_copy.h"
#include "platform/data/data_source.h"
#include "platform/system/date_time.h"
#include "platform/system/text_encoding.h"
#include "transfer/testing/transfer_fixture.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;

// A record of the test table: fills the row's columns it does not leave NULL.
using TRowFill = std::function<void(TForeignRow&)>;

// One table of rows, in a code page of the test's choice.
class TRowsCursor : public TForeignCursor {
public:
  TRowsCursor(const TFieldDefs& defs, int codePage, const std::vector<TRowFill>& rows)
      : FDefs(defs), FCodePage(codePage), FRows(rows) {}
  void GetFieldDefs(TFieldDefs& defs) override { defs = FDefs; }
  void GetIndexDefs(TIndexDefs&) override {}
  int CodePage() override { return FCodePage; }
  int RecordCount() override { return int(FRows.size()); }
  int64_t NextRecord(int64_t position) override {
    return position + 1 < int64_t(FRows.size()) ? position + 1 : -1;
  }
  int64_t PriorRecord(int64_t position) override {
    if (position < 0) position = int64_t(FRows.size());
    return position - 1;
  }
  void ReadRecord(int64_t position, TForeignRow& row) override { FRows[size_t(position)](row); }
  std::string ReadBlob(int, int64_t) override { return ""; }
  int64_t AppendRecord(const TForeignRow&, const std::vector<std::string>&) override {
    throw Exception("read only");
  }

private:
  const TFieldDefs& FDefs;
  int FCodePage;
  const std::vector<TRowFill>& FRows;
};

// Serves the one table "rows.db" of the folder "/rows".
class TRowsDriver : public TForeignDriver {
public:
  TRowsDriver(const TFieldDefs& defs, int codePage, const std::vector<TRowFill>& rows)
      : FDefs(defs), FCodePage(codePage), FRows(rows) {}
  std::string Name() const override { return "rows"; }
  TTableType TableType() const override { return ttParadox; }
  std::vector<std::string> Extensions() const override { return {".db"}; }
  bool TableExists(const TForeignTableName&) override { return true; }
  void DeleteTable(const TForeignTableName&) override {}
  void CreateTable(const TForeignTableName&, const TFieldDefs&, const TIndexDefs&,
                   const TForeignTableOptions&, std::vector<std::string>&) override {}
  std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName&,
                                            const TForeignTableOptions&) override {
    return std::make_unique<TRowsCursor>(FDefs, FCodePage, FRows);
  }

private:
  const TFieldDefs& FDefs;
  int FCodePage;
  const std::vector<TRowFill>& FRows;
};

// Sets the engine's code page for one test and puts the previous one back.
class TEngineCodePage {
public:
  explicit TEngineCodePage(int codePage) : FPrevious(EngineCodePage()) {
    SetEngineCodePage(codePage);
  }
  ~TEngineCodePage() { SetEngineCodePage(FPrevious); }

private:
  int FPrevious;
};

// The columns, one per type pair: the engine type is the foreign one except FX (fixed
// text, stored as text) and AMOUNT (BCD, stored as a float).
enum : int { kS, kFx, kSi, kI, kW, kL, kB, kF, kC, kD, kT, kDt, kAmount };

TFieldDefs AllTypes() {
  TFieldDefs defs;
  defs.Add("S", ftString, 12);
  defs.Add("FX", ftFixedChar, 4);
  defs.Add("SI", ftSmallint);
  defs.Add("I", ftInteger);
  defs.Add("W", ftWord);
  defs.Add("L", ftLargeint);
  defs.Add("B", ftBoolean);
  defs.Add("F", ftFloat);
  defs.Add("C", ftCurrency);
  defs.Add("D", ftDate);
  defs.Add("T", ftTime);
  defs.Add("DT", ftDateTime);
  defs.Add("AMOUNT", ftBCD, 2);
  return defs;
}

struct CopyCase {
  const char* name;
  int foreignCodePage;
  int engineCodePage;
  std::string text;           // the bytes of S in the foreign code page
  std::string textExpected;   // S read back from the engine, UTF-8
};

class ImportValueCopyTest : public TransferFixture,
                            public ::testing::WithParamInterface<CopyCase> {
protected:
  // Every native field value of the current record, with a mark for NULL.
  static std::vector<std::string> NativeValues(TDataSet& table) {
    std::vector<std::string> values;
    for (int i = 0; i < table.FieldCount(); ++i) {
      TField* field = table.Fields()[i];
      if (field->IsBlob() || field->DataType() == ftAutoInc) continue;
      std::string bytes(size_t(field->DataSize()), '\0');
      values.push_back(field->GetData(bytes.data()) ? field->FieldName() + "=" + bytes
                                                    : field->FieldName() + " NULL");
    }
    return values;
  }
};

TEST_P(ImportValueCopyTest, NativeCopyStoresWhatTheAccessorsStore) {
  const CopyCase& c = GetParam();
  TEngineCodePage codePage(c.engineCodePage);
  const TFieldDefs defs = AllTypes();
  const std::vector<TRowFill> rows = {
      [&](TForeignRow& row) {
        row.SetText(kS, c.text);
        row.SetText(kFx, "ABCD");
        row.SetInteger(kSi, -32768);
        row.SetInteger(kI, std::numeric_limits<int32_t>::min());
        row.SetInteger(kW, 0);
        row.SetInteger(kL, 3000000000LL);
        row.SetBoolean(kB, true);
        row.SetFloat(kF, -0.0);
        row.SetFloat(kC, 922337203685477.5);
        row.SetDateTime(kD, EncodeDate(1850, 6, 15));
        row.SetDateTime(kT, EncodeTime(23, 59, 59, 999));
        row.SetDateTime(kDt, EncodeDateTime(1899, 12, 29, 12, 0, 0, 500));
        row.SetFloat(kAmount, 12.34);
      },
      [](TForeignRow&) {},  // every value NULL
      [](TForeignRow& row) {
        row.SetText(kS, "twelve chars");
        row.SetText(kFx, "z");
        row.SetInteger(kSi, 32767);
        row.SetInteger(kI, std::numeric_limits<int32_t>::max());
        row.SetInteger(kW, 65535);
        row.SetInteger(kL, std::numeric_limits<int64_t>::min());
        row.SetBoolean(kB, false);
        row.SetFloat(kF, 1.7976931348623157e308);
        row.SetFloat(kC, -0.01);
        row.SetDateTime(kD, EncodeDate(1, 1, 1));
        row.SetDateTime(kT, EncodeTime(0, 0, 0, 1));
        row.SetDateTime(kDt, EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
        row.SetFloat(kAmount, -0.5);
      },
      [](TForeignRow& row) {
        row.SetText(kS, "");  // empty text is stored as NULL
        row.SetInteger(kL, std::numeric_limits<int64_t>::max());
        row.SetFloat(kF, 5e-324);
        row.SetDateTime(kD, EncodeDate(9999, 12, 31));
        row.SetDateTime(kDt, EncodeDateTime(1, 1, 1, 0, 0, 0, 1));
        row.SetDateTime(kT, EncodeTime(12, 0, 0, 0));
      },
  };
  TForeignSession session;
  session.AddDriver(std::make_unique<TRowsDriver>(defs, c.foreignCodePage, rows));
  TForeignTable foreign(nullptr, &session);
  foreign.SetDatabaseName("/rows");
  foreign.SetTableName("rows.db");
  foreign.Open();
  TDataSource source(nullptr);
  source.SetDataSet(&foreign);

  auto imported = Engine("imported");
  std::string log;
  ASSERT_TRUE(imported->ImportTable(&source, nullptr, log)) << log;

  // The same records copied through the accessors into a table of the same fields.
  auto reference = Engine("reference");
  reference->FieldDefs() = imported->FieldDefs();
  reference->CreateTable();
  reference->Open();
  for (foreign.First(); !foreign.Eof(); foreign.Next()) {
    reference->Append();
    for (int i = 0; i < foreign.FieldCount(); ++i) {
      TField* from = foreign.Fields()[i];
      if (from->IsNull()) continue;
      ASSERT_TRUE(CopyScalarFieldValue(*from, reference->FieldByName(from->FieldName())));
    }
    reference->Post();
  }

  // Read back from the files, not from what the datasets still hold.
  imported->Close();
  reference->Close();
  imported->Open();
  reference->Open();
  ASSERT_EQ(imported->RecordCount(), int(rows.size()));
  ASSERT_EQ(reference->RecordCount(), int(rows.size()));
  reference->First();
  for (imported->First(); !imported->Eof(); imported->Next(), reference->Next())
    EXPECT_EQ(NativeValues(*imported), NativeValues(*reference)) << "record " << imported->RecNo();

  // And the values themselves, so that both paths cannot be wrong alike.
  imported->First();
  EXPECT_EQ(imported->FieldByName("S").AsString(), c.textExpected);
  EXPECT_EQ(imported->FieldByName("FX").AsString(), "ABCD");
  EXPECT_EQ(imported->FieldByName("SI").AsInteger(), -32768);
  EXPECT_EQ(imported->FieldByName("I").AsInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(imported->FieldByName("W").AsInteger(), 0);
  EXPECT_EQ(imported->FieldByName("L").AsLargeInt(), 3000000000LL);
  EXPECT_TRUE(imported->FieldByName("B").AsBoolean());
  EXPECT_TRUE(std::signbit(imported->FieldByName("F").AsFloat()));
  EXPECT_EQ(imported->FieldByName("C").AsFloat(), 922337203685477.5);
  EXPECT_EQ(imported->FieldByName("D").AsDateTime(), EncodeDate(1850, 6, 15));
  EXPECT_EQ(imported->FieldByName("T").AsDateTime(), EncodeTime(23, 59, 59, 999));
  EXPECT_EQ(imported->FieldByName("DT").AsDateTime(),
            EncodeDateTime(1899, 12, 29, 12, 0, 0, 500));
  EXPECT_EQ(imported->FieldByName("AMOUNT").AsFloat(), 12.34);
  imported->Next();
  for (int i = 0; i < imported->FieldCount(); ++i) {
    TField* field = imported->Fields()[i];
    if (field->DataType() == ftAutoInc) continue;
    EXPECT_TRUE(field->IsNull()) << field->FieldName();
  }
  imported->Next();
  EXPECT_EQ(imported->FieldByName("S").AsString(), "twelve chars");
  EXPECT_EQ(imported->FieldByName("W").AsInteger(), 65535);
  EXPECT_EQ(imported->FieldByName("L").AsLargeInt(), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(imported->FieldByName("B").IsNull());
  EXPECT_FALSE(imported->FieldByName("B").AsBoolean());
  EXPECT_EQ(imported->FieldByName("D").AsDateTime(), EncodeDate(1, 1, 1));
  EXPECT_EQ(imported->FieldByName("DT").AsDateTime(),
            EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
  imported->Next();
  EXPECT_TRUE(imported->FieldByName("S").IsNull());
  EXPECT_EQ(imported->FieldByName("L").AsLargeInt(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(imported->FieldByName("F").AsFloat(), 5e-324);
  EXPECT_EQ(imported->FieldByName("DT").AsDateTime(), EncodeDateTime(1, 1, 1, 0, 0, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, ImportValueCopyTest,
    ::testing::Values(
        // Cyrillic of code page 866 under an engine of 1251, and a box-drawing character
        // that 1251 lacks.
        CopyCase{"Dos866IntoWindows1251", 866, 1251,
                 "\x86\xF1\xAB\xE2\xEB\xA9 \xCE",
                 "\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9 ?"},
        // The engine's own code page: the foreign bytes come as they are.
        CopyCase{"Windows1252AsItIs", 1252, 1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ferrox
