// The page file while it defers writes: pages held in any order go out in runs that leave the
// bytes of the same pages written one by one, across part boundaries that cut pages in two;
// the header waits for the end; a write-out refused part-way keeps the pages
// before the refusal, names the first one lost, and every later page operation fails.
#include "storage/container/page_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/os/testing/file_size_limit.h"
#include "storage/container/cofra_settings.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::LogicalBytes;
using testing::ReadAll;

constexpr int32_t kP = 4096;
constexpr int32_t kD = kP - 32;

void WriteContentPage(TPageFileManager& pages, int32_t pageNo, int32_t round) {
  TPageRecord record;
  pages.InitPageRecord(record);
  record.NextPage = pageNo + 1000;
  record.PageType = kPageTypeFileData;
  record.ChecksumType = CofraPageChecksumType();
  for (int32_t i = 0; i < kD; ++i) record.Data[size_t(i)] = uint8_t(pageNo * 29 + i * 3 + round);
  ASSERT_TRUE(pages.WritePage(record, pageNo, nullptr, -1)) << pageNo;
}

// Parts whose payload is two and a half pages and three bytes. Twelve pages written out of
// order while deferring, some twice, leave what the same last writes leave one by one; until
// the held pages go out the header still counts one page and the parts hold the header only.
TEST(PageDeferral, HeldPagesLeaveTheBytesOfPagesWrittenOneByOne) {
  TTempFolder folder;
  const int64_t partSize = kPartHeaderSize + 2 * kP + kP / 2 + 3;
  const std::vector<int32_t> order = {7, 3, 12, 1, 2, 9, 3, 11, 4, 10, 5, 6, 8, 12};
  const std::string oneByOne = folder.File("one.kvd");
  {
    TPageFileManager pages(oneByOne, partSize, 8, kP, false, "", "", "", kCofraCreateMode);
    ASSERT_TRUE(pages.AddPages(12));
    for (size_t k = 0; k < order.size(); ++k) WriteContentPage(pages, order[k], int32_t(k));
  }
  const std::string deferred = folder.File("held.kvd");
  TPageFileManager pages(deferred, partSize, 8, kP, false, "", "", "", kCofraCreateMode);
  pages.BeginDeferral();
  ASSERT_TRUE(pages.AddPages(12));
  for (size_t k = 0; k < order.size(); ++k) WriteContentPage(pages, order[k], int32_t(k));
  EXPECT_EQ(testing::Word(LogicalBytes(deferred), 48), 1u);  // the header's page count
  pages.WriteDeferredPages();
  pages.EndDeferral();
  pages.Flush();
  EXPECT_TRUE(std::filesystem::exists(deferred + "5"));  // the pages span several parts
  EXPECT_EQ(LogicalBytes(deferred), LogicalBytes(oneByOne));
}

// Refuses writes at or beyond limit bytes of a file (the disk is full there) for the action.
void WithWritesRefusedFrom(size_t limit, const std::function<void()>& action) {
  testing::TFileSizeLimit refused(limit);
  action();
}

// Pages 2 to 9 held, the disk full from page 6 on: pages 2 to 5 reach it, the failure names
// page 6, and from then on every write and read fails with its code and page.
TEST(PageDeferral, AWriteOutRefusedPartWayKeepsThePagesBeforeAndStopsEveryLaterOperation) {
  TTempFolder folder;
  const std::string path = folder.File("full.kvd");
  TPageFileManager pages(path, -1, 8, kP, false, "", "", "", kCofraCreateMode);
  ASSERT_TRUE(pages.AddPages(9));
  pages.Flush();
  pages.BeginDeferral();
  for (int32_t page = 9; page >= 2; --page) WriteContentPage(pages, page, 0);
  std::string message;
  WithWritesRefusedFrom(kPartHeaderSize + 6 * kP, [&] {
    try {
      pages.WriteDeferredPages();
    } catch (const Exception& error) {
      message = error.what();
    }
  });
  EXPECT_EQ(message, "TPageFileManager.WriteDeferredPages - can not save page, pageNo = 6");
  const std::vector<uint8_t> bytes = ReadAll(path);
  for (int32_t page = 2; page <= 5; ++page)
    EXPECT_EQ(bytes[kPartHeaderSize + size_t(page) * kP + 40], uint8_t(page * 29 + 8 * 3)) << page;
  for (int32_t page = 6; page <= 9; ++page) EXPECT_EQ(bytes[kPartHeaderSize + size_t(page) * kP + 40], 0) << page;

  TPageRecord record;
  pages.InitPageRecord(record);
  record.PageType = kPageTypeFileData;
  EXPECT_FALSE(pages.WritePage(record, 1, nullptr, -1));
  EXPECT_EQ(pages.LastErrorPage(), 6);
  EXPECT_FALSE(pages.ReadPage(record, 2, false, nullptr, -1));
  EXPECT_EQ(pages.LastError(), kErrWritePageHeader);
  EXPECT_THROW(pages.SaveHeader(), Exception);
  EXPECT_TRUE(ReadAll(path) == bytes);
}

}  // namespace
}  // namespace ferrox
