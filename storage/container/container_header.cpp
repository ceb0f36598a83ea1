// Encoding and decoding of the container header, field by field.
#include "storage/container/container_header.h"

#include <cstring>

#include "platform/system/little_endian.h"
#include "storage/crypto/checksum.h"

namespace ferrox {

uint32_t ContainerHeaderChecksum(const uint8_t* bytes) {
  return XOR32(bytes + kHeader::kChecksumStart, kHeader::kSize - kHeader::kChecksumStart);
}

void TContainerHeader::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kHeader::kSize);
  std::memcpy(bytes + kHeader::kSignature, kHeader::kSignatureText, kHeader::kSignatureSize);
  PutU32LE(bytes + kHeader::kVersion, VersionBits);
  PutI32LE(bytes + kHeader::kPageSize, PageSize);
  PutI32LE(bytes + kHeader::kExtentPages, ExtentPages);
  PutI32LE(bytes + kHeader::kFirstExtentPage, FirstExtentPage);
  PutI32LE(bytes + kHeader::kGAMPageCount, GAMPageCount);
  PutI32LE(bytes + kHeader::kPFSPageCount, PFSPageCount);
  PutI32LE(bytes + kHeader::kDirPageCount, DirPageCount);
  PutI32LE(bytes + kHeader::kFirstDirPage, FirstDirPage);
  PutI32LE(bytes + kHeader::kDirEntryCount, DirEntryCount);
  PutI32LE(bytes + kHeader::kPageCount, PageCount);
  std::memcpy(bytes + kHeader::kPasswordRecord, PasswordRecord.data(), PasswordRecord.size());
  PutU8(bytes + kHeader::kEncryptionType, EncryptionType);
  PutU8(bytes + kHeader::kReservedByte, ReservedByte);
  PutU32LE(bytes + kHeader::kChecksum, ContainerHeaderChecksum(bytes));
}

bool TContainerHeader::Decode(const uint8_t* bytes) {
  if (std::memcmp(bytes + kHeader::kSignature, kHeader::kSignatureText, kHeader::kSignatureSize) != 0)
    return false;
  if (GetU32LE(bytes + kHeader::kChecksum) != ContainerHeaderChecksum(bytes)) return false;
  DecodeFields(bytes);
  return true;
}

void TContainerHeader::DecodeFields(const uint8_t* bytes) {
  VersionBits = GetU32LE(bytes + kHeader::kVersion);
  PageSize = GetI32LE(bytes + kHeader::kPageSize);
  ExtentPages = GetI32LE(bytes + kHeader::kExtentPages);
  FirstExtentPage = GetI32LE(bytes + kHeader::kFirstExtentPage);
  GAMPageCount = GetI32LE(bytes + kHeader::kGAMPageCount);
  PFSPageCount = GetI32LE(bytes + kHeader::kPFSPageCount);
  DirPageCount = GetI32LE(bytes + kHeader::kDirPageCount);
  FirstDirPage = GetI32LE(bytes + kHeader::kFirstDirPage);
  DirEntryCount = GetI32LE(bytes + kHeader::kDirEntryCount);
  PageCount = GetI32LE(bytes + kHeader::kPageCount);
  std::memcpy(PasswordRecord.data(), bytes + kHeader::kPasswordRecord, PasswordRecord.size());
  EncryptionType = GetU8(bytes + kHeader::kEncryptionType);
  ReservedByte = GetU8(bytes + kHeader::kReservedByte);
}

}  // namespace ferrox
