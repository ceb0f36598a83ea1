// Runs of consecutive pages moved in one transfer: the bytes they leave are those of the
// same pages written one by one, across part boundaries that cut pages in two, whether the
// data lies in the run or in the caller's buffers, and a run that fails part-way keeps the
// pages before the failure and names the first one lost.
#include "storage/container/page_file_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

#include "storage/container/cofra_settings.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::LogicalBytes;
using testing::ReadAll;
using testing::WriteAll;
using testing::XorWords;

struct TRunCase {
  const char* Name;
  int32_t PageSize;
  int32_t ExtentPages;
  const char* Password;
};

class PageRunTest : public ::testing::TestWithParam<TRunCase> {
protected:
  // Parts whose payload is two and a half pages and three bytes: every part boundary cuts
  // a page, never at the same place in it.
  int64_t PartSize() const { return kPartHeaderSize + 2 * P() + P() / 2 + 3; }
  int32_t P() const { return GetParam().PageSize; }
  int32_t D() const { return P() - 32; }

  std::unique_ptr<TPageFileManager> Create(const std::string& path) const {
    return std::make_unique<TPageFileManager>(path, PartSize(), GetParam().ExtentPages, P(), false,
                                              "", "", GetParam().Password, kCofraCreateMode);
  }
  uint8_t Encryption() const { return GetParam().Password[0] ? kEncryptionRijndael : kEncryptionNone; }
  uint8_t ContentByte(int32_t page, int32_t i, int32_t round) const {
    return uint8_t(page * 31 + i * 7 + round * 101);
  }
  void FillRun(TPageRun& run, int32_t first, int32_t count, int32_t round) const {
    run.Reset(first, count, P());
    for (int32_t k = 0; k < count; ++k) {
      TPageFileManager::SetRunHeader(run, k, first + k + 100, kPageTypeFileData, Encryption());
      for (int32_t i = 0; i < D(); ++i) run.Data(k)[i] = ContentByte(first + k, i, round);
    }
  }

  TTempFolder Folder;
};

TEST_P(PageRunTest, RunAcrossPartBoundariesLeavesTheBytesOfPagesWrittenOneByOne) {
  const std::string path = Folder.File("runs.kvd");
  auto pages = Create(path);
  ASSERT_TRUE(pages->AddPages(9));
  ASSERT_TRUE(std::filesystem::exists(path + "3"));  // the pages span several parts
  TPageRun run;
  FillRun(run, 1, 9, 0);
  ASSERT_EQ(pages->WritePageRun(run, nullptr), 9);
  pages->Flush();
  const std::vector<uint8_t> byRun = LogicalBytes(path);

  TPageRecord record;
  pages->InitPageRecord(record);
  for (int32_t page = 1; page <= 9; ++page) {
    record.NextPage = page + 100;
    record.PageType = kPageTypeFileData;
    record.EncryptionType = Encryption();
    record.ChecksumType = CofraPageChecksumType();  // as SetRunHeader gives data pages
    for (int32_t i = 0; i < D(); ++i) record.Data[size_t(i)] = ContentByte(page, i, 0);
    ASSERT_TRUE(pages->WritePage(record, page, nullptr, -1));
  }
  pages->Flush();
  EXPECT_EQ(LogicalBytes(path), byRun);

  // Page 4 laid out by hand: next page, checksum of the stored data, type, encryption.
  const size_t at = size_t(4) * size_t(P());
  ASSERT_GE(byRun.size(), at + size_t(P()));
  EXPECT_EQ(testing::Word(byRun, at), 104u);
  EXPECT_EQ(testing::Word(byRun, at + 4), testing::Crc16Arc(byRun.data() + at + 32, size_t(D())));
  EXPECT_EQ(byRun[at + 8], kPageTypeFileData);
  EXPECT_EQ(byRun[at + 9], Encryption());
  EXPECT_EQ(byRun[at + 10], kChecksumCRC16);
  const bool plainStored = byRun[at + 32] == ContentByte(4, 0, 0) && byRun[at + 33] == ContentByte(4, 1, 0);
  EXPECT_EQ(plainStored, Encryption() == kEncryptionNone);
}

