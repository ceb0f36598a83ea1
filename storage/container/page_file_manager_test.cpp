// The page file against bytes laid out by hand: the container header and its checksum,
// page headers and page checksums, the password record, and the refusals of damaged files.
#include "storage/container/page_file_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "storage/container/cofra_settings.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/crypto/checksum.h"
#include "storage/crypto/cipher_rijndael.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::ReadAll;
using testing::Word;
using testing::WriteAll;
using testing::XorWords;

// Creates a container on disk with 8-page extents of 4096 bytes and leaves it open. The caller
// must drop the result before reading the file's bytes, which start with a part header: logical
// offset n lies at kPartHeaderSize + n.
std::unique_ptr<TPageFileManager> CreateContainer(const std::string& path,
                                                  const std::string& password = "",
                                                  const std::string& question = "",
                                                  const std::string& answer = "") {
  return std::make_unique<TPageFileManager>(path, -1, 8, 4096, false, question, answer, password,
                                            kCofraCreateMode);
}

// Opens for reading and writing while denying others write access, so a test closes one manager
// before it opens the next. A wrong password comes back as an open manager, not as an exception,
// and the caller has to ask PasswordAccepted().
std::unique_ptr<TPageFileManager> OpenContainer(const std::string& path,
                                                const std::string& password = "") {
  return std::make_unique<TPageFileManager>(path, -1, 8, 4096, false, "", "", password,
                                            kCofraOpenReadWrite | kCofraShareDenyWrite);
}

TEST(PageFileManager, NewContainerHeaderIsLaidOutByteForByte) {
  TTempFolder folder;
  const std::string path = folder.File("new.kvd");
  CreateContainer(path).reset();
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), kPartHeaderSize + 256);  // a fresh container is its header only

  // Starting from zeros makes the final comparison strict: a byte not set below, the password
  // record included, must be zero in the file.
  std::vector<uint8_t> expected(256, 0);
  std::memcpy(expected.data(), "CFRSTORE", 8);
  const uint8_t version[] = {0x3D, 0x0A, 0x07, 0x40};
  std::memcpy(expected.data() + 12, version, 4);
  // Numbers are stored low byte first: 4096 is 0x1000, so byte 16 is 0x00 and byte 17 is 0x10.
  expected[16] = 0x00; expected[17] = 0x10;  // P = 4096
  expected[20] = 8;                          // E
  expected[24] = 1;                          // first extent page
  expected[48] = 1;                          // page count
  // The checksum covers bytes 12 to 255, which is 244 bytes, and so leaves out the signature and
  // its own four bytes at 8. It has to be computed after the fields above are filled in.
  const uint32_t checksum = XorWords(expected.data() + 12, 244);
  for (int i = 0; i < 4; ++i) expected[8 + i] = uint8_t(checksum >> (8 * i));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kPartHeaderSize, file.end()), expected);
}

TEST(PageFileManager, GeometryIsCheckedAtCreation) {
  TTempFolder folder;
  const std::string path = folder.File("bad.kvd");
  // Returns a callable, so that the constructor runs inside MessageOf, where its exception is
  // caught. The inner lambda copies its values because the two parameters are gone by the time it
  // is called.
  auto make = [&](int32_t extentPages, int32_t pageSize) {
    return [=] { TPageFileManager f(path, -1, extentPages, pageSize, false, "", "", "", kCofraCreateMode); };
  };
  // 543 is one byte below kMinPageSize. A page of 544 bytes has 512 data bytes after its 32-byte
  // header.
  EXPECT_EQ(MessageOf(make(8, 543)), "TPageFileManager.Create - page size should be >= 544bytes .");
  EXPECT_EQ(MessageOf(make(0, 4096)), "TPageFileManager.Create - extent page count should be >= 1 Page.");
  // 4095 pages of 544 bytes are more than one PFS page can describe.
  EXPECT_EQ(MessageOf(make(4095, 544)),
            "TPageFileManager.Create - extent page count too large for the page size.");
  // 4096 pages of 544 bytes fill one PFS page with a single extent, which then always
  // holds its PFS page; 2048 leave every second extent free of map pages.
  EXPECT_EQ(MessageOf(make(4096, 544)),
            "TPageFileManager.Create - extent page count too large for the page size.");
  // Both accepted geometries create at the same path, the second over the file the first left
  // behind. Each manager closes when its lambda returns.
  EXPECT_EQ(MessageOf(make(2048, 544)), "(no exception)");
  EXPECT_EQ(MessageOf(make(2, 544)), "(no exception)");
}

