// The layouts of the dBASE files, shared by the readers and the writers: the table header
// and field descriptors of the ".dbf", the headers and blocks of the memo files ".dbt"
// (dBASE III and dBASE IV and later) and ".fpt" (FoxPro). All integers little-endian
// unless a layout says big-endian.
#pragma once

#include <cstdint>

namespace ferrox::dbase {

// .dbf table header, 32 bytes:
//   0 version | 1..3 last update YY MM DD | 4 record count (4) | 8 header size (2)
//   10 record size (2) | 12..27 reserved | 28 flags (bit 0: production .mdx)
//   29 language driver id | 30..31 reserved
// dBASE 7 follows with a 32-byte language driver name and 4 reserved bytes.
constexpr int kHeaderSize = 32;
constexpr int kVersionOffset = 0;
constexpr int kUpdateOffset = 1;
constexpr int kRecordCountOffset = 4;
constexpr int kHeaderLengthOffset = 8;
constexpr int kRecordLengthOffset = 10;
constexpr int kFlagsOffset = 28;
constexpr int kLanguageDriverOffset = 29;
constexpr uint8_t kFlagProductionMdx = 0x01;
constexpr int kLevel7DriverNameSize = 32;
constexpr int kLevel7HeaderSize = kHeaderSize + kLevel7DriverNameSize + 4;  // 68

// Field descriptor of levels III, IV, 5 and FoxPro, 32 bytes:
//   0..10 name (zero-padded) | 11 type | 12..15 FoxPro: offset in record
//   16 length | 17 decimals | 18 FoxPro flags | 19..22 FoxPro: next autoincrement
//   23 FoxPro: autoincrement step | 31 dBASE IV: tag in production .mdx
constexpr int kDescriptorSize = 32;
constexpr int kNameSize = 11;
constexpr int kTypeOffset = 11;
constexpr int kLengthOffset = 16;
constexpr int kDecimalsOffset = 17;
constexpr int kFoxFlagsOffset = 18;
constexpr int kMdxFieldFlagOffset = 31;
constexpr uint8_t kFoxFlagSystem = 0x01;    // hidden column (_NullFlags)
constexpr uint8_t kFoxFlagNullable = 0x02;
// Field descriptor of dBASE 7, 48 bytes:
//   0..31 name | 32 type | 33 length | 34 decimals | 35..36 reserved
//   37 tag in production .mdx | 38..39 reserved | 40..43 next autoincrement | 44..47 reserved
constexpr int kLevel7DescriptorSize = 48;
constexpr int kLevel7NameSize = 32;
constexpr int kLevel7TypeOffset = 32;
constexpr int kLevel7LengthOffset = 33;
constexpr int kLevel7DecimalsOffset = 34;
constexpr int kLevel7MdxFlagOffset = 37;
constexpr int kLevel7AutoIncOffset = 40;
constexpr uint8_t kDescriptorEnd = 0x0D;
// Visual FoxPro tables keep a 263-byte backlink (database container path) after the end byte.
constexpr int kFoxBacklinkSize = 263;

// Records: one flag byte (' ' kept, '*' deleted), then the fields in order. 0x1A ends the file.
constexpr uint8_t kRecordKept = ' ';
constexpr uint8_t kRecordDeleted = '*';
constexpr uint8_t kEndOfFile = 0x1A;

// Version bytes.
constexpr uint8_t kVersionFoxBase = 0x02;
constexpr uint8_t kVersionLevel3 = 0x03;        // dBASE III, IV, 5, FoxPro without memo
constexpr uint8_t kVersionLevel7 = 0x04;
constexpr uint8_t kVersionVisualFoxPro = 0x30;
constexpr uint8_t kVersionVisualFoxProAutoInc = 0x31;
constexpr uint8_t kVersionVisualFoxProVarchar = 0x32;
constexpr uint8_t kVersionLevel3Memo = 0x83;    // dBASE III+ with a .dbt
constexpr uint8_t kVersionLevel4Memo = 0x8B;    // dBASE IV and 5 with a .dbt
constexpr uint8_t kVersionLevel7Memo = 0x8C;
constexpr uint8_t kVersionFoxProMemo = 0xF5;    // FoxPro 2 with a .fpt
constexpr uint8_t kVersionFoxBaseMemo = 0xFB;

// Largest sizes the formats allow.
constexpr int kMaxFields = 255;       // 1024 in dBASE 7, whose descriptors are longer
constexpr int kMaxLevel7Fields = 1024;
constexpr int kMaxRecordSize = 65535;
constexpr int kMaxCharLength = 254;
constexpr int kMaxNameLength = 10;
constexpr int kMaxLevel7NameLength = 31;

// .dbt memo file, dBASE III: 512-byte blocks; block 0 holds the next free block (4) at
// offset 0. A memo is its text followed by 0x1A 0x1A, over as many blocks as it needs.
// .dbt, dBASE IV and later: block 0 holds the next free block (4) at 0, the table's
// name (8) at 8 and the block size (2) at 20; each memo starts with FF FF 08 00 and
// its length (4) counting these 8 bytes.
constexpr int kMemoBlockSize = 512;
constexpr int kMemoNextBlockOffset = 0;
constexpr int kMemoNameOffset = 8;
constexpr int kMemoBlockSizeOffset = 20;
constexpr uint8_t kMemoLevel4Signature[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr int kMemoLevel4BlockHeader = 8;
// .fpt (FoxPro): header: next free block (4, big-endian) at 0, block size (2,
// big-endian) at 6; each memo starts with its type (4, big-endian: 0 picture, 1 text)
// and its length (4, big-endian).
constexpr int kFptBlockSizeOffset = 6;
constexpr int kFptBlockHeader = 8;
constexpr int kFptHeaderSize = 512;

}  // namespace ferrox::dbase
