// The header of a Paradox table file (".db") as the table's own bytes give it, read and
// checked by us before pxlib sees the file: pxlib trusts the counts and sizes it reads,
// so a damaged header would make it read out of bounds, allocate without limit or loop.
//
// Layout (little-endian), shared by the checker and the tests:
//   0x00 u16 record size     0x02 u16 header size     0x04 u8 file type (0 keyed, 2 not)
//   0x05 u8 block size in KiB                          0x06 u32 record count
//   0x0C u16 blocks in use   0x0E u16 first block      0x21 i16 field count
//   0x23 i16 key fields      0x25 u32 encryption 1     0x39 u8 file version id
//   version ids 5 to 12 (Paradox 4 and later) add a data header at 0x58:
//   0x5C u32 encryption 2    0x6A u16 DOS code page
//   then, from 0x58 (older) or 0x78: field count x (u8 type, u8 size), a u32 table name
//   pointer, field count x u32 name pointers, the table name (79 bytes, 261 for version
//   id 12), and the field names, each ending with a NUL.
// A data block (block size bytes, numbered from 1, block n at header size + (n-1) x block
// size) starts with u16 next block, u16 previous block, i16 (records - 1) x record size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferrox {

namespace paradox_layout {
constexpr int kRecordSize = 0x00;
constexpr int kHeaderSize = 0x02;
constexpr int kFileType = 0x04;
constexpr int kBlockSizeKiB = 0x05;
constexpr int kRecordCount = 0x06;
constexpr int kFileBlocks = 0x0C;
constexpr int kFirstBlock = 0x0E;
constexpr int kFieldCount = 0x21;
constexpr int kKeyFieldCount = 0x23;
constexpr int kEncryption1 = 0x25;
constexpr int kFileVersionId = 0x39;
constexpr int kCommonHeaderSize = 0x58;
constexpr int kEncryption2 = 0x5C;
constexpr int kDosCodePage = 0x6A;
constexpr int kDataHeaderEnd = 0x78;
constexpr int kBlockHeadSize = 6;
constexpr uint32_t kEncryptionMarker = 0xFF00FF00;  // "see encryption 2"

// Field types (the byte of the field information).
constexpr uint8_t kAlpha = 0x01, kDate = 0x02, kShort = 0x03, kLong = 0x04, kCurrency = 0x05,
                  kNumber = 0x06, kLogical = 0x09, kMemo = 0x0C, kBlob = 0x0D,
                  kFmtMemo = 0x0E, kOle = 0x0F, kGraphic = 0x10, kTime = 0x14,
                  kTimestamp = 0x15, kAutoInc = 0x16, kBcd = 0x17, kBytes = 0x18;
constexpr int kBcdBytes = 17;        // a BCD field's bytes; its size byte holds the decimals
constexpr int kBlobPointerBytes = 10;  // the end of a BLOB field: offset, length, modification
}  // namespace paradox_layout

struct TParadoxFieldInfo {
  uint8_t Type = 0;
  int Size = 0;        // the size byte (decimals for BCD)
  int Length = 0;      // bytes in the record
  std::string Name;    // in the table's code page
};

struct TParadoxHeader {
  int RecordSize = 0;
  int HeaderSize = 0;
  int FileType = 0;
  int BlockSize = 0;
  int64_t RecordCount = 0;
  int FileBlocks = 0;
  int FirstBlock = 0;
  int KeyFieldCount = 0;
  int FileVersionId = 0;
  int CodePage = 0;    // from the data header, 0 when the file has none
  std::vector<TParadoxFieldInfo> Fields;
};

// Reads and checks the header in bytes (the file's first bytes: at least its header, or
// the whole file when it is shorter) of a file of fileSize bytes. Raises Exception naming fileName when a count or size does not fit
// the file, the file is no data table, a field type is unknown or the table is encrypted.
TParadoxHeader ReadParadoxHeader(const std::string& bytes, int64_t fileSize,
                                 const std::string& fileName);

// Reads the kBlockHeadSize bytes at offset into head; false when it cannot.
using TParadoxBlockHeadReader = std::function<bool(int64_t offset, uint8_t* head)>;

// Checks the chain of data blocks: every block inside the file and named once, each
// holding no more records than fit, and the records adding up to the header's count.
// Raises Exception naming fileName otherwise.
void CheckParadoxBlocks(const TParadoxHeader& header, const TParadoxBlockHeadReader& readHead,
                        const std::string& fileName);

}  // namespace ferrox