TEST(PageFileManager, PageHeaderAndChecksumAreLaidOutByHand) {
  TTempFolder folder;
  const std::string path = folder.File("pages.kvd");
  auto pages = CreateContainer(path);
  // Page 0 exists from creation, so two more make the count 3 and page 2 the last valid number.
  ASSERT_TRUE(pages->AddPages(2));
  EXPECT_EQ(pages->Header().PageCount, 3);
  TPageRecord record;
  pages->InitPageRecord(record);
  ASSERT_EQ(record.Data.size(), 4064u);
  // Neighbouring bytes differ, so shifted or swapped data would show. The first two values are 1
  // and 8, which are looked for at offsets 32 and 33 of the stored page.
  for (size_t i = 0; i < record.Data.size(); ++i) record.Data[i] = uint8_t(i * 7 + 1);
  // Four different bytes reveal the byte order. The number lies far beyond the three pages here,
  // and the write is still expected to succeed: a next page is stored as given.
  record.NextPage = 0x01020304;
  record.PageType = kPageTypeFileMap;
  ASSERT_TRUE(pages->WritePage(record, 2, nullptr, -1));
  pages.reset();

  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), kPartHeaderSize + 3 * 4096);
  // Page 2 starts two whole pages into the logical stream; its header takes 32 bytes and its data
  // begins at at + 32.
  const size_t at = kPartHeaderSize + 2 * 4096;
  EXPECT_EQ(Word(file, at), 0x01020304u);
  EXPECT_EQ(Word(file, at + 4), XorWords(file.data() + at + 32, 4064));
  EXPECT_EQ(file[at + 8], kPageTypeFileMap);
  EXPECT_EQ(file[at + 9], 0);   // not enciphered
  EXPECT_EQ(file[at + 10], 0);  // XOR32
  // The rest of the 32-byte page header must be written as zeros, not left with stray memory
  // contents.
  for (size_t i = 11; i < 32; ++i) EXPECT_EQ(file[at + i], 0) << i;
  EXPECT_EQ(file[at + 32], 1);
  EXPECT_EQ(file[at + 33], 8);
  // The header of page 0 counts the pages.
  EXPECT_EQ(Word(file, kPartHeaderSize + 48), 3u);
}

TEST(PageFileManager, DamagedDataFailsItsChecksumAndHeaderOnlyReadsStillWork) {
  TTempFolder folder;
  const std::string path = folder.File("damaged.kvd");
  {
    auto pages = CreateContainer(path);
    ASSERT_TRUE(pages->AddPages(1));
    TPageRecord record;
    pages->InitPageRecord(record);
    record.Data[100] = 42;
    ASSERT_TRUE(pages->WritePage(record, 1, nullptr, -1));
  }
  std::vector<uint8_t> file = ReadAll(path);
  // Flips one bit in data byte 500 of page 1, past the 4096 bytes of page 0 and the 32-byte page
  // header. One flipped bit changes an XOR checksum whatever the other bytes are.
  file[kPartHeaderSize + 4096 + 32 + 500] ^= 0x01;
  WriteAll(path, file);

  auto pages = OpenContainer(path);
  TPageRecord record;
  pages->InitPageRecord(record);
  EXPECT_FALSE(pages->ReadPage(record, 1, false, nullptr, -1));
  EXPECT_EQ(pages->LastError(), kErrPageChecksum);
  EXPECT_EQ(pages->LastErrorPage(), 1);
  // Length 0 reads the page header without its data, so the damage goes unnoticed, and the success
  // clears the error left by the read before.
  EXPECT_TRUE(pages->ReadPage(record, 1, false, nullptr, 0));
  EXPECT_EQ(pages->LastError(), 0);
  // A page beyond the container fails like a missing page header.
  EXPECT_FALSE(pages->ReadPage(record, 2, false, nullptr, 0));
  // The container has pages 0 and 1, so page 2 is the first number out of range.
  EXPECT_EQ(pages->LastError(), kErrReadPageHeader);
}

