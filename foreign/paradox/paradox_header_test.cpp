// The Paradox header checks against headers laid out byte by byte from the format, and
// a table laid out by hand read through the cursor, so that reading is checked against
// the format itself and not only against pxlib's writer.
#include "foreign/paradox/paradox_header.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foreign/paradox/paradox_cursor.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using namespace paradox_layout;

// A Paradox 7 table (version id 12, data header, 261-byte table name) with the fields
// "Name" A10 and "Count" I (long), one block of 1 KiB with the records given.
struct THandMadeTable {
  std::string Bytes;
  // The field names end at byte 408 (120 + 4 + 12 + 261 + 11); the rest of the 2048 bytes is zero
  // padding.
  int HeaderSize = 0x800;

  // Callers must keep names to 10 bytes and pass at most 72 records, as (1024 - 6) / 14 = 72.
  explicit THandMadeTable(const std::vector<std::pair<std::string, int32_t>>& records) {
    // The zero fill matters: it supplies encryption 2, the pointers, the block's next and previous
    // numbers, the NUL after the table name and the padding of short names.
    Bytes.assign(size_t(HeaderSize) + 1024, '\0');
    auto* p = reinterpret_cast<uint8_t*>(Bytes.data());
    // 10 bytes of alpha plus 4 of long; the reader refuses any other sum.
    PutU16LE(p + kRecordSize, 14);
    PutU16LE(p + kHeaderSize, uint16_t(HeaderSize));
    p[kFileType] = 2;
    p[kBlockSizeKiB] = 1;
    PutU32LE(p + kRecordCount, uint32_t(records.size()));
    PutU16LE(p + kFileBlocks, 1);
    PutU16LE(p + kFirstBlock, 1);
    PutU16LE(p + kFieldCount, 2);
    PutU16LE(p + kKeyFieldCount, 0);
    // The marker sends the reader on to encryption 2, which stays 0, so the table counts as not
    // encrypted.
    PutU32LE(p + kEncryption1, kEncryptionMarker);
    // Version 12 selects both the data header, so the fields start at 0x78, and the 261-byte table
    // name slot.
    p[kFileVersionId] = 12;
    PutU16LE(p + kDosCodePage, 1251);
    int at = kDataHeaderEnd;
    p[at++] = kAlpha;
    p[at++] = 10;
    p[at++] = kLong;
    p[at++] = 4;
    at += 4 + 2 * 4;                                   // table name and field name pointers
    std::memcpy(p + at, "HAND.DB", 7);
    at += 261;
    // The length is given because the text has a NUL inside; a string copy would stop after
    // "Name".
    std::memcpy(p + at, "Name\0Count\0", 11);
    // The block: no next, no previous, (records - 1) x 14; then the records.
    uint8_t* block = p + HeaderSize;
    // One record gives 0, three give 28, and none gives -14, the mark of an empty block.
    PutI16LE(block + 4, int16_t((int(records.size()) - 1) * 14));
    uint8_t* record = block + kBlockHeadSize;
    for (const auto& [name, count] : records) {
      std::memcpy(record, name.data(), name.size());
      // A long is big-endian with its sign bit flipped, so that 0 differs from NULL.
      uint32_t stored = uint32_t(count) ^ 0x80000000u;
      // High byte first: 7 is stored as 80 00 00 07 and -5 as 7F FF FF FB.
      for (int i = 0; i < 4; ++i) record[10 + i] = uint8_t(stored >> (24 - 8 * i));
      record += 14;
    }
  }
  // The offset counts from the start of the file. Take the pointer anew after resizing Bytes,
  // which may move them.
  uint8_t* At(int offset) { return reinterpret_cast<uint8_t*>(Bytes.data()) + offset; }
};

// The whole file serves as header bytes, so shortening the string shortens the file size the
// reader sees as well.
TParadoxHeader Read(const std::string& bytes) {
  return ReadParadoxHeader(bytes, int64_t(bytes.size()), "T.db");
}

// Also the baseline for the next test: the undamaged table passes every header check, so a refusal
// there comes from the damage.
TEST(ParadoxHeader, ReadsTheFieldsOfAHandMadeHeader) {
  THandMadeTable table({{"Anna", 7}});
  TParadoxHeader header = Read(table.Bytes);
  EXPECT_EQ(header.RecordSize, 14);
  EXPECT_EQ(header.HeaderSize, 0x800);
  EXPECT_EQ(header.BlockSize, 1024);
  EXPECT_EQ(header.RecordCount, 1);
  EXPECT_EQ(header.CodePage, 1251);
  ASSERT_EQ(header.Fields.size(), 2u);
  EXPECT_EQ(header.Fields[0].Name, "Name");
  EXPECT_EQ(header.Fields[0].Type, kAlpha);
  EXPECT_EQ(header.Fields[0].Length, 10);
  EXPECT_EQ(header.Fields[1].Name, "Count");
  EXPECT_EQ(header.Fields[1].Length, 4);
}

