// Growth in cache blocks: the stream lengthened to the end of the block that holds its new
// end (sizes worked out by hand from the part layout), cut to the page count at Flush and
// close, never a part made early; copies of a store's files taken after each write, while
// they are longer than their pages, open sound; a write refused in the middle of a run that
// crosses into the next part keeps the pages before the one refused and names it.
#include "storage/container/page_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/testing/file_size_limit.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_store.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::ReadAll;
using testing::Word;

constexpr int64_t kP = 4096;
constexpr int32_t kD = 4064;

uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

std::unique_ptr<TPageFileManager> CreatePages(const std::string& path, int64_t partSize = -1) {
  auto pages = std::make_unique<TPageFileManager>(path, partSize, 8, 4096, false, "", "", "",
                                                  kCofraCreateMode);
  pages->GrowInCacheBlocks();
  return pages;
}

// The page count as the header on disk holds it.
uint32_t PageCountOnDisk(const std::string& path) { return Word(ReadAll(path), kPartHeaderSize + 48); }

TEST(CacheBlockGrowth, TheStreamEndsOnABlockWhileOpenAndOnItsPagesAfterFlushAndClose) {
  TTempFolder folder;
  const std::string path = folder.File("grow.kvd");
  auto pages = CreatePages(path);
  ASSERT_TRUE(pages->AddPages(8));  // 9 pages end at 280 + 9 * 4096 = 37144
  EXPECT_EQ(SizeOf(path), 65536u);
  EXPECT_EQ(PageCountOnDisk(path), 9u);
  ASSERT_TRUE(pages->AddPages(8));  // 17 pages: 69912, into the second block
  EXPECT_EQ(SizeOf(path), 131072u);
  EXPECT_EQ(PageCountOnDisk(path), 17u);
  ASSERT_TRUE(pages->AddPages(1));  // 18 pages: 74008, inside what the file holds
  EXPECT_EQ(SizeOf(path), 131072u);
  EXPECT_EQ(PageCountOnDisk(path), 18u);
  pages->Flush();
  EXPECT_EQ(SizeOf(path), kPartHeaderSize + 18 * kP);
  ASSERT_TRUE(pages->AddPages(8));
  EXPECT_EQ(SizeOf(path), 131072u);
  pages.reset();
  EXPECT_EQ(SizeOf(path), kPartHeaderSize + 26 * kP);

  // Without the setting (the page file alone) every growth takes the exact size.
  TPageFileManager plain(path, -1, 8, 4096, false, "", "", "", kCofraOpenReadWrite | kCofraShareDenyWrite);
  ASSERT_TRUE(plain.AddPages(8));
  EXPECT_EQ(SizeOf(path), kPartHeaderSize + 34 * kP);
}

// A disk that refuses the block's end but not the pages' end still gives the pages; one
// that refuses both refuses the pages and keeps the page count.
TEST(CacheBlockGrowth, ABlockEndTheFileSystemRefusesFallsBackToThePagesEnd) {
  TTempFolder folder;
  const std::string path = folder.File("full.kvd");
  auto pages = CreatePages(path);
  {
    testing::TFileSizeLimit limit(kPartHeaderSize + 9 * kP);
    ASSERT_TRUE(pages->AddPages(8));
    EXPECT_EQ(SizeOf(path), kPartHeaderSize + 9 * kP);
    EXPECT_FALSE(pages->AddPages(1));
  }
  EXPECT_EQ(pages->Header().PageCount, 9);
  EXPECT_EQ(PageCountOnDisk(path), 9u);
}

// Parts of 100,280 bytes (Q = 100,000): the block's end is taken only inside the part that
// holds the end; where it would pass the part's end, the exact size is.
TEST(CacheBlockGrowth, GrowthInBlocksNeverMakesAPartEarly) {
  TTempFolder folder;
  const std::string path = folder.File("parts.kvd");
  const std::string second = path + "1";
  auto pages = CreatePages(path, 100280);
  ASSERT_TRUE(pages->AddPages(8));  // 36864 logical bytes: file end 37144 -> 65536
  EXPECT_EQ(SizeOf(path), 65536u);
  ASSERT_TRUE(pages->AddPages(14));  // 23 pages, 94208: file end 94488; 131072 passes the part
  EXPECT_EQ(SizeOf(path), 94488u);
  EXPECT_FALSE(std::filesystem::exists(second));
  ASSERT_TRUE(pages->AddPages(2));  // 25 pages, 102400: part 1 ends at 280 + 2400 -> 65536
  EXPECT_EQ(SizeOf(path), 100280u);
  EXPECT_EQ(SizeOf(second), 65536u);
  pages->Flush();
  EXPECT_EQ(SizeOf(second), kPartHeaderSize + 2400);
}

std::string Pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char(1 + (i * 31 + size_t(seed) * 17) % 251);
  return bytes;
}

std::string ReadWhole(TCofraStore& store, const std::string& name) {
  const int32_t handle = store.FileOpen(name, kCofraOpenRead);
  EXPECT_GE(handle, 0);
  std::string content(size_t(std::max<int64_t>(store.FileSize(handle), 0)), '\0');
  EXPECT_EQ(store.FileRead(handle, content.data(), int32_t(content.size())), int32_t(content.size()));
  store.FileClose(handle);
  return content;
}

