// The layout of a production ".mdx" (dBASE IV and later multiple index file), shared by
// its reader and its writer. Blocks are 512 bytes; a page is two blocks (1024 bytes) and
// is named by the number of its first block.
#pragma once

#include <cstdint>

namespace ferrox::dbase::mdx {

constexpr int kBlockSize = 512;
constexpr int kPageSize = 1024;
constexpr int kBlocksPerPage = 2;

// File header, block 0:
//   0 version (2) | 1..3 created YY MM DD | 4..19 table name | 20 blocks per page (2)
//   22 page size (2) | 24 production flag | 25 tag slots | 26 tag entry length
//   28 tags in use (2) | 32 blocks in the file (4) | 36 first free block (4)
//   40 free blocks (4) | 44..46 updated YY MM DD
constexpr uint8_t kVersion = 2;
constexpr int kTableNameOffset = 4;
constexpr int kTableNameSize = 16;
constexpr int kBlocksPerPageOffset = 20;
constexpr int kPageSizeOffset = 22;
constexpr int kProductionOffset = 24;
constexpr int kTagSlotsOffset = 25;
constexpr int kTagEntryLengthOffset = 26;
constexpr int kTagsInUseOffset = 28;
constexpr int kBlockCountOffset = 32;
constexpr int kUpdatedOffset = 44;
constexpr int kTagSlots = 48;

// Tag entries, 32 bytes each from offset 544 (the slot at 512 is left empty):
//   0 header block (4) | 4..14 tag name | 15 key format | 16 lower tag | 17 higher tag
//   18 parent tag (the three form a binary tree of the names) | 19 always 2 | 20 key type
constexpr int kTagTableOffset = 544;
constexpr int kTagEntryLength = 32;
constexpr int kMaxTags = (4 * kBlockSize - kTagTableOffset) / kTagEntryLength;  // 47
constexpr int kFirstFreeBlock = 4;
constexpr int kTagNameSize = 11;
constexpr int kTagFormatOffset = 15;
constexpr int kTagLowerOffset = 16;
constexpr int kTagHigherOffset = 17;
constexpr int kTagParentOffset = 18;
constexpr int kTagKeyTypeOffset = 20;

// Tag header, one page:
//   0 root page (4) | 4 blocks of the tag (4) | 8 key format | 9 key type
//   12 key length (2) | 14 keys per page (2) | 16 secondary key type (2)
//   18 key item length (2) | 23 unique flag | 24..123 key expression, zero-ended
constexpr int kRootOffset = 0;
constexpr int kTagBlocksOffset = 4;
constexpr int kKeyFormatOffset = 8;
constexpr int kKeyTypeOffset = 9;
constexpr int kKeyLengthOffset = 12;
constexpr int kKeysPerPageOffset = 14;
constexpr int kKeyItemLengthOffset = 18;
constexpr int kUniqueOffset = 23;
constexpr int kExpressionOffset = 24;
constexpr int kExpressionSize = 100;
constexpr uint8_t kFormatDescending = 0x08;
constexpr uint8_t kFormatField = 0x10;
constexpr uint8_t kFormatUnique = 0x40;

// Tree page: 0 key count (4) | 4 reserved (4) | 8.. items of key item length: a pointer
// (4: a record number counted from 1 in a leaf, a page in a branch) and the key. After
// the last item, a branch has the page of the keys above its last key; a leaf has 0.
constexpr int kPageKeyCountOffset = 0;
constexpr int kPageItemsOffset = 8;

// Key forms: 'C' the characters; 'D' the Julian day as a double; 'N' dBASE's 12-byte
// decimal: exponent (0x34 + digits before the point), (digit count << 2) | 1 with 0x80
// for negative numbers, then ten bytes of digits, two a byte, high nibble first.
constexpr int kNumericKeyLength = 12;
constexpr int kDateKeyLength = 8;
constexpr int kMaxCharKeyLength = 100;

}  // namespace ferrox::dbase::mdx