// Each case spoils one thing in a good table and expects the exact message, so the order of checks
// in ReadParadoxHeader counts: a damage must reach its own check before another one trips.
TEST(ParadoxHeader, CountsAndSizesTheFileCannotHoldAreRefused) {
  struct TCase {
    const char* What;
    std::function<void(THandMadeTable&)> Damage;
    const char* Message;
  };
  // The file has 3072 bytes. A header of 0xF000 is past that, and so are nine blocks: 2048 + 9 x
  // 1024 = 11264. Version 4 lies in the accepted range 3 to 15 but outside 5 to 12, so it has no
  // data header to hold encryption 2.
  const TCase cases[] = {
      {"short file", [](THandMadeTable& t) { t.Bytes.resize(0x40); },
       "the file is too short for a header"},
      {"index file", [](THandMadeTable& t) { *t.At(kFileType) = 1; },
       "the file is no data table (file type 1)"},
      {"no fields", [](THandMadeTable& t) { PutU16LE(t.At(kFieldCount), 0); },
       "the field count is invalid"},
      {"many fields", [](THandMadeTable& t) { PutU16LE(t.At(kFieldCount), 300); },
       "the field count is invalid"},
      {"key fields", [](THandMadeTable& t) { PutU16LE(t.At(kKeyFieldCount), 3); },
       "the key field count is invalid"},
      {"header past end", [](THandMadeTable& t) { PutU16LE(t.At(kHeaderSize), 0xF000); },
       "the header size does not fit the file"},
      {"unknown type", [](THandMadeTable& t) { *t.At(kDataHeaderEnd) = 0x42; },
       "field 1 has an unknown type or size"},
      {"long of 3 bytes", [](THandMadeTable& t) { *t.At(kDataHeaderEnd + 3) = 3; },
       "field 2 has an unknown type or size"},
      {"record size", [](THandMadeTable& t) { PutU16LE(t.At(kRecordSize), 15); },
       "the fields do not add up to the record size"},
      {"block size 0", [](THandMadeTable& t) { *t.At(kBlockSizeKiB) = 0; },
       "the block size is invalid"},
      {"block size 33", [](THandMadeTable& t) { *t.At(kBlockSizeKiB) = 33; },
       "the block size is invalid"},
      {"blocks past end", [](THandMadeTable& t) { PutU16LE(t.At(kFileBlocks), 9); },
       "the blocks do not fit the file"},
      {"field name runs on", [](THandMadeTable& t) {
         // Starts at the first field name, past the field information (4), the pointers (12) and
         // the table name (261), and runs to the header's end, so no NUL is left to stop the name.
         std::fill(t.Bytes.begin() + kDataHeaderEnd + 4 + 12 + 261, t.Bytes.begin() + 0x800, 'x');
       }, "a field name does not end inside the header"},
      {"table name runs on", [](THandMadeTable& t) {
         // Fills exactly the table name's slot. The NUL after "Name" still follows, but the reader
         // must not look for the end beyond the slot.
         std::fill(t.Bytes.begin() + kDataHeaderEnd + 4 + 12, t.Bytes.begin() + kDataHeaderEnd + 4 + 12 + 261, 'x');
       }, "the table name does not end inside its slot"},
      {"encrypted", [](THandMadeTable& t) { PutU32LE(t.At(kEncryption2), 0x1234); },
       "the table is encrypted, which is not supported"},
      {"version", [](THandMadeTable& t) { *t.At(kFileVersionId) = 2; }, "the file version is unknown"},
      {"marker without data header", [](THandMadeTable& t) { *t.At(kFileVersionId) = 4; },
       "the encryption marker needs a data header"},
  };
  for (const TCase& c : cases) {
    THandMadeTable table({{"Anna", 7}});
    c.Damage(table);
    EXPECT_EQ(MessageOf([&] { Read(table.Bytes); }),
              std::string("Paradox table \"T.db\": ") + c.Message)
        << c.What;
  }
}