TEST(PageFileManager, DamagedHeadersAreRefusedWithTheirMessages) {
  TTempFolder folder;
  const std::string path = folder.File("header.kvd");
  CreateContainer(path).reset();
  const std::vector<uint8_t> good = ReadAll(path);
  struct Case {
    const char* what;
    size_t offset;  // logical offset of the byte changed
    const char* message;
  };
  // The signature at 0 lies outside the checksummed range and needs its own test; offset 40 lies
  // inside it and is caught by the checksum. Both give the same message.
  const Case cases[] = {
      {"signature", 0, "TCofraStore.LoadHeader - Invalid Cofra file, header is corrupted."},
      {"checksummed field", 40, "TCofraStore.LoadHeader - Invalid Cofra file, header is corrupted."},
  };
  for (const Case& c : cases) {
    // Each case starts from the sound bytes, so the damage of one does not carry over to the next.
    // The XOR guarantees that the byte really changes.
    std::vector<uint8_t> bad = good;
    bad[kPartHeaderSize + c.offset] ^= 0x20;
    WriteAll(path, bad);
    EXPECT_EQ(MessageOf([&] { OpenContainer(path); }), c.message) << c.what;
  }
  // Without the part header the file begins directly with the container header, and the refusal
  // comes from the part file layer. Its message gives the bare file name, while the one for a
  // missing file gives the whole path.
  std::vector<uint8_t> noPartHeader(good.begin() + kPartHeaderSize, good.end());
  WriteAll(path, noPartHeader);
  EXPECT_EQ(MessageOf([&] { OpenContainer(path); }), "File header.kvd has corrupted header.");
  const std::string missing = folder.File("missing.kvd");
  EXPECT_EQ(MessageOf([&] { OpenContainer(missing); }), "File '" + missing + "' not found");
}

TEST(PageFileManager, PageCountBeyondTheFileIsRefusedAsDamaged) {
  TTempFolder folder;
  const std::string path = folder.File("count.kvd");
  CreateContainer(path).reset();
  std::vector<uint8_t> file = ReadAll(path);
  uint8_t* header = file.data() + kPartHeaderSize;
  // Sets the page count to 0x0FFFFFFF, or 268435455 pages: about a terabyte at 4096 bytes a page,
  // in a file that holds just a header.
  header[48] = 0xFF; header[49] = 0xFF; header[50] = 0xFF; header[51] = 0x0F;
  // The checksum is made to match the changed count; otherwise the header would be refused for its
  // checksum and the count would never be tested.
  const uint32_t checksum = XorWords(header + 12, 244);
  for (int i = 0; i < 4; ++i) header[8 + i] = uint8_t(checksum >> (8 * i));
  WriteAll(path, file);
  EXPECT_THROW(OpenContainer(path), Exception);
}

TEST(PageFileManager, PasswordRecordHoldsTheMasterKeyAndTheHint) {
  TTempFolder folder;
  const std::string path = folder.File("secret.kvd");
  std::string pageKey;
  {
    auto pages = CreateContainer(path, "open sesame", "colour?", "blue");
    EXPECT_TRUE(pages->PasswordAccepted());
    // Copied out because the manager, and the key it owns, is gone at the end of this block.
    pageKey = std::string(pages->PageKey().View());
  }
  const std::vector<uint8_t> file = ReadAll(path);
  // The record is 172 bytes long from logical offset 52: the master key under the password at 0,
  // the password under the hint answer at 32, their two checksums at 64 and 68, and the question
  // at 72. The encryption byte follows at 52 + 172 = 224.
  const uint8_t* record = file.data() + kPartHeaderSize + 52;
  EXPECT_EQ(file[kPartHeaderSize + 224], 1);

  uint8_t master[32];
  std::memcpy(master, record, 32);
  TCipher_Rijndael("open sesame").DecodeBuffer(master, master, 32);
  // With no zero among the 32 bytes, the terminator at index 32 is the only zero in the 33-byte
  // page key string.
  for (uint8_t b : master) {
    EXPECT_GE(b, 1);
    EXPECT_LE(b, 254);
  }
  EXPECT_EQ(Word(std::vector<uint8_t>(record, record + 172), 64), CRC16(0, master, 32));
  ASSERT_EQ(pageKey.size(), 33u);
  EXPECT_EQ(std::memcmp(pageKey.data(), master, 32), 0);
  EXPECT_EQ(pageKey[32], '\0');

  uint8_t question[100];
  std::memcpy(question, record + 72, 100);
  // The question is enciphered under a fixed key, so it can be shown to someone who does not know
  // the password. The answer then deciphers the password itself, as checked below.
  TCipher_Rijndael(std::string(kDefaultCofraHintKey)).DecodeBuffer(question, question, 100);
  EXPECT_STREQ(reinterpret_cast<const char*>(question), "colour?");
  uint8_t password[32];
  std::memcpy(password, record + 32, 32);
  TCipher_Rijndael("blue").DecodeBuffer(password, password, 32);
  EXPECT_STREQ(reinterpret_cast<const char*>(password), "open sesame");
  // This checksum runs over the whole 32-byte field, padding included, not just over the
  // password's own letters.
  EXPECT_EQ(Word(std::vector<uint8_t>(record, record + 172), 68), CRC16(0, password, 32));

  auto right = OpenContainer(path, "open sesame");
  EXPECT_TRUE(right->PasswordAccepted());
  EXPECT_EQ(std::string(right->PageKey().View()), pageKey);
  // The first manager denies others write access, so it must close before the file is opened
  // again.
  right.reset();
  EXPECT_FALSE(OpenContainer(path, "open sesamE")->PasswordAccepted());
  EXPECT_TRUE(TPageFileManager::IsEncrypted(path));
  EXPECT_FALSE(TPageFileManager::CheckPassword(path, ""));
}