TEST_P(PageRunTest, RunReadsBackAcrossPartsAndStopsAtTheFirstDamagedPage) {
  const std::string path = Folder.File("read.kvd");
  auto pages = Create(path);
  ASSERT_TRUE(pages->AddPages(9));
  TPageRun run;
  FillRun(run, 1, 9, 1);
  ASSERT_EQ(pages->WritePageRun(run, nullptr), 9);
  TPageRun back;
  ASSERT_EQ(pages->ReadPageRun(back, 1, 9, false, nullptr, -1), 9);
  for (int32_t k = 0; k < 9; ++k)
    for (int32_t i = 0; i < D(); i += 97) ASSERT_EQ(back.Data(k)[i], ContentByte(1 + k, i, 1));
  pages.reset();

  // One byte of page 6's data, found in whichever part holds it.
  const int64_t payload = PartSize() - int64_t(kPartHeaderSize);
  const int64_t logical = int64_t(6) * P() + 32 + 10;
  const std::string part = logical / payload == 0 ? path : path + std::to_string(logical / payload);
  std::vector<uint8_t> bytes = ReadAll(part);
  bytes[size_t(logical % payload) + kPartHeaderSize] ^= 0x40;
  WriteAll(part, bytes);

  pages = std::make_unique<TPageFileManager>(path, PartSize(), GetParam().ExtentPages, P(), false,
                                             "", "", GetParam().Password,
                                             kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_EQ(pages->ReadPageRun(back, 1, 9, false, nullptr, -1), 5);
  EXPECT_EQ(pages->LastError(), kErrPageChecksum);
  EXPECT_EQ(pages->LastErrorPage(), 6);
  // A run reaching past the last page stops there as a missing page header.
  EXPECT_EQ(pages->ReadPageRun(back, 8, 4, false, nullptr, -1), 2);
  EXPECT_EQ(pages->LastError(), kErrReadPageHeader);
  EXPECT_EQ(pages->LastErrorPage(), 10);
}

// Pages whose data the page file takes from the caller's buffers (every page but each
// third, whose data lies in the run) store what the same run holding all its data stores:
// runs of 1 to 17 pages (beyond one group of chains enciphered side by side) across part
// boundaries, the buffers left as they were.
TEST_P(PageRunTest, PagesTakenFromTheirSourcesStoreWhatTheRunItselfStores) {
  const std::string path = Folder.File("sources.kvd");
  auto pages = Create(path);
  ASSERT_TRUE(pages->AddPages(17));
  TPageRun run;
  for (int32_t count = 1; count <= 17; ++count) {
    SCOPED_TRACE(std::to_string(count) + " pages");
    FillRun(run, 1, count, count);
    ASSERT_EQ(pages->WritePageRun(run, nullptr), count);
    pages->Flush();
    const std::vector<uint8_t> fromRun = LogicalBytes(path);

    std::vector<std::vector<uint8_t>> buffers;
    std::vector<const uint8_t*> sources(size_t(count), nullptr);
    FillRun(run, 1, count, count);
    for (int32_t k = 0; k < count; ++k) {
      if (k % 3 == 2) continue;
      buffers.emplace_back(run.Data(k), run.Data(k) + D());
      std::memset(run.Data(k), 0xEE, size_t(D()));  // what the run holds must not count
    }
    for (int32_t k = 0, b = 0; k < count; ++k)
      if (k % 3 != 2) sources[size_t(k)] = buffers[size_t(b++)].data();
    const std::vector<std::vector<uint8_t>> before = buffers;
    ASSERT_EQ(pages->WritePageRun(run, nullptr, sources.data()), count);
    pages->Flush();
    EXPECT_TRUE(LogicalBytes(path) == fromRun);
    EXPECT_TRUE(buffers == before);
    // Round 0 fills the pages again, so that the next count's first write changes them.
    FillRun(run, 1, 17, 0);
    ASSERT_EQ(pages->WritePageRun(run, nullptr), 17);
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, PageRunTest,
                         ::testing::Values(TRunCase{"compactPlain", 544, 2, ""},
                                           TRunCase{"normalPlain", 4096, 8, ""},
                                           TRunCase{"normalEncrypted", 4096, 8, "run key"},
                                           TRunCase{"largeEncrypted", 8192, 16, "run key"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The operating system refuses writes at or beyond file offset limit while action runs.
void WithWritesRefusedFrom(size_t limit, const std::function<void()>& action) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit refused = old;
  refused.rlim_cur = rlim_t(limit);
  setrlimit(RLIMIT_FSIZE, &refused);
  action();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);
}

TEST(PageRun, FailureInTheMiddleOfARunKeepsThePagesBeforeItAndNamesTheFirstLost) {
  TTempFolder folder;
  const std::string path = folder.File("fail.kvd");
  TPageFileManager pages(path, -1, 8, 4096, false, "", "", "", kCofraCreateMode);
  ASSERT_TRUE(pages.AddPages(8));
  TPageRecord old;
  pages.InitPageRecord(old);
  old.PageType = kPageTypeFileData;
  for (int32_t page = 1; page < 8; ++page) {
    std::fill(old.Data.begin(), old.Data.end(), uint8_t('o'));
    ASSERT_TRUE(pages.WritePage(old, page, nullptr, -1));
  }
  TPageRun run;
  run.Reset(2, 6, 4096);
  for (int32_t k = 0; k < 6; ++k) {
    TPageFileManager::SetRunHeader(run, k, -1, kPageTypeFileData, kEncryptionNone);
    std::memset(run.Data(k), 'n', 4064);
  }
  int32_t written = -1;
  WithWritesRefusedFrom(kPartHeaderSize + 5 * 4096,
                        [&] { written = pages.WritePageRun(run, nullptr); });
  EXPECT_EQ(written, 3);  // pages 2, 3 and 4
  EXPECT_EQ(pages.LastError(), kErrWritePageHeader);
  EXPECT_EQ(pages.LastErrorPage(), 5);

  TPageRecord back;
  pages.InitPageRecord(back);
  for (int32_t page = 1; page < 8; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    ASSERT_TRUE(pages.ReadPage(back, page, false, nullptr, -1));
    EXPECT_EQ(back.Data[4000], page >= 2 && page <= 4 ? 'n' : 'o');
  }
}

}  // namespace
}  // namespace ferrox
