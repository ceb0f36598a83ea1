// The page file: creating and opening the container, its header, page reads and writes
// with checksum and encryption, and growth by whole pages.
#include "storage/container/page_file_manager.h"

#include "storage/container/cofra_settings.h"
#include "storage/container/directory_page_check.h"
#include "storage/container/free_space_geometry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/os/file_system.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/system/little_endian.h"
#include "storage/crypto/checksum.h"
#include "storage/crypto/cipher_rijndael.h"

namespace ferrox {

namespace {

uint32_t DataChecksum(const uint8_t* data, int32_t length, uint8_t checksumType) {
  if (checksumType == kChecksumCRC16) return CRC16(0, data, size_t(length));
  return XOR32(data, size_t(length));
}

void EncodePageHeader(const TPageRecord& record, uint8_t* bytes) {
  std::memset(bytes, 0, kPageHeader::kSize);
  PutI32LE(bytes + kPageHeader::kNextPage, record.NextPage);
  PutU32LE(bytes + kPageHeader::kChecksum, record.Checksum);
  PutU8(bytes + kPageHeader::kPageType, record.PageType);
  PutU8(bytes + kPageHeader::kEncryptionType, record.EncryptionType);
  PutU8(bytes + kPageHeader::kChecksumType, record.ChecksumType);
}

// Every page this format writes has one of the six types; a zeroed page header has none,
// and its zeroed data would pass an XOR32 or CRC-16 of 0.
bool IsKnownPageType(uint8_t type) {
  return type >= kPageTypeDirectory && type <= kPageTypeFileData;
}

void DecodePageHeader(const uint8_t* bytes, TPageRecord& record) {
  record.NextPage = GetI32LE(bytes + kPageHeader::kNextPage);
  record.Checksum = GetU32LE(bytes + kPageHeader::kChecksum);
  record.PageType = GetU8(bytes + kPageHeader::kPageType);
  record.EncryptionType = GetU8(bytes + kPageHeader::kEncryptionType);
  record.ChecksumType = GetU8(bytes + kPageHeader::kChecksumType);
}

}  // namespace

TPageFileManager::TPageFileManager(const std::string& fileName, int64_t partSize,
                                   int32_t extentPages, int32_t pageSize, bool inMemory,
                                   const std::string& hintQuestion,
                                   const std::string& hintAnswer, std::string_view password,
                                   uint16_t openMode)
    : FFileName(fileName), FInMemory(inMemory) {
  CheckGeometry(extentPages, pageSize);
  SetFlags(openMode);
  if (openMode == kCofraCreateMode)
    CreateContainer(partSize, extentPages, pageSize, hintQuestion, hintAnswer, password);
  else
    OpenContainer(partSize);
  if (FHeader.EncryptionType != kEncryptionNone) ObtainPageKey(password);
}

TPageFileManager::~TPageFileManager() {
  try {
    CutStreamToPageCount();
  } catch (const std::exception&) {
    // A destructor cannot report it; the file is at worst longer than its pages.
  }
}

void TPageFileManager::CheckGeometry(int32_t extentPages, int32_t pageSize) {
  if (pageSize < kMinPageSize)
    throw Exception("TPageFileManager.Create - page size should be >= 544bytes .");
  if (pageSize > kMaxPageSize)
    throw Exception("TPageFileManager.Create - page size should be <= 1048576bytes .");
  if (extentPages < 1)
    throw Exception("TPageFileManager.Create - extent page count should be >= 1 Page.");
  // The free-space maps need at least one extent per PFS page.
  if (!TFreeSpaceGeometry::IsSound(pageSize, extentPages))
    throw Exception("TPageFileManager.Create - extent page count too large for the page size.");
}

void TPageFileManager::SetFlags(uint16_t openMode) {
  if (openMode == kCofraCreateMode) {
    FReadOnly = false;
    FExclusive = true;
    return;
  }
  FReadOnly = (openMode & 0x0003) == kCofraOpenRead;
  FExclusive = (openMode & 0x00F0) == kCofraShareExclusive;
}

void TPageFileManager::CreateContainer(int64_t partSize, int32_t extentPages, int32_t pageSize,
                                       const std::string& hintQuestion,
                                       const std::string& hintAnswer,
                                       std::string_view password) {
  FStream = std::make_unique<TCofraHugeFile>(FFileName, partSize, FInMemory, FExclusive, FReadOnly);
  if (!FStream->Open(true))
    throw Exception("Cannot create file " + AnsiQuotedStr(FFileName, '"'));
  FHeader = TContainerHeader();
  FHeader.PageSize = pageSize;
  FHeader.ExtentPages = extentPages;
  if (!password.empty()) {
    FHeader.PasswordRecord = BuildPasswordRecord(password, hintQuestion, hintAnswer);
    FHeader.EncryptionType = kEncryptionRijndael;
  }
  SaveHeader();
}

void TPageFileManager::OpenContainer(int64_t partSize) {
  OpenStream(partSize);
  if (!LoadHeader())
    throw Exception("TCofraStore.LoadHeader - Invalid Cofra file, header is corrupted.");
}

void TPageFileManager::OpenStream(int64_t partSize) {
  if (!FileExists(FFileName)) throw Exception("File '" + FFileName + "' not found");
  FStream = std::make_unique<TCofraHugeFile>(FFileName, partSize, FInMemory, FExclusive, FReadOnly);
  if (!FStream->Open(false, true)) {
    FStream.reset();
    throw Exception("File " + std::filesystem::path(FFileName).filename().string() +
                    " has corrupted header.");
  }
}

TPageFileManager::TPageFileManager(const std::string& fileName, std::string_view password,
                                   TSalvage)
    : FFileName(fileName), FInMemory(false) {
  SetFlags(kCofraOpenRead | kCofraShareDenyNone);
  OpenStream(TCofraHugeFile::kAutomaticPartSize);
  if (!LoadHeader() && !SalvageHeader())
    throw Exception("TCofraStore.LoadHeader - Invalid Cofra file, header is corrupted.");
  if (FHeader.EncryptionType != kEncryptionNone) ObtainPageKey(password);
}

// The header's fields as they read, mended where a damaged one can be told from the file.
bool TPageFileManager::SalvageHeader() {
  uint8_t bytes[kHeader::kSize];
  FStream->Seek(TOSSeekOrigin::Beginning, 0);
  if (!ReadExactly(bytes, kHeader::kSize)) return false;
  TContainerHeader h;
  h.DecodeFields(bytes);
  static const struct { int32_t PageSize, ExtentPages; } kModes[] = {{544, 2}, {4096, 8}, {8192, 16}};
  for (const auto& mode : kModes) {
    if (h.ExtentPages == mode.ExtentPages && !TFreeSpaceGeometry::IsSound(h.PageSize, h.ExtentPages))
      h.PageSize = mode.PageSize;
    if (h.PageSize == mode.PageSize && !TFreeSpaceGeometry::IsSound(h.PageSize, h.ExtentPages))
      h.ExtentPages = mode.ExtentPages;
  }
  if (h.PageSize < kMinPageSize || h.PageSize > kMaxPageSize ||
      !TFreeSpaceGeometry::IsSound(h.PageSize, h.ExtentPages))
    return false;
  h.FirstExtentPage = 1;
  const int64_t held = FStream->GetSize() / h.PageSize;
  if (h.PageCount < 1 || h.PageCount > held) h.PageCount = int32_t(std::min<int64_t>(held, INT32_MAX));
  if (h.FirstDirPage < 1 || h.FirstDirPage >= h.PageCount || h.DirPageCount < 0 ||
      h.DirPageCount > h.PageCount || h.DirEntryCount < 0) {
    h.FirstDirPage = 0;
    h.DirPageCount = 0;
    h.DirEntryCount = 0;
  }
  // A plain container's record is all zero; an enciphered master key is some 32 bytes of
  // noise, which one flipped byte cannot imitate.
  const auto noise = std::count_if(h.PasswordRecord.begin(), h.PasswordRecord.end(),
                                   [](uint8_t b) { return b != 0; });
  h.EncryptionType = noise > 8 ? kEncryptionRijndael : kEncryptionNone;
  FHeader = h;
  return true;
}

void TPageFileManager::ObtainPageKey(std::string_view password) {
  FPasswordAccepted =
      CheckPasswordRecord(FHeader.PasswordRecord, password, FPageKey) && KeyOpensDirectory();
}

// The CRC-16 of the password record lets one wrong password in 65,536 through; under such
// a key the first directory page deciphers to noise, and a later write would encipher a
// directory page under the wrong key. Its entries must therefore be well formed too. A
// page that cannot be read is damage, which loading the directory reports.
bool TPageFileManager::KeyOpensDirectory() {
  if (FHeader.DirPageCount < 1 || !PageInRange(FHeader.FirstDirPage)) return true;
  const int32_t perPage = PageDataSize() / kDirEntry::kSize;
  const int32_t length = perPage * kDirEntry::kSize;
  TPageRecord record;
  InitPageRecord(record);
  const bool readable = ReadPage(record, FHeader.FirstDirPage, true, nullptr, length);
  FLastError = 0;
  if (!readable) return true;
  // Directory pages are enciphered by the container's type, whatever the page says.
  return DecodeBuffer(record.Data.data(), length, FPageKey.View(), FHeader.EncryptionType) &&
         DirectoryPageIsWellFormed(record.Data.data(), perPage, 0, FHeader);
}

bool TPageFileManager::LoadHeader() {
  uint8_t bytes[kHeader::kSize];
  FStream->Seek(TOSSeekOrigin::Beginning, 0);
  if (!ReadExactly(bytes, kHeader::kSize)) return false;
  TContainerHeader header;
  if (!header.Decode(bytes)) return false;
  std::swap(FHeader, header);
  if (GeometryIsSound()) {
    FDiskHeader = FHeader;
    return true;
  }
  std::swap(FHeader, header);
  return false;
}

// A header whose sizes and counts cannot describe the stream is damaged: refusing it here
// keeps every later allocation within the size of the file.
bool TPageFileManager::GeometryIsSound() const {
  const TContainerHeader& h = FHeader;
  if (h.PageSize < kMinPageSize || h.PageSize > kMaxPageSize) return false;
  if (!TFreeSpaceGeometry::IsSound(h.PageSize, h.ExtentPages)) return false;
  if (h.FirstExtentPage != 1 || h.PageCount < 1) return false;
  if (h.GAMPageCount < 0 || h.PFSPageCount < 0 || h.DirPageCount < 0 || h.DirEntryCount < 0)
    return false;
  if (h.FirstDirPage < 0 || h.FirstDirPage >= h.PageCount) return false;
  return h.PageCount == 1 || int64_t(h.PageCount) * h.PageSize <= FStream->GetSize();
}

void TPageFileManager::SaveHeader() {
  if (FReadOnly) return;
  if (FHeldError != 0)
    throw Exception("TPageFileManager.SaveHeader - an earlier write failed, pageNo = " +
                    std::to_string(FHeldErrorPage));
  if (FDeferring) {
    FHeaderWaits = true;
    return;
  }
  WriteHeaderImage(FHeader);
}

void TPageFileManager::WriteHeaderImage(const TContainerHeader& header) {
  uint8_t bytes[kHeader::kSize];
  header.Encode(bytes);
  FStream->Seek(TOSSeekOrigin::Beginning, 0);
  FStream->WriteBuffer(bytes, kHeader::kSize);
  FDiskHeader = header;
}

void TPageFileManager::InitPageRecord(TPageRecord& record) const {
  record.NextPage = -1;
  record.Checksum = 0;
  record.PageType = 0;
  record.EncryptionType = kEncryptionNone;
  record.ChecksumType = kChecksumXOR32;
  record.Data.assign(size_t(PageDataSize()), 0);
}

void TPageFileManager::FreePageRecord(TPageRecord& record) const {
  record.Data.clear();
  record.Data.shrink_to_fit();
}

bool TPageFileManager::ReadPage(TPageRecord& record, int32_t pageNo, bool skipDecryption,
                                const TSecureString* key, int32_t length) {
  FLastError = 0;
  const std::string_view pageKey = key ? key->View() : FPageKey.View();
  if (length < 0) length = PageDataSize();
  if (length > 0 && (record.Data.empty() || record.Data.size() < size_t(length)))
    throw Exception("TPageFileManager.ReadPage - pData is nil.");
  if (!PageInRange(pageNo)) return Fail(kErrReadPageHeader, pageNo);
  if (HeldFailure() || !WriteHeldPages()) return false;
  // Header and data come in one read.
  FPageBuffer.resize(size_t(kPageHeader::kSize + length));
  FStream->Seek(TOSSeekOrigin::Beginning, PageOffset(pageNo));
  const int32_t got = ReadUpTo(FPageBuffer.data(), int32_t(FPageBuffer.size()));
  if (got < kPageHeader::kSize) return Fail(kErrReadPageHeader, pageNo);
  DecodePageHeader(FPageBuffer.data(), record);
  if (length == 0) return true;
  if (got < kPageHeader::kSize + length) return Fail(kErrReadPageData, pageNo);
  std::memcpy(record.Data.data(), FPageBuffer.data() + kPageHeader::kSize, size_t(length));
  // Only the two known checksum types are written: any other value is a damaged byte that
  // would switch the test off.
  if (record.ChecksumType > kChecksumCRC16 ||
      DataChecksum(record.Data.data(), length, record.ChecksumType) != record.Checksum)
    return Fail(kErrPageChecksum, pageNo);
  if (!IsKnownPageType(record.PageType)) return Fail(kErrPageType, pageNo);
  if (skipDecryption) return true;
  if (!EncryptionFits(record.PageType, record.EncryptionType, key != nullptr, record.Data.data(),
                      length))
    return Fail(kErrPageEncryption, pageNo);
  if (!DecodeBuffer(record.Data.data(), length, pageKey, record.EncryptionType))
    return Fail(kErrDecipherPage, pageNo);
  return true;
}

// A changed encryption byte would otherwise hand out cipher text as content (1 to 0) or
// make a sound page unreadable (any other value).
bool TPageFileManager::EncryptionFits(uint8_t pageType, uint8_t encryptionType, bool ownKey,
                                      const uint8_t* data, int32_t length) const {
  uint8_t demanded = kEncryptionNone;
  if (pageType == kPageTypeDirectory) demanded = FHeader.EncryptionType;
  if (pageType == kPageTypeFileData) demanded = ownKey ? kEncryptionRijndael : FHeader.EncryptionType;
  if (encryptionType == demanded) return true;
  return pageType == kPageTypeFileData && encryptionType == kEncryptionNone &&
         std::all_of(data, data + length, [](uint8_t b) { return b == 0; });
}

bool TPageFileManager::WritePage(TPageRecord& record, int32_t pageNo, const TSecureString* key,
                                 int32_t length) {
  FLastError = 0;
  if (HeldFailure()) return false;
  const std::string_view pageKey = key ? key->View() : FPageKey.View();
  if (length < 0) length = PageDataSize();
  const bool withData = !record.Data.empty() && length > 0;
  if (withData && record.Data.size() < size_t(length))
    throw Exception("TPageFileManager.WritePage - pData is too small.");
  if (withData) {
    if (!EncodeBuffer(record.Data.data(), length, pageKey, record.EncryptionType))
      return Fail(kErrEncipherPage, pageNo);
    if (record.ChecksumType > kChecksumCRC16) record.ChecksumType = kChecksumXOR32;
    record.Checksum = DataChecksum(record.Data.data(), length, record.ChecksumType);
  }
  if (!PageInRange(pageNo)) return Fail(kErrWritePageHeader, pageNo);
  // Header and data go out in one write.
  const int32_t dataLength = withData ? length : 0;
  FPageBuffer.resize(size_t(kPageHeader::kSize + dataLength));
  EncodePageHeader(record, FPageBuffer.data());
  if (withData)
    std::memcpy(FPageBuffer.data() + kPageHeader::kSize, record.Data.data(), size_t(dataLength));
  if (FDeferring && dataLength == PageDataSize()) {
    uint8_t* slot = HeldSlot(pageNo);
    if (!slot) return false;
    std::memcpy(slot, FPageBuffer.data(), FPageBuffer.size());
    return true;
  }
  // A part of a page goes over what the disk holds: anything held goes first.
  if (!WriteHeldPages()) return false;
  FStream->Seek(TOSSeekOrigin::Beginning, PageOffset(pageNo));
  const int32_t put = WriteUpTo(FPageBuffer.data(), int32_t(FPageBuffer.size()));
  if (put < kPageHeader::kSize) return Fail(kErrWritePageHeader, pageNo);
  if (put < kPageHeader::kSize + dataLength) return Fail(kErrWritePageData, pageNo);
  return true;
}

// The page is enciphered and checksummed over length bytes, as WritePage does, so that
// its stored bytes are those of a direct write.
bool TPageFileManager::HoldNewPage(TPageRecord& record, int32_t pageNo, const TSecureString* key,
                                   int32_t length) {
  FLastError = 0;
  if (!FDeferring || pageNo < FDiskHeader.PageCount || HeldFailure()) return false;
  const int32_t dataSize = PageDataSize();
  if (length < 0) length = dataSize;
  if (length > dataSize || record.Data.size() < size_t(length))
    throw Exception("TPageFileManager.WritePage - pData is too small.");
  if (!EncodeBuffer(record.Data.data(), length, key ? key->View() : FPageKey.View(),
                    record.EncryptionType))
    return Fail(kErrEncipherPage, pageNo);
  if (record.ChecksumType > kChecksumCRC16) record.ChecksumType = kChecksumXOR32;
  record.Checksum = DataChecksum(record.Data.data(), length, record.ChecksumType);
  uint8_t* slot = HeldSlot(pageNo);
  if (!slot) return false;
  EncodePageHeader(record, slot);
  std::memcpy(slot + kPageHeader::kSize, record.Data.data(), size_t(length));
  std::memset(slot + kPageHeader::kSize + length, 0, size_t(dataSize - length));
  return true;
}

bool TPageFileManager::EncodeBuffer(uint8_t* data, int32_t length, std::string_view key,
                                    uint8_t encryptionType) {
  if (encryptionType == kEncryptionNone) return true;
  if (encryptionType != kEncryptionRijndael)
    throw Exception("TPageFileManager.EncodeBuffer - Unknown encryption type");
  try {
    CipherFor(key).EncodeBuffer(data, data, size_t(length));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPageFileManager::DecodeBuffer(uint8_t* data, int32_t length, std::string_view key,
                                    uint8_t encryptionType) {
  if (encryptionType == kEncryptionNone) return true;
  if (encryptionType != kEncryptionRijndael) return false;
  try {
    CipherFor(key).DecodeBuffer(data, data, size_t(length));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Making a cipher costs a RIPEMD-256, a key setup and a block; the same key string gives
// the same cipher every time, so each is made once. The few keys of a store (the page key
// and the files' own keys) stay few; should a caller use very many, the list starts over.
TCipher_Rijndael& TPageFileManager::CipherFor(std::string_view key) {
  for (auto& [keyString, cipher] : FCiphers)
    if (keyString.View() == key) return *cipher;
  constexpr size_t kMaxCiphers = 64;
  if (FCiphers.size() >= kMaxCiphers) FCiphers.clear();
  auto cipher = std::make_unique<TCipher_Rijndael>(key);
  FCiphers.emplace_back(TSecureString(key), std::move(cipher));
  return *FCiphers.back().second;
}

int32_t TPageFileManager::MaxRunPages() const {
  return std::max<int32_t>(1, kMaxRunBytes / FHeader.PageSize);
}

void TPageFileManager::SetRunHeader(TPageRun& run, int32_t i, int32_t nextPage, uint8_t pageType,
                                    uint8_t encryptionType) {
  TPageRecord header;
  header.NextPage = nextPage;
  header.PageType = pageType;
  header.EncryptionType = encryptionType;
  header.ChecksumType = pageType == kPageTypeFileData ? CofraPageChecksumType() : kChecksumXOR32;
  EncodePageHeader(header, run.Page(i));
}

int32_t TPageFileManager::ReadPageRun(TPageRun& run, int32_t firstPage, int32_t count,
                                      bool skipDecryption, const TSecureString* key,
                                      int32_t length, uint8_t* const* destinations) {
  FLastError = 0;
  const std::string_view pageKey = key ? key->View() : FPageKey.View();
  if (length < 0) length = PageDataSize();
  if (HeldFailure() || !WriteHeldPages()) return 0;
  run.Reset(firstPage, count, FHeader.PageSize);
  const int32_t inRange = PagesInRange(firstPage, count);
  int64_t got = 0;
  if (inRange > 0) {
    FStream->Seek(TOSSeekOrigin::Beginning, PageOffset(firstPage));
    got = ReadUpTo(run.Bytes.data(), inRange * FHeader.PageSize);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int64_t start = int64_t(i) * FHeader.PageSize;
    if (i >= inRange || got < start + kPageHeader::kSize)
      return FailRun(kErrReadPageHeader, firstPage + i, i);
    if (got < start + kPageHeader::kSize + length) return FailRun(kErrReadPageData, firstPage + i, i);
    uint8_t* destination = destinations ? destinations[i] : nullptr;
    if (!CheckRunPage(run, i, destination, skipDecryption, key != nullptr, pageKey, length))
      return i;
  }
  return count;
}

// Tests the checksum of one page of a run and deciphers its data in place, by the rules of
// ReadPage.
bool TPageFileManager::CheckRunPage(TPageRun& run, int32_t i, uint8_t* destination,
                                    bool skipDecryption, bool ownKey, std::string_view key,
                                    int32_t length) {
  TPageRecord header;
  DecodePageHeader(run.Page(i), header);
  uint8_t* data = run.Data(i);
  if (header.ChecksumType > kChecksumCRC16 ||
      DataChecksum(data, length, header.ChecksumType) != header.Checksum)
    return Fail(kErrPageChecksum, run.FirstPage + i);
  if (!IsKnownPageType(header.PageType)) return Fail(kErrPageType, run.FirstPage + i);
  if (skipDecryption) {
    if (destination) std::memcpy(destination, data, size_t(length));
    return true;
  }
  if (!EncryptionFits(header.PageType, header.EncryptionType, ownKey, data, length))
    return Fail(kErrPageEncryption, run.FirstPage + i);
  if (!DecodeInto(data, destination ? destination : data, length, key, header.EncryptionType))
    return Fail(kErrDecipherPage, run.FirstPage + i);
  return true;
}

// DecodeBuffer from source to destination (the same or not overlapping at all).
bool TPageFileManager::DecodeInto(const uint8_t* source, uint8_t* destination, int32_t length,
                                  std::string_view key, uint8_t encryptionType) {
  if (encryptionType == kEncryptionNone) {
    if (destination != source) std::memcpy(destination, source, size_t(length));
    return true;
  }
  if (encryptionType != kEncryptionRijndael) return false;
  try {
    CipherFor(key).DecodeBuffer(source, destination, size_t(length));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int32_t TPageFileManager::WritePageRun(TPageRun& run, const TSecureString* key,
                                       const uint8_t* const* sources) {
  FLastError = 0;
  if (HeldFailure()) return 0;
  const std::string_view pageKey = key ? key->View() : FPageKey.View();
  if (!EncipherRun(run, pageKey, sources)) return FailRun(kErrEncipherPage, run.FirstPage, 0);
  const int32_t dataSize = PageDataSize();
  for (int32_t i = 0; i < run.Count; ++i) {
    uint8_t* page = run.Page(i);
    if (GetU8(page + kPageHeader::kChecksumType) > kChecksumCRC16)
      PutU8(page + kPageHeader::kChecksumType, kChecksumXOR32);
    PutU32LE(page + kPageHeader::kChecksum,
             DataChecksum(run.Data(i), dataSize, GetU8(page + kPageHeader::kChecksumType)));
  }
  if (FDeferring && int64_t(run.Count) * FHeader.PageSize < kDirectRunBytes) {
    for (int32_t i = 0; i < run.Count; ++i) {
      uint8_t* slot = HeldSlot(run.FirstPage + i);
      if (!slot) return i;
      std::memcpy(slot, run.Page(i), size_t(FHeader.PageSize));
    }
    return run.Count;
  }
  FHeld.Drop(run.FirstPage, run.Count);  // older bytes of these pages must not follow
  return WriteRawPages(run.FirstPage, run.Count, run.Bytes.data());
}

// Writes count whole pages from firstPage as they lie in bytes, in one transfer; answers
// how many from the first were written, LastError and LastErrorPage naming the first that
// was not.
int32_t TPageFileManager::WriteRawPages(int32_t firstPage, int32_t count, const uint8_t* bytes) {
  const int32_t inRange = PagesInRange(firstPage, count);
  if (inRange > 0) {
    FStream->Seek(TOSSeekOrigin::Beginning, PageOffset(firstPage));
    const int32_t written = WriteUpTo(bytes, inRange * FHeader.PageSize) / FHeader.PageSize;
    // A short transfer does not tell where it stopped: the rest goes page by page, so that
    // the page named is the first that really fails.
    if (written < inRange && WriteRunPageByPage(firstPage, bytes, written, inRange) < inRange)
      return FLastErrorPage - firstPage;
  }
  if (inRange < count) return FailRun(kErrWritePageHeader, firstPage + inRange, inRange);
  return count;
}

// The place of a page among the held ones; when it has none, the held pages are written
// out first. nullptr with LastError set when the page is outside the container or that
// write fails.
uint8_t* TPageFileManager::HeldSlot(int32_t pageNo) {
  if (!PageInRange(pageNo)) {
    Fail(kErrWritePageHeader, pageNo);
    return nullptr;
  }
  if (FHeld.Empty()) FHeld.Configure(FHeader.PageSize, std::max<int32_t>(1, kMaxHeldBytes / FHeader.PageSize));
  uint8_t* slot = FHeld.Slot(pageNo);
  if (slot || !WriteHeldPages()) return slot;
  return FHeld.Slot(pageNo);
}

// A failure is kept: the pages held after the one that failed are gone, and what the
// memory of the store says is no longer what the disk can be made to hold.
bool TPageFileManager::WriteHeldPages() {
  int32_t first = 0;
  int32_t count = 0;
  const uint8_t* bytes = nullptr;
  while (FHeld.TakeFirstRun(MaxRunPages(), first, count, bytes)) {
    if (WriteRawPages(first, count, bytes) < count) {
      FHeldError = FLastError;
      FHeldErrorPage = FLastErrorPage;
      FHeld.Clear();
      return false;
    }
  }
  return true;
}

bool TPageFileManager::HeldFailure() {
  if (FHeldError == 0) return false;
  Fail(FHeldError, FHeldErrorPage);
  return true;
}

void TPageFileManager::BeginDeferral() { FDeferring = !FReadOnly; }

void TPageFileManager::RefuseFromNowOn() {
  FHeld.Clear();
  if (FHeldError != 0) return;
  FHeldError = kErrWritePageData;
  FHeldErrorPage = 0;
}

void TPageFileManager::WriteHeldPagesOut() {
  if (HeldFailure() || !WriteHeldPages())
    throw Exception("TPageFileManager.WriteDeferredPages - can not save page, pageNo = " +
                    std::to_string(FLastErrorPage));
}

void TPageFileManager::WriteDeferredPages() {
  if (!FDeferring) return;  // a read-only container defers nothing
  WriteHeldPagesOut();
  try {
    SizeStreamToPageCount();
    TContainerHeader header = FHeader;
    header.DirPageCount = FDiskHeader.DirPageCount;
    header.FirstDirPage = FDiskHeader.FirstDirPage;
    header.DirEntryCount = FDiskHeader.DirEntryCount;
    if (!SameBytes(header, FDiskHeader)) WriteHeaderImage(header);
  } catch (const std::exception&) {
    FHeldError = kErrWritePageData;
    FHeldErrorPage = 0;
    throw;
  }
}

void TPageFileManager::EndDeferral() {
  if (!FDeferring) return;
  WriteDeferredPages();
  FDeferring = false;
  if (!FHeaderWaits) return;
  FHeaderWaits = false;
  try {
    SaveHeader();
  } catch (const std::exception&) {
    FHeldError = kErrWritePageData;
    FHeldErrorPage = 0;
    throw;
  }
}

// The stream grows ahead of the pages, by an eighth of its size (1 MiB at least), so that a
// batch that adds many small files lengthens it only now and then, while a stream that
// cannot grow still refuses the pages at once. Its exact size follows the page count when
// the held pages are written.
bool TPageFileManager::AddDeferredPages(int32_t count) {
  const int64_t newSize = (int64_t(FHeader.PageCount) + count) * FHeader.PageSize;
  try {
    if (FStream->GetSize() < newSize) {
      const int64_t ahead = newSize + std::max<int64_t>(1 << 20, newSize / 8);
      try {
        FStream->SetSize(ahead);
      } catch (const std::exception&) {
        FStream->SetSize(newSize);
      }
      if (FStream->GetSize() < newSize) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  FHeader.PageCount += count;
  SaveHeader();
  return true;
}

// Growth while deferring only counted pages; the stream takes their size before a header
// names them.
void TPageFileManager::SizeStreamToPageCount() {
  const int64_t size = int64_t(FHeader.PageCount) * FHeader.PageSize;
  if (FStream->GetSize() != size) FStream->SetSize(size);
}

bool TPageFileManager::SameBytes(const TContainerHeader& a, const TContainerHeader& b) {
  uint8_t left[kHeader::kSize];
  uint8_t right[kHeader::kSize];
  a.Encode(left);
  b.Encode(right);
  return std::memcmp(left, right, kHeader::kSize) == 0;
}

// Enciphers the data of every page by its header's encryption type, from its source where
// it has one, the Rijndael pages side by side; false when the cipher fails. An unknown type
// raises, as in EncodeBuffer.
bool TPageFileManager::EncipherRun(TPageRun& run, std::string_view key,
                                   const uint8_t* const* sources) {
  const int32_t dataSize = PageDataSize();
  std::vector<const uint8_t*> plain;
  std::vector<uint8_t*> rijndael;
  for (int32_t i = 0; i < run.Count; ++i) {
    const uint8_t type = GetU8(run.Page(i) + kPageHeader::kEncryptionType);
    const uint8_t* source = sources && sources[i] ? sources[i] : run.Data(i);
    if (type == kEncryptionRijndael) {
      plain.push_back(source);
      rijndael.push_back(run.Data(i));
      continue;
    }
    if (source != run.Data(i)) std::memcpy(run.Data(i), source, size_t(dataSize));
    if (type != kEncryptionNone) EncodeBuffer(run.Data(i), dataSize, key, type);
  }
  if (rijndael.empty()) return true;
  try {
    CipherFor(key).EncodeBuffers(plain.data(), rijndael.data(), rijndael.size(), size_t(dataSize));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes pages from .. to - 1 of those lying in bytes from firstPage, one transfer each;
// answers the index of the first that failed (LastError set), or to.
int32_t TPageFileManager::WriteRunPageByPage(int32_t firstPage, const uint8_t* bytes,
                                             int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    FStream->Seek(TOSSeekOrigin::Beginning, PageOffset(firstPage + i));
    const int32_t put = WriteUpTo(bytes + size_t(i) * size_t(FHeader.PageSize), FHeader.PageSize);
    if (put < kPageHeader::kSize) return FailRun(kErrWritePageHeader, firstPage + i, i);
    if (put < FHeader.PageSize) return FailRun(kErrWritePageData, firstPage + i, i);
  }
  return to;
}

int32_t TPageFileManager::PagesInRange(int32_t firstPage, int32_t count) const {
  int32_t inRange = 0;
  while (inRange < count && PageInRange(firstPage + inRange)) ++inRange;
  return inRange;
}

int32_t TPageFileManager::FailRun(int32_t code, int32_t pageNo, int32_t sound) {
  Fail(code, pageNo);
  return sound;
}

bool TPageFileManager::AddPages(int32_t count) {
  const int32_t oldCount = FHeader.PageCount;
  const int64_t newSize = int64_t(oldCount + int64_t(count)) * FHeader.PageSize;
  if (count < 0 || int64_t(oldCount) + count > INT32_MAX) return false;
  if (FDeferring) return AddDeferredPages(count);
  try {
    if (!LengthenStream(newSize)) return false;
    FHeader.PageCount = oldCount + count;
    SaveHeader();
    return true;
  } catch (const std::exception&) {
    FHeader.PageCount = oldCount;
    return false;
  }
}

// A stream that already reaches size is left as it is only when growth goes in cache
// blocks; otherwise it takes exactly size. A block's end the file system refuses falls
// back to size itself, so that a full disk still refuses the pages at once.
bool TPageFileManager::LengthenStream(int64_t size) {
  if (!FGrowInCacheBlocks) {
    FStream->SetSize(size);
    return FStream->GetSize() == size;
  }
  if (FStream->GetSize() >= size) return true;
  try {
    FStream->SetSize(FStream->SizeEndingOnBlock(size, kFileCacheBlock));
  } catch (const std::exception&) {
    FStream->SetSize(size);
  }
  return FStream->GetSize() >= size;
}

// Only a stream that growth lengthened beyond the pages is cut; while deferring, or after
// a failed write of held pages, the end of the deferral sizes it.
void TPageFileManager::CutStreamToPageCount() {
  if (!FGrowInCacheBlocks || FDeferring || FHeldError != 0 || !FStream) return;
  const int64_t size = int64_t(FHeader.PageCount) * FHeader.PageSize;
  if (FStream->GetSize() > size) FStream->SetSize(size);
}

void TPageFileManager::Flush() {
  CutStreamToPageCount();
  FStream->Flush();
}

bool TPageFileManager::IsEncrypted(const std::string& fileName) {
  TPageFileManager file(fileName, TCofraHugeFile::kAutomaticPartSize, 8, 4096, false, "", "", "",
                        kCofraOpenRead | kCofraShareDenyNone);
  return file.Header().EncryptionType != kEncryptionNone;
}

bool TPageFileManager::CheckPassword(const std::string& fileName, std::string_view password) {
  TPageFileManager file(fileName, TCofraHugeFile::kAutomaticPartSize, 8, 4096, false, "", "",
                        password, kCofraOpenRead | kCofraShareDenyNone);
  return file.PasswordAccepted();
}

bool TPageFileManager::Fail(int32_t code, int32_t pageNo) {
  FLastError = code;
  FLastErrorPage = pageNo;
  return false;
}

bool TPageFileManager::PageInRange(int32_t pageNo) const {
  return pageNo >= 1 && pageNo < FHeader.PageCount;
}

bool TPageFileManager::ReadExactly(void* buffer, int32_t count) {
  return ReadUpTo(buffer, count) == count;
}

int32_t TPageFileManager::ReadUpTo(void* buffer, int32_t count) {
  try {
    return FStream->Read(buffer, count);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t TPageFileManager::WriteUpTo(const void* buffer, int32_t count) {
  try {
    return FStream->Write(buffer, count);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace ferrox