TEST(PageFileManager, PasswordAndQuestionLengthsAreLimited) {
  TTempFolder folder;
  const std::string path = folder.File("limits.kvd");
  // 32 bytes fill the password field exactly and are accepted; 33 are refused, and so is a
  // question of 101 bytes for a field of 100.
  EXPECT_NO_THROW(CreateContainer(path, std::string(32, 'p')));
  EXPECT_EQ(MessageOf([&] { CreateContainer(path, std::string(33, 'p')); }),
            "Password length should be shorter then 32");
  EXPECT_EQ(MessageOf([&] { CreateContainer(path, "p", std::string(101, 'q'), "a"); }),
            "Question length should be shorter then 100");
}

TEST(PageFileManager, UnencryptedContainerHasZeroPasswordRecordAndAcceptsAnyPassword) {
  TTempFolder folder;
  const std::string path = folder.File("plain.kvd");
  CreateContainer(path).reset();
  const std::vector<uint8_t> file = ReadAll(path);
  // The range takes in the 172-byte password record and the encryption byte at 224, the byte that
  // is 1 in an encrypted container.
  for (size_t i = 52; i < 225; ++i) EXPECT_EQ(file[kPartHeaderSize + i], 0) << i;
  EXPECT_FALSE(TPageFileManager::IsEncrypted(path));
  EXPECT_TRUE(TPageFileManager::CheckPassword(path, "anything"));
}

TEST(PageFileManager, EncipheredPagesAreStoredAsCipherTextUnderThePageKey) {
  TTempFolder folder;
  const std::string path = folder.File("cipher.kvd");
  auto pages = CreateContainer(path, "pw");
  ASSERT_TRUE(pages->AddPages(1));
  TPageRecord record;
  pages->InitPageRecord(record);
  std::memset(record.Data.data(), 'x', record.Data.size());
  record.EncryptionType = kEncryptionRijndael;
  record.PageType = kPageTypeFileData;
  ASSERT_TRUE(pages->WritePage(record, 1, nullptr, -1));
  // The key has to be copied before the manager closes, as the stored page is deciphered by hand
  // afterwards.
  const std::string key(pages->PageKey().View());
  pages.reset();

  const std::vector<uint8_t> file = ReadAll(path);
  const size_t at = kPartHeaderSize + 4096;
  std::vector<uint8_t> plain(file.begin() + at + 32, file.begin() + at + 4096);
  // The checksum is over the cipher text, so it must be compared before the next line deciphers
  // the buffer in place.
  EXPECT_EQ(Word(file, at + 4), XorWords(plain.data(), plain.size()));
  TCipher_Rijndael(key).DecodeBuffer(plain.data(), plain.data(), plain.size());
  EXPECT_EQ(plain, std::vector<uint8_t>(4064, 'x'));

  auto reopened = OpenContainer(path, "pw");
  TPageRecord back;
  reopened->InitPageRecord(back);
  ASSERT_TRUE(reopened->ReadPage(back, 1, false, nullptr, -1));
  // Compared with a constant, since writing enciphered the first record's data in place and it no
  // longer holds the plain text.
  EXPECT_EQ(back.Data, std::vector<uint8_t>(4064, 'x'));
}