TEST(ParadoxHeader, ABrokenBlockChainIsRefused) {
  // LastRecordOffset and Next go into block 1, Records and FileBlocks into the header, so that the
  // two can contradict each other.
  struct TCase {
    const char* What;
    int16_t LastRecordOffset;
    uint16_t Next;
    int Records;
    uint16_t FileBlocks;
    const char* Message;
  };
  // In the cycle, block 1 names itself and is met twice. Offset 14 x 80 means 81 records where 72
  // fit, 13 is no multiple of 14, and 14 means two records against the header's one.
  const TCase cases[] = {
      {"cycle", 0, 1, 1, 1, "the block chain is broken at block 1"},
      {"next out of range", 0, 5, 1, 1, "the block chain is broken at block 5"},
      {"too many records", 14 * 80, 0, 81, 1, "block 1 holds an impossible record count"},
      {"not a record multiple", 13, 0, 1, 1, "block 1 holds an impossible record count"},
      {"count differs", 14, 0, 1, 1, "the blocks hold 2 records, the header says 1"},
      // A first block while the header counts none: pxlib would still follow it.
      {"first block of none", 0, 0, 0, 0, "the block chain is broken at block 1"},
  };
  for (const TCase& c : cases) {
    THandMadeTable table({{"Anna", 7}});
    PutU16LE(table.At(kFileBlocks), c.FileBlocks);
    PutU32LE(table.At(kRecordCount), uint32_t(c.Records));
    // Block 1 starts right after the header at 0x800: its next block number comes first, its last
    // record offset 4 bytes in.
    PutU16LE(table.At(0x800), c.Next);
    PutI16LE(table.At(0x800 + 4), c.LastRecordOffset);
    // The header itself must still pass, so that the refusal comes from CheckParadoxBlocks.
    TParadoxHeader header = Read(table.Bytes);
    std::string bytes = table.Bytes;
    // Stands in for reading the file. The false branch is not reached in these cases, since a
    // block number above the file's count is refused before its head is read.
    auto reader = [&bytes](int64_t offset, uint8_t* head) {
      if (offset + kBlockHeadSize > int64_t(bytes.size())) return false;
      std::memcpy(head, bytes.data() + offset, kBlockHeadSize);
      return true;
    };
    EXPECT_EQ(MessageOf([&] { CheckParadoxBlocks(header, reader, "T.db"); }),
              std::string("Paradox table \"T.db\": ") + c.Message)
        << c.What;
  }
}

TEST(ParadoxHeader, AHandMadeTableIsReadThroughPxlibWithItsCodePage) {
  TTempFolder folder;
  // "Жанна" in Windows-1251.
  THandMadeTable table({{"\xC6\xE0\xED\xED\xE0", 0}, {"Bob", -5}, {"", 123456}});
  std::string path = folder.File("HAND.DB");
  // Binary mode is needed: the size byte 10 is a line feed, which text mode on Windows would
  // expand, shifting all that follows. The temporary stream closes at the end of the statement, so
  // the file is complete before the cursor opens it.
  std::ofstream(path, std::ios::binary) << table.Bytes;
  TParadoxCursor cursor(path, {});
  EXPECT_EQ(cursor.CodePage(), 1251);
  TFieldDefs defs;
  cursor.GetFieldDefs(defs);
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs[0].DataType, ftString);
  EXPECT_EQ(defs[0].Size, 10);
  EXPECT_EQ(defs[1].DataType, ftInteger);
  TForeignRowLayout layout(defs);
  std::vector<uint8_t> buffer(size_t(layout.RowSize()));
  // One row over one buffer serves all three records, so the checks on a record must come before
  // the next ReadRecord.
  TForeignRow row(layout, buffer.data());
  ASSERT_EQ(cursor.RecordCount(), 3);
  cursor.ReadRecord(0, row);
  // The text comes back as the table's own bytes, without the zero padding and not converted from
  // code page 1251.
  EXPECT_EQ(row.Text(0), "\xC6\xE0\xED\xED\xE0");
  EXPECT_FALSE(row.IsNull(1));  // 0 is a value, stored as 80 00 00 00
  EXPECT_EQ(row.Integer(1), 0);
  cursor.ReadRecord(1, row);
  // A negative value shows that the flipped sign bit is turned back.
  EXPECT_EQ(row.Integer(1), -5);
  cursor.ReadRecord(2, row);
  EXPECT_TRUE(row.IsNull(0));  // an empty alpha field is NULL in Paradox
  EXPECT_EQ(row.Integer(1), 123456);
  // Records count from 0, so 2 is the last of the three and -1 reports that none follows.
  EXPECT_EQ(cursor.NextRecord(2), -1);
}

}  // namespace
}  // namespace ferrox
