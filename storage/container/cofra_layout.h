// The on-disk layout of a container: the header of page 0, the password record, the page
// header of every other page, the directory entry and the map page. Readers and writers
// of each structure take its offsets and sizes from here.
#pragma once

#include <cstdint>

namespace ferrox {

// Container header, the first 256 bytes of page 0 (bytes 256 to P - 1 carry nothing):
//
//   0 signature "CFRSTORE"   8 checksum (XOR32 of the 61 words at 12..255)
//  12 version (float 2.11)  16 page size P        20 pages per extent E
//  24 first extent page     28 GAM page count     32 PFS page count
//  36 directory pages       40 first directory page  44 directory entries
//  48 page count            52 password record (172 bytes)
// 224 encryption type       225 reserved byte      226..255 reserved, zero
namespace kHeader {
constexpr int32_t kSize = 256;
constexpr int32_t kSignature = 0;
constexpr int32_t kSignatureSize = 8;
constexpr int32_t kChecksum = 8;
constexpr int32_t kChecksumStart = 12;  // the checksum covers bytes 12..255
constexpr int32_t kVersion = 12;
constexpr int32_t kPageSize = 16;
constexpr int32_t kExtentPages = 20;
constexpr int32_t kFirstExtentPage = 24;
constexpr int32_t kGAMPageCount = 28;
constexpr int32_t kPFSPageCount = 32;
constexpr int32_t kDirPageCount = 36;
constexpr int32_t kFirstDirPage = 40;
constexpr int32_t kDirEntryCount = 44;
constexpr int32_t kPageCount = 48;
constexpr int32_t kPasswordRecord = 52;
constexpr int32_t kEncryptionType = 224;
constexpr int32_t kReservedByte = 225;
constexpr char kSignatureText[] = "CFRSTORE";
constexpr uint32_t kVersionBits = 0x40070A3D;  // 2.11 as a 32-bit float: 3D 0A 07 40
}  // namespace kHeader

// Password record (172 bytes), in the container header and in every directory entry:
//
//   0 master key enciphered under the password (32)
//  32 padded password enciphered under the hint answer (32)
//  64 CRC-16 of the plain master key (uint32)   68 CRC-16 of the plain padded password
//  72 hint question, padded to 100 bytes, enciphered under the hint key
namespace kPasswordRecord {
constexpr int32_t kSize = 172;
constexpr int32_t kMasterKey = 0;
constexpr int32_t kMasterKeySize = 32;
constexpr int32_t kPassword = 32;
constexpr int32_t kPasswordSize = 32;
constexpr int32_t kMasterKeyCRC = 64;
constexpr int32_t kPasswordCRC = 68;
constexpr int32_t kQuestion = 72;
constexpr int32_t kQuestionSize = 100;
}  // namespace kPasswordRecord

// Page header, the first 32 bytes of every page but page 0:
//
//   0 next page (int32, -1 none)   4 checksum of the stored data (uint32)
//   8 page type   9 encryption type   10 checksum type   11..31 reserved, zero
namespace kPageHeader {
constexpr int32_t kSize = 32;
constexpr int32_t kNextPage = 0;
constexpr int32_t kChecksum = 4;
constexpr int32_t kPageType = 8;
constexpr int32_t kEncryptionType = 9;
constexpr int32_t kChecksumType = 10;
}  // namespace kPageHeader

// Page types.
constexpr uint8_t kPageTypeDirectory = 1;
constexpr uint8_t kPageTypeGAM = 2;
constexpr uint8_t kPageTypeSGAM = 3;
constexpr uint8_t kPageTypePFS = 4;
constexpr uint8_t kPageTypeFileMap = 5;
constexpr uint8_t kPageTypeFileData = 6;

// Encryption and checksum types of a page.
constexpr uint8_t kEncryptionNone = 0;
constexpr uint8_t kEncryptionRijndael = 1;
constexpr uint8_t kChecksumXOR32 = 0;
constexpr uint8_t kChecksumCRC16 = 1;

// Directory entry (512 bytes), at data offset (e mod N) * 512 of its directory page:
//
//   0 first map page (int32)   4 size (int64)   12 creation   20 last write
//  28 last access (FILETIME each)   36 attributes   40 parent entry (-1 root)
//  44 reserved   48 password record (172)   220 folder flag   221 deleted flag
// 222 has-password flag   223 reserved   224 name, zero-ended (260)   484..511 reserved
namespace kDirEntry {
constexpr int32_t kSize = 512;
constexpr int32_t kFirstMapPage = 0;
constexpr int32_t kFileSize = 4;
constexpr int32_t kCreationTime = 12;
constexpr int32_t kLastWriteTime = 20;
constexpr int32_t kLastAccessTime = 28;
constexpr int32_t kAttributes = 36;
constexpr int32_t kParent = 40;
constexpr int32_t kPasswordRecord = 48;
constexpr int32_t kIsFolder = 220;
constexpr int32_t kDeleted = 221;
constexpr int32_t kHasPassword = 222;
constexpr int32_t kName = 224;
constexpr int32_t kNameSize = 260;
constexpr int32_t kMaxNameLength = 259;
}  // namespace kDirEntry

// Map page data area: little-endian int32 page numbers, D div 4 of them.
constexpr int32_t kMapPageEntrySize = 4;

// Attribute bits of directory entries and file searches.
constexpr int32_t kAttrDirectory = 0x10;

}  // namespace ferrox