// Pages written in one run are enciphered side by side, each its own chain: every run of 1
// to 9 pages, in every page size, stores the bytes that the same pages written one at a
// time store, and its data deciphers under the page key to what was written.
TEST(PageFileManager, EncipheredRunsStoreWhatPageByPageWritesStore) {
  TTempFolder folder;
  for (const int32_t pageSize : {544, 4096, 8192}) {
    const std::string path = folder.File("run" + std::to_string(pageSize) + ".kvd");
    const int32_t extent = pageSize == 544 ? 2 : pageSize == 4096 ? 8 : 16;
    TPageFileManager pages(path, -1, extent, pageSize, false, "", "", "pw", kCofraCreateMode);
    // Runs go to pages 1 to 9 and their single-page twins to 10 to 18, so the longest run, 9
    // pages, just fits without overlap.
    ASSERT_TRUE(pages.AddPages(2 * 9));
    const int32_t d = pages.PageDataSize();
    TPageRun run;
    for (int32_t count = 1; count <= 9; ++count) {
      SCOPED_TRACE("page size " + std::to_string(pageSize) + ", " + std::to_string(count) + " pages");
      run.Reset(1, count, pageSize);
      std::vector<std::vector<uint8_t>> plain;
      for (int32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> data(static_cast<size_t>(d));
        // The value depends on page and run length, so swapped pages or leftovers of the previous
        // round cannot pass. Byte 0 of page 1 is 31 + 3 = 34 in a run of three and 33 in a run of
        // two.
        for (size_t b = 0; b < data.size(); ++b) data[b] = uint8_t(b * 7 + size_t(i) * 31 + size_t(count));
        plain.push_back(data);
        // The header must be set before the run is written, because it decides cipher and
        // checksum. The next page is merely a distinct number for each page.
        TPageFileManager::SetRunHeader(run, i, 100 + i, kPageTypeFileData, kEncryptionRijndael);
        std::memcpy(run.Data(i), data.data(), data.size());
      }
      ASSERT_EQ(pages.WritePageRun(run, nullptr), count);
      for (int32_t i = 0; i < count; ++i) {
        TPageRecord record;
        pages.InitPageRecord(record);
        record.NextPage = 100 + i;
        record.PageType = kPageTypeFileData;
        record.EncryptionType = kEncryptionRijndael;
        // SetRunHeader takes the checksum type from this setting for data pages; the record must
        // use the same one, or the two stored headers would differ.
        record.ChecksumType = CofraPageChecksumType();
        // A copy, because WritePage enciphers the record in place and the plain bytes are needed
        // again below.
        record.Data = plain[size_t(i)];
        ASSERT_TRUE(pages.WritePage(record, 10 + i, nullptr, -1));
      }
      // The manager stays open while the file is read by another route, so its writes must have
      // reached the file first.
      pages.Flush();
      const std::vector<uint8_t> file = ReadAll(path);
      const std::string key(pages.PageKey().View());
      for (int32_t i = 0; i < count; ++i) {
        const size_t inRun = kPartHeaderSize + size_t(1 + i) * size_t(pageSize);
        const size_t alone = kPartHeaderSize + size_t(10 + i) * size_t(pageSize);
        // Compares whole pages, header included. Equal content at two page numbers must give equal
        // bytes, so neither cipher nor checksum may depend on the page number.
        EXPECT_TRUE(std::equal(file.begin() + long(inRun), file.begin() + long(inRun) + pageSize,
                               file.begin() + long(alone)))
            << "page " << i;
        std::vector<uint8_t> data(file.begin() + long(inRun) + 32, file.begin() + long(inRun) + pageSize);
        // A fresh cipher for each page shows that no chain runs on from the page before it.
        TCipher_Rijndael(key).DecodeBuffer(data.data(), data.data(), data.size());
        EXPECT_TRUE(data == plain[size_t(i)]) << "page " << i;
      }
    }
  }
}

}  // namespace
}  // namespace ferrox
