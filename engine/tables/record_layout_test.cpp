// Tests of the record layout: bitmap and trailer sizes at the column counts that change
// them, BLOB-only tables, the old fixed bitmap, and the bytes of a new record.

#include "engine/tables/record_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace ferrox {
namespace {

// Checks the layout arithmetic against sizes worked out by hand, and the new-record bytes against
// a buffer built byte by byte. Columns makes the uniform headers that most tests feed to Compute;
// names repeat after 26 columns, which does no harm because Compute reads only size and type. The
// last test leaves layouts aside and checks the field type predicates over the whole range of type
// numbers.
TFieldHeaderList Columns(int count, TFieldType type, int32_t size) {
  TFieldHeaderList headers;
  for (int i = 0; i < count; ++i) headers.push_back({std::string(1, char('a' + i % 26)), type, size, false});
  return headers;
}

TEST(RecordLayout, BitmapAndTrailerByColumnCount) {
  struct TCase {
    int Columns;
    double Version;
    int32_t Bitmap, Record;
  };
  // The 120 and 121 column rows sit on either side of the 32-byte minimum; the last row repeats
  // 200 columns so that only the version differs.
  const TCase cases[] = {
      {9, 4.5, 2, 9 * 4 + 32},       // 2 + 17 below 32: trailer 32
      {200, 4.5, 25, 200 * 4 + 42},  // 25 + 17 = 42
      {120, 4.5, 15, 120 * 4 + 32},  // 15 + 17 = 32 exactly
      {121, 4.5, 16, 121 * 4 + 33},
      {200, 1.2, 8, 200 * 4 + 32},   // versions below 1.24 keep 8 bytes
  };
  for (const TCase& c : cases) {
    const TRecordLayout layout = TRecordLayout::Compute(Columns(c.Columns, ftInteger, 4), c.Version);
    EXPECT_EQ(layout.NullBitmapSize, c.Bitmap) << c.Columns;
    EXPECT_EQ(layout.RecordSize, c.Record) << c.Columns;
    // The values take 4 bytes a column and the id 4 more: 200 columns put the bitmap at 804 and,
    // with 25 bytes of bitmap, the checksum at 829.
    EXPECT_EQ(layout.NullBitmapOffset, c.Columns * 4 + 4);
    EXPECT_EQ(layout.ChecksumOffset, c.Columns * 4 + 4 + c.Bitmap);
  }
}

TEST(RecordLayout, OffsetsFollowStorageSizesAndBlobsTakeNoBytes) {
  const TFieldHeaderList headers = {{"Name", ftString, 21, false},
                                    {"Photo", ftBlob, 0, false},
                                    {"Age", ftInteger, 4, false},
                                    {"Note", ftMemo, 0, false}};
  const TRecordLayout layout = TRecordLayout::Compute(headers, 4.5);
  // Photo has no bytes, so it shares offset 21 with Age; Note likewise starts at 25, where the
  // data ends.
  EXPECT_EQ(layout.FieldOffsets, (std::vector<int32_t>{0, 21, 21, 25}));
  EXPECT_EQ(layout.DataSize, 25);
  EXPECT_TRUE(layout.HasBlobs);
  EXPECT_EQ(layout.BlobFieldCount, 2);

  const TRecordLayout blobOnly = TRecordLayout::Compute(Columns(3, ftGraphic, 0), 4.5);
  EXPECT_EQ(blobOnly.DataSize, 0);
  EXPECT_EQ(blobOnly.RecordSize, 32);
  EXPECT_EQ(blobOnly.RecordIdOffset, 0);
}

TEST(RecordLayout, NewRecordIsZeroWithBitmapSetAndId) {
  const TRecordLayout layout = TRecordLayout::Compute(Columns(9, ftSmallint, 2), 4.5);
  // The nonzero fill exposes any byte that InitRecord fails to write.
  std::vector<uint8_t> record(size_t(layout.RecordSize), 0x55);
  layout.InitRecord(record.data(), 0x01020304);
  std::vector<uint8_t> expected(size_t(layout.RecordSize), 0);
  // Nine 2-byte columns end at 18, where the id starts, lowest byte first.
  expected[18] = 0x04, expected[19] = 0x03, expected[20] = 0x02, expected[21] = 0x01;
  // Two bitmap bytes hold 16 bits, so seven bits without a column are set as well.
  expected[22] = 0xFF, expected[23] = 0xFF;
  EXPECT_EQ(record, expected);
  for (int field = 0; field < 9; ++field) EXPECT_TRUE(layout.IsNull(record.data(), field));
  layout.SetNull(record.data(), 8, false);
  EXPECT_EQ(record[23], 0xFE);  // column 8 is bit 0 of the second byte
  EXPECT_EQ(layout.RecordId(record.data()), 0x01020304);
}

TEST(RecordLayout, RecordLimitCountsTheDatasetsEightBytes) {
  // R + 8 must stay below 65536: D = 65495 gives R = 65527, + 8 = 65535.
  EXPECT_TRUE(TRecordLayout::Compute({{"a", ftBytes, 65495, false}}, 4.5).FitsRecordLimit());
  // One byte more gives R = 65528, and 65528 + 8 = 65536 is no longer below the limit.
  EXPECT_FALSE(TRecordLayout::Compute({{"a", ftBytes, 65496, false}}, 4.5).FitsRecordLimit());
  // Sizes from a damaged file that overflow 32 bits are refused, not wrapped.
  EXPECT_FALSE(TRecordLayout::Compute(Columns(3, ftBytes, INT32_MAX), 4.5).FitsRecordLimit());
}

TEST(FieldHeader, IndexableAndStorableTypes) {
  for (int type = 0; type <= kLastFieldType; ++type) {
    const auto t = TFieldType(type);
    // Every type number is compared, so a type wrongly accepted fails just as one wrongly refused
    // does.
    const bool indexable = (type >= 1 && type <= 11) || type == 24 || type == 25;
    EXPECT_EQ(IsIndexableFieldType(t), indexable) << type;
    EXPECT_EQ(IsStorableFieldType(t), indexable || type == 12 || (type >= 15 && type <= 18))
        << type;
  }
}

}  // namespace
}  // namespace ferrox
