// Tests of the table dataset's BLOB streams: values written through CreateBlobStream and
// committed by CloseBlob and Post, read back after a reopen in every compression mode,
// replaced and cleared by an edit, and dropped by a cancel.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = char(generator() & 0xFF);
  return bytes;
}

class KorvDatasetBlobTest : public ::testing::TestWithParam<TCompressionLevel> {
protected:
  std::unique_ptr<TKorvTable> Table() {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName("Blobs");
    return table;
  }

  // Writes bytes into field through a write stream, as a BLOB field's writers do.
  static void WriteStream(TKorvTable& table, TField& field, const std::string& bytes) {
    std::unique_ptr<TStream> stream = table.CreateBlobStream(&field, bmWrite);
    // Two writes, so that the stream's position moves on between them.
    const size_t half = bytes.size() / 2;
    stream->Write(bytes.data(), int64_t(half));
    stream->Write(bytes.data() + half, int64_t(bytes.size() - half));
    stream.reset();
    table.CloseBlob(&field);
  }

  static std::string ReadStream(TKorvTable& table, TField& field) {
    std::unique_ptr<TStream> stream = table.CreateBlobStream(&field, bmRead);
    std::string bytes(size_t(stream->Size()), '\0');
    EXPECT_EQ(stream->Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    return bytes;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

TEST_P(KorvDatasetBlobTest, StreamsWriteReadReplaceAndClearValues) {
  const std::string big = RandomBytes(1 << 20, 1);
  const std::string small = "short value";
  {
    auto table = Table();
    table->FieldDefs().Add("N", ftInteger);
    table->FieldDefs().Add("B", ftBlob);
    table->FieldDefs().Add("M", ftMemo);
    table->SetBLOBCompression(GetParam());
    table->CreateTable();
    table->Open();
    for (int n = 1; n <= 3; ++n) {
      table->Append();
      table->FieldByName("N").SetAsInteger(n);
      if (n != 2) WriteStream(*table, table->FieldByName("B"), n == 1 ? big : small);
      table->FieldByName("M").SetAsString("memo " + std::to_string(n));
      table->Post();
    }
    // A cancelled append leaves nothing behind.
    table->Append();
    WriteStream(*table, table->FieldByName("B"), small);
    table->Cancel();
    EXPECT_EQ(table->RecordCount(), 3);
  }
  auto table = Table();
  table->Open();
  TField& blob = table->FieldByName("B");
  table->First();
  EXPECT_EQ(ReadStream(*table, blob), big);
  EXPECT_EQ(blob.AsString(), big);
  table->Next();
  EXPECT_TRUE(blob.IsNull());
  EXPECT_EQ(ReadStream(*table, blob), "");
  table->Next();
  EXPECT_EQ(ReadStream(*table, blob), small);
  EXPECT_EQ(table->FieldByName("M").AsString(), "memo 3");

  // An edit replaces the first value, clears the third and keeps the memo beside it.
  table->First();
  table->Edit();
  WriteStream(*table, blob, small + small);
  table->Post();
  table->Last();
  table->Edit();
  WriteStream(*table, blob, "");
  table->Post();
  table->Close();
  table->Open();
  // Closing destroyed the fields: the reopened table has new ones.
  TField& reopened = table->FieldByName("B");
  table->First();
  EXPECT_EQ(reopened.AsString(), small + small);
  EXPECT_EQ(table->FieldByName("M").AsString(), "memo 1");
  table->Last();
  EXPECT_TRUE(reopened.IsNull());
  EXPECT_EQ(table->FieldByName("M").AsString(), "memo 3");
}

// The cache keeps an emptied stream for the next record's value: a value after a longer
// one, a record without a value, an empty write and a value too large to be kept must each
// come back exactly, written record after record and read back in both directions.
TEST_P(KorvDatasetBlobTest, EachRecordGetsExactlyItsOwnValueAfterOthers) {
  struct TValue {
    bool written;       // false: the record gets no value at all
    std::string bytes;  // written (empty: an empty write, stored as NULL)
  };
  const std::vector<TValue> values = {
      {true, "first, a value of some length"},
      {true, RandomBytes(1000, 2)},
      {true, "shorter"},
      {false, ""},
      {true, ""},
      {true, RandomBytes(100000, 3)},  // beyond the room a kept stream may have
      {true, "x"},
      {true, RandomBytes(513, 4)},
      {false, ""},
  };
  auto expectValues = [&](TKorvTable& table, const char* when) {
    TField& blob = table.FieldByName("B");
    table.First();
    for (size_t i = 0; i < values.size(); ++i, table.Next()) {
      ASSERT_FALSE(table.Eof()) << when;
      EXPECT_EQ(table.FieldByName("N").AsInteger(), int(i)) << when;
      EXPECT_EQ(blob.IsNull(), values[i].bytes.empty()) << when << ", record " << i;
      EXPECT_EQ(ReadStream(table, blob), values[i].bytes) << when << ", record " << i;
    }
    EXPECT_TRUE(table.Eof()) << when;
    table.Last();
    for (size_t i = values.size(); i-- > 0; table.Prior())
      EXPECT_EQ(ReadStream(table, blob), values[i].bytes) << when << ", backwards, record " << i;
  };
  auto table = Table();
  table->FieldDefs().Add("N", ftInteger);
  table->FieldDefs().Add("B", ftBlob);
  table->SetBLOBCompression(GetParam());
  table->CreateTable();
  table->Open();
  for (size_t i = 0; i < values.size(); ++i) {
    table->Append();
    table->FieldByName("N").SetAsInteger(int(i));
    TField& blob = table->FieldByName("B");
    EXPECT_EQ(ReadStream(*table, blob), "") << "record " << i << " before its value";
    if (values[i].written) {
      WriteStream(*table, blob, values[i].bytes);
      EXPECT_EQ(ReadStream(*table, blob), values[i].bytes) << "record " << i << " being added";
    }
    table->Post();
  }
  expectValues(*table, "before the reopen");
  table->Close();
  table->Open();
  expectValues(*table, "after the reopen");
}

INSTANTIATE_TEST_SUITE_P(CompressionModes, KorvDatasetBlobTest,
                         ::testing::Values(clNone, clFastest, clDefault, clMax));

}  // namespace
}  // namespace ferrox
