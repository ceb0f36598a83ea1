// The container header of page 0 as the page file keeps it in memory, with its encoding
// into the 256 stored bytes and the checksum that guards them.
#pragma once

#include <cstdint>

#include "storage/container/cofra_password.h"

namespace ferrox {

struct TContainerHeader {
  int32_t PageSize = 0;           // P
  int32_t ExtentPages = 0;        // E
  int32_t FirstExtentPage = 1;    // always 1
  int32_t GAMPageCount = 0;       // GAM pages, each paired with an SGAM page
  int32_t PFSPageCount = 0;       // PFS pages
  int32_t DirPageCount = 0;       // directory pages
  int32_t FirstDirPage = 0;       // first directory page, 0 while there is none
  int32_t DirEntryCount = 0;      // directory entries
  int32_t PageCount = 1;          // pages in the container, page 0 included
  TPasswordRecordBytes PasswordRecord{};  // all zero when not encrypted
  uint8_t EncryptionType = 0;     // 0 none, 1 Rijndael
  uint8_t ReservedByte = 0;       // set by the store at creation
  uint32_t VersionBits = kHeader::kVersionBits;  // format version, kept as read

  // Writes kHeader::kSize bytes: signature, version, fields and checksum.
  void Encode(uint8_t* bytes) const;
  // Reads kHeader::kSize bytes; false when the signature or the checksum is wrong.
  bool Decode(const uint8_t* bytes);
  // Reads the fields whatever the signature and the checksum say (for salvaging).
  void DecodeFields(const uint8_t* bytes);
};

// XOR of the 61 little-endian words at offsets 12..255 of the header bytes.
uint32_t ContainerHeaderChecksum(const uint8_t* bytes);

}  // namespace ferrox