// Copies every part file of the container into folder, under the same names.
void CopyParts(const std::string& path, const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string name = std::filesystem::path(path).filename().string();
  for (int part = 0;; ++part) {
    const std::string from = part == 0 ? path : path + std::to_string(part);
    if (!std::filesystem::exists(from)) break;
    std::filesystem::copy_file(from, folder + "/" + (part == 0 ? name : name + std::to_string(part)),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A file written in pieces of odd sizes over parts of three blocks and 5000 bytes: after
// every write a copy of the part files, taken as a crash would leave them, opens with no
// problem for the checker and with the file as far as its entry says; at least some copies
// are longer than their pages, and after Flush the logical stream is its pages exactly.
TEST(CacheBlockGrowth, CopiesTakenAfterEachWriteOpenSound) {
  TTempFolder folder;
  const std::string path = folder.File("c.kvd");
  const std::string copies = folder.File("copies");
  const int64_t partSize = kPartHeaderSize + 3 * 65536 + 5000;
  auto store = std::make_unique<TCofraStore>(path, partSize, 8, 4096, 0, "", "", "", false,
                                             kCofraCreateMode);
  const int32_t handle = store->FileOpen("f.dat", kCofraCreateMode);
  std::string model;
  int longer = 0;
  const size_t sizes[] = {1, 4063, 4065, 65536, 70001, 3, 123457, 8128, 99999, 65536, 150001};
  int seed = 0;
  for (const size_t size : sizes) {
    const std::string piece = Pattern(size, seed++);
    ASSERT_EQ(store->FileWrite(handle, piece.data(), int32_t(size)), int32_t(size));
    model += piece;
    const int64_t pagesEnd = int64_t(store->PageFile().Header().PageCount) * kP;
    if (int64_t(testing::LogicalBytes(path).size()) > pagesEnd) ++longer;
    CopyParts(path, copies);
    const std::string copy = copies + "/c.kvd";
    SCOPED_TRACE("after " + std::to_string(model.size()) + " bytes");
    for (const TCofraProblem& problem : TCofraChecker(copy, "").Check()) ADD_FAILURE() << problem.ToString();
    TCofraStore reopened(copy, partSize, 8, 4096, 0, "", "", "", false, kCofraOpenRead | kCofraShareDenyNone);
    EXPECT_TRUE(ReadWhole(reopened, "f.dat") == model);
  }
  EXPECT_GT(longer, 0);
  store->FileClose(handle);
  store->Flush();
  EXPECT_EQ(int64_t(testing::LogicalBytes(path).size()),
            int64_t(store->PageFile().Header().PageCount) * kP);
  store.reset();
  TCofraStore reopened(path, partSize, 8, 4096, 0, "", "", "", false, kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_TRUE(ReadWhole(reopened, "f.dat") == model);
}

// Parts of 20 pages: page 19 is the last of part 0. A write of six new pages from page 17
// runs over the part boundary; refused from page 19's file offset on, it keeps pages 17
// and 18, names page 19 and counts two pages; the container then reopens sound.
TEST(CacheBlockGrowth, AWriteRefusedInARunAcrossTwoPartsKeepsThePagesBeforeIt) {
  TTempFolder folder;
  const std::string path = folder.File("r.kvd");
  const int64_t partSize = kPartHeaderSize + 20 * kP;
  auto store = std::make_unique<TCofraStore>(path, partSize, 8, 4096, 0, "", "", "", false,
                                             kCofraCreateMode);
  const int32_t handle = store->FileOpen("f.dat", kCofraCreateMode);
  const std::string first = Pattern(11 * kD, 1);
  ASSERT_EQ(store->FileWrite(handle, first.data(), int32_t(first.size())), int32_t(first.size()));
  // Free extents beforehand (pages 17 to 32), so that the growth needs no longer file.
  std::vector<int32_t> spare;
  ASSERT_TRUE(store->FreeSpace().GetPages(16, 17, spare, true));
  ASSERT_EQ(spare.front(), 17);
  store->FreeSpace().FreePages(spare);

  const std::string fresh = Pattern(6 * kD, 2);
  int32_t written = -1;
  {
    testing::TFileSizeLimit limit(size_t(kPartHeaderSize + 19 * kP));
    written = store->FileWrite(handle, fresh.data(), int32_t(fresh.size()));
  }
  EXPECT_EQ(written, 2 * kD);
  EXPECT_EQ(store->LastErrorPage(), 19);
  EXPECT_NE(store->LastError(), 0);
  const TDirEntry entry = store->Directory().ReadEntry(store->Directory().FindEntry("f.dat"));
  const std::vector<int32_t> data = *store->PageMaps().GetMaps(entry).DataPages;
  ASSERT_EQ(std::vector<int32_t>(data.begin() + 11, data.end()), (std::vector<int32_t>{17, 18}));
  store->FileClose(handle);
  store.reset();

  for (const TCofraProblem& problem : TCofraChecker(path, "").Check()) ADD_FAILURE() << problem.ToString();
  TCofraStore reopened(path, partSize, 8, 4096, 0, "", "", "", false, kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_TRUE(ReadWhole(reopened, "f.dat") == first + fresh.substr(0, 2 * kD));
}

}  // namespace
}  // namespace ferrox
