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
#include "storage/container/held_pages.h"
#include "storage/container/page_run.h"
#include "storage/crypto/cipher_rijndael.h"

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
constexpr int32_t kErrPageEncryption = -14;  // the page's encryption type is not its owner's
constexpr int32_t kErrPageType = -15;        // the page is of no known type (zeroed or never written)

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
  // Opens a damaged container to read what is left of it: read-only, sharing with every
  // other open. A header whose signature or checksum is wrong is taken as it reads where
  // it can describe the file: a page size or extent size that no geometry has is taken
  // from the other by the three modes, a page count beyond the file is cut to the pages
  // the file holds, a directory outside it is taken as none. Raises when that fails.
  struct TSalvage {};
  TPageFileManager(const std::string& fileName, std::string_view password, TSalvage);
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
  // outside 1 .. page count - 1 fails like a missing page header, a checksum type other
  // than 0 and 1 like a checksum mismatch, a page type outside 1..6 with -15 (a zeroed
  // page would otherwise pass its checksum). Unless decryption is skipped, the page's
  // encryption type must be the one its owner demands (EncryptionFits), else -14.
  bool ReadPage(TPageRecord& record, int32_t pageNo, bool skipDecryption,
                const TSecureString* key, int32_t length);
  bool WritePage(TPageRecord& record, int32_t pageNo, const TSecureString* key, int32_t length);
  // While deferring, a page at or beyond the page count of the header on disk (nothing on
  // disk names it, and the disk holds zeros there or bytes of this deferral) is held whole
  // with zeros after its length data bytes: what a direct write of length bytes leaves on a
  // page of zeros. False, with nothing held, for any other page or when no place can be
  // had (a failed write-out, kept as for every held page); the caller then writes it. The
  // record's data is enciphered in place, as by WritePage.
  bool HoldNewPage(TPageRecord& record, int32_t pageNo, const TSecureString* key, int32_t length);

  // Reads count consecutive pages from firstPage in one transfer, testing the checksum of
  // each page's first length data bytes (-1 means D) and deciphering them unless skipped.
  // Answers how many pages from the first were read sound; when fewer than count,
  // LastError and LastErrorPage name the first that was not, as ReadPage would. With
  // destinations, page i's deciphered data goes to destinations[i] (length bytes) instead
  // of back into the run, where that is not nullptr: a caller's buffer, saving a copy.
  int32_t ReadPageRun(TPageRun& run, int32_t firstPage, int32_t count, bool skipDecryption,
                      const TSecureString* key, int32_t length,
                      uint8_t* const* destinations = nullptr);
  // Writes the whole pages of run (data length D) in one transfer. Each page header must
  // hold its next page, page type and encryption type (SetRunHeader); the data is
  // enciphered in place by that type, checksummed by the header's checksum type and
  // written. Answers how many pages from the first were written; when fewer than
  // run.Count, LastError and LastErrorPage name the first that was not, and every page
  // before it is on disk. With sources, page i's plain data is taken from sources[i] (D
  // bytes) where that is not nullptr, instead of from the run: enciphered from there into
  // the run, or copied when the page is not enciphered, saving the caller a copy.
  int32_t WritePageRun(TPageRun& run, const TSecureString* key,
                       const uint8_t* const* sources = nullptr);
  // Data pages take the checksum type of the setting (CofraPageChecksumType), others XOR32.
  static void SetRunHeader(TPageRun& run, int32_t i, int32_t nextPage, uint8_t pageType,
                           uint8_t encryptionType);
  // Pages of one run at most, so that a run's buffer stays about kMaxRunBytes long.
  int32_t MaxRunPages() const;
  static constexpr int32_t kMaxRunBytes = 1 << 20;

  // Whether a page's stored encryption type is the one its owner demands: none for map
  // pages, the container's for directory pages, and for data pages Rijndael for a file
  // with its own password (ownKey) or else the container's. A data page that grew a file
  // is written as zeros without encryption; such a page fits any file.
  bool EncryptionFits(uint8_t pageType, uint8_t encryptionType, bool ownKey,
                      const uint8_t* data, int32_t length) const;

  bool EncodeBuffer(uint8_t* data, int32_t length, std::string_view key, uint8_t encryptionType);
  bool DecodeBuffer(uint8_t* data, int32_t length, std::string_view key, uint8_t encryptionType);

  // Grows the container by count pages; false (page count unchanged) when it cannot.
  // While deferring, only the page count grows: the stream is sized when the held pages
  // are written.
  bool AddPages(int32_t count);
  // Writes the stream through to the medium, cut first to the page count where growth
  // lengthened it beyond (see GrowInCacheBlocks).
  void Flush();
  // From now on a growth lengthens the stream on to the end of the cache block (of its
  // part file) that holds the new end, when the stream is not that long yet: the pages
  // written last then lie in a block the file holds, and their write takes the whole block
  // (see TCofraDiskFile::Write). The header's page count stays exact, and so does the
  // stream at every Flush and when the page file closes; in between, and after a crash,
  // the file may be up to a block longer than its pages, which opening accepts.
  void GrowInCacheBlocks() { FGrowInCacheBlocks = !FInMemory && !FReadOnly; }

  // Deferral, for a batch of the store: whole-page writes are held in memory (pages of one
  // call that would make a large run go out at once), the header waits and growth only
  // counts pages. Any read first writes the held pages out. A write of what was held that
  // fails makes every later page operation fail with its code and page, so that nothing
  // more reaches a container whose disk lags behind its memory.
  void BeginDeferral();
  bool Deferring() const { return FDeferring; }
  // Writes the held pages in page order; raises as WriteDeferredPages.
  void WriteHeldPagesOut();
  // Writes the held pages in page order, sizes the stream to the page count and writes the
  // header with every field but the directory's as they were last written, so that pages
  // named by a directory entry already on disk lie inside the container. Deferral goes on.
  // Raises "TPageFileManager.WriteDeferredPages - can not save page, pageNo = " and the page.
  void WriteDeferredPages();
  // Writes what is still held, ends the deferral and writes the header whole.
  void EndDeferral();
  // Makes every later page operation fail with -10 (unless a failure is already kept), and
  // every header save raise: the memory of the store is ahead of what its disk holds.
  void RefuseFromNowOn();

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
  const TCofraHugeFile& Stream() const { return *FStream; }  // its parts, for reports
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
  void OpenStream(int64_t partSize);
  bool SalvageHeader();
  bool GeometryIsSound() const;
  bool Fail(int32_t code, int32_t pageNo);
  bool ReadExactly(void* buffer, int32_t count);
  int32_t ReadUpTo(void* buffer, int32_t count);   // bytes read; 0 when the stream raises
  int32_t WriteUpTo(const void* buffer, int32_t count);
  bool PageInRange(int32_t pageNo) const;
  TCipher_Rijndael& CipherFor(std::string_view key);
  bool DecodeInto(const uint8_t* source, uint8_t* destination, int32_t length,
                  std::string_view key, uint8_t encryptionType);
  bool CheckRunPage(TPageRun& run, int32_t i, uint8_t* destination, bool skipDecryption, bool ownKey,
                    std::string_view key, int32_t length);
  bool EncipherRun(TPageRun& run, std::string_view key, const uint8_t* const* sources);
  int32_t WriteRunPageByPage(int32_t firstPage, const uint8_t* bytes, int32_t from, int32_t to);
  int32_t PagesInRange(int32_t firstPage, int32_t count) const;
  int32_t FailRun(int32_t code, int32_t pageNo, int32_t sound);  // LastError set; sound back
  int32_t WriteRawPages(int32_t firstPage, int32_t count, const uint8_t* bytes);
  void WriteHeaderImage(const TContainerHeader& header);
  uint8_t* HeldSlot(int32_t pageNo);
  bool WriteHeldPages();
  bool HeldFailure();  // LastError set from the failure of held pages, when there was one
  void SizeStreamToPageCount();
  bool AddDeferredPages(int32_t count);
  bool LengthenStream(int64_t size);
  void CutStreamToPageCount();
  static bool SameBytes(const TContainerHeader& a, const TContainerHeader& b);

  std::unique_ptr<TCofraHugeFile> FStream;  // the logical byte stream
  std::string FFileName;
  bool FInMemory;
  TContainerHeader FHeader;   // the authority while open
  TContainerHeader FDiskHeader;  // the header as last read or written
  bool FReadOnly = false;
  bool FExclusive = false;
  TSecureString FPageKey;     // the 33-byte key string of pages; empty when not encrypted
  bool FPasswordAccepted = true;
  int32_t FLastError = 0;
  int32_t FLastErrorPage = 0;
  std::vector<uint8_t> FPageBuffer;  // a page header and its data, moved in one transfer
  bool FGrowInCacheBlocks = false;  // growth lengthens the stream to a cache block's end
  bool FDeferring = false;
  bool FHeaderWaits = false;      // a header change is deferred
  THeldPages FHeld;               // whole pages written while deferring
  int32_t FHeldError = 0;         // the code of a failed write of held pages; sticky
  int32_t FHeldErrorPage = 0;     // and its page
  static constexpr int32_t kMaxHeldBytes = 8 << 20;     // the room of the held pages
  static constexpr int32_t kDirectRunBytes = 64 << 10;  // a run this long is not held
  // One cipher per key string used, made once: the page key and each file's own key.
  std::vector<std::pair<TSecureString, std::unique_ptr<TCipher_Rijndael>>> FCiphers;
};

}  // namespace ferrox
