// TPageFileManager: the container as a sequence of fixed-size pages in one logical byte
// stream. It keeps the header of page 0 in memory and reads and writes whole pages with
// their page header, checksum and encryption; higher layers address pages by number only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"
#include "storage/container/container_header.h"
#include "storage/container/cofra_huge_file.h"

namespace ferrox {

// A page as read or written: the fields of its 32-byte header and its data buffer.
struct TPageRecord {
  int32_t NextPage = -1;       // next page of a chain, -1 when none
  uint32_t Checksum = 0;       // of the data as stored
  uint8_t PageType = 0;
  uint8_t EncryptionType = 0;  // 0 none, 1 Rijndael
  uint8_t ChecksumType = 0;    // 0 XOR32, 1 CRC-16
  std::vector<uint8_t> Data;   // D bytes after InitPageRecord
};

// Open modes: two access bits and four share bits, or the create value.
constexpr uint16_t kCofraOpenRead = 0x0000;
constexpr uint16_t kCofraOpenReadWrite = 0x0002;
constexpr uint16_t kCofraAccessMask = 0x0003;  // the two access bits
constexpr uint16_t kCofraShareExclusive = 0x0010;
constexpr uint16_t kCofraShareDenyWrite = 0x0020;
constexpr uint16_t kCofraShareDenyNone = 0x0040;
constexpr uint16_t kCofraCreateMode = 0xFFFF;

// Page operation failures, kept in LastError (0 after a success).
constexpr int32_t kErrReadPageHeader = -7;
constexpr int32_t kErrWritePageHeader = -8;
constexpr int32_t kErrReadPageData = -9;
constexpr int32_t kErrWritePageData = -10;
constexpr int32_t kErrPageChecksum = -11;
constexpr int32_t kErrDecipherPage = -12;
constexpr int32_t kErrEncipherPage = -13;

// A password that does not open an encrypted container.
class ECofraWrongPassword : public Exception {
public:
  using Exception::Exception;
};

// Owns the stream (closing its part files when freed). Not locked: one thread at a time.
class TPageFileManager {
public:
  static constexpr int32_t kMinPageSize = 544;
  static constexpr int32_t kMaxPageSize = 1 << 20;  // far beyond every geometry in use

  // Creates a container when openMode is kCofraCreateMode, else opens one. Raises with the
  // layer's messages when the geometry is refused or the file is missing or damaged. A
  // wrong password is not refused here: PasswordAccepted() tells, after one check with its
  // delay; it is true only when the key also deciphers the first directory page to
  // well-formed entries.
  TPageFileManager(const std::string& fileName, int64_t partSize, int32_t extentPages,
                   int32_t pageSize, bool inMemory, const std::string& hintQuestion,
                   const std::string& hintAnswer, std::string_view password,
                   uint16_t openMode);
  ~TPageFileManager();
  TPageFileManager(const TPageFileManager&) = delete;
  TPageFileManager& operator=(const TPageFileManager&) = delete;

  // Reads the header; false when its signature, checksum or geometry is wrong.
  bool LoadHeader();
  void SaveHeader();

  int64_t PageOffset(int32_t pageNo) const { return int64_t(pageNo) * FHeader.PageSize; }
  int32_t PageDataSize() const { return FHeader.PageSize - kPageHeader::kSize; }

  void InitPageRecord(TPageRecord& record) const;
  void FreePageRecord(TPageRecord& record) const;

  // length -1 means D, 0 the page header only. key nullptr means the page key. A page
  // outside 1 .. page count - 1 fails like a missing page header.
  bool ReadPage(TPageRecord& record, int32_t pageNo, bool skipDecryption,
                const TSecureString* key, int32_t length);
  bool WritePage(TPageRecord& record, int32_t pageNo, const TSecureString* key, int32_t length);

  bool EncodeBuffer(uint8_t* data, int32_t length, std::string_view key, uint8_t encryptionType);
  bool DecodeBuffer(uint8_t* data, int32_t length, std::string_view key, uint8_t encryptionType);

  // Grows the container by count pages; false (page count unchanged) when it cannot.
  bool AddPages(int32_t count);
  void Flush();

  // Each opens the container read-only with its own geometry, answers and closes it.
  static bool IsEncrypted(const std::string& fileName);
  static bool CheckPassword(const std::string& fileName, std::string_view password);

  TContainerHeader& Header() { return FHeader; }
  const TContainerHeader& Header() const { return FHeader; }
  const std::string& FileName() const { return FFileName; }
  bool InMemory() const { return FInMemory; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  const TSecureString& PageKey() const { return FPageKey; }
  bool PasswordAccepted() const { return FPasswordAccepted; }
  int32_t LastError() const { return FLastError; }
  int32_t LastErrorPage() const { return FLastErrorPage; }  // page of the last failure

private:
  static void CheckGeometry(int32_t extentPages, int32_t pageSize);
  void SetFlags(uint16_t openMode);
  void CreateContainer(int64_t partSize, int32_t extentPages, int32_t pageSize,
                       const std::string& hintQuestion, const std::string& hintAnswer,
                       std::string_view password);
  void OpenContainer(int64_t partSize);
  void ObtainPageKey(std::string_view password);
  bool KeyOpensDirectory();
  bool GeometryIsSound() const;
  bool Fail(int32_t code, int32_t pageNo);
  bool ReadExactly(void* buffer, int32_t count);
  int32_t ReadUpTo(void* buffer, int32_t count);   // bytes read; 0 when the stream raises
  int32_t WriteUpTo(const void* buffer, int32_t count);
  bool PageInRange(int32_t pageNo) const;

  std::unique_ptr<TCofraHugeFile> FStream;  // the logical byte stream
  std::string FFileName;
  bool FInMemory;
  TContainerHeader FHeader;   // the authority while open
  bool FReadOnly = false;
  bool FExclusive = false;
  TSecureString FPageKey;     // the 33-byte key string of pages; empty when not encrypted
  bool FPasswordAccepted = true;
  int32_t FLastError = 0;
  int32_t FLastErrorPage = 0;
  std::vector<uint8_t> FPageBuffer;  // a page header and its data, moved in one transfer
};

}  // namespace ferrox
