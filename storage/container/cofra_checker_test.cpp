// The consistency checker: a sound container has no problems; a leak, a page used by two
// files, a page in use marked free, a damaged data page and a damaged header are each
// reported with the page concerned; leaks and unfindable free pages only as warnings, and
// map bits that only steer the search not at all.
#include "storage/container/cofra_checker.h"

#include <gtest/gtest.h>

#include "platform/locale/use_locale.h"
#include "platform/system/little_endian.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::kPartHeaderSize;
using testing::OpenStore;
using testing::ReadAll;
using testing::WriteAll;

class CofraCheckerTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseLocale("en_US.UTF-8");
    auto store = CreateStore(Path);
    for (const char* name : {"a.dat", "b.dat"}) {
      const int32_t h = store->FileOpen(name, kCofraCreateMode);
      const std::string bytes(9000, name[0]);
      store->FileWrite(h, bytes.data(), int32_t(bytes.size()));
      store->FileClose(h);
    }
  }

  std::vector<int32_t> DataPagesOf(TCofraStore& store, const std::string& name) {
    return *store.PageMaps().GetMaps(store.Directory().ReadEntry(store.Directory().FindEntry(name))).DataPages;
  }

  // Whether a problem names page with text containing what.
  bool Reported(const std::vector<TCofraProblem>& problems, int32_t page, const std::string& what) {
    for (const TCofraProblem& p : problems)
      if (p.PageNo == page && p.Text.find(what) != std::string::npos) return true;
    return false;
  }

  TTempFolder Folder;
  std::string Path = Folder.File("check.kvd");
};

TEST_F(CofraCheckerTest, SoundContainerHasNoProblems) {
  EXPECT_TRUE(TCofraChecker(Path, "").Check().empty());
}

TEST_F(CofraCheckerTest, LeakIsReported) {
  std::vector<int32_t> leaked;
  {
    auto store = OpenStore(Path);
    ASSERT_TRUE(store->FreeSpace().GetPages(1, 0, leaked, false));
  }
  const auto problems = TCofraChecker(Path, "").Check();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(Reported(problems, leaked[0], "leak")) << problems[0].ToString();
  EXPECT_TRUE(problems[0].Warning);  // space lost, no content at risk
}

// Sets bit index of the bitmap in a free-space map page of the file and makes its XOR32
// checksum right again, as the format's own allocator could have left it.
void SetMapBit(std::vector<uint8_t>& file, int32_t pageNo, int32_t pageSize, int64_t index,
               bool value) {
  const size_t data = kPartHeaderSize + size_t(pageNo) * size_t(pageSize) + 32;
  const uint8_t mask = uint8_t(1u << (index % 8));
  uint8_t& byte = file[data + size_t(index / 8)];
  byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  const uint32_t sum = testing::XorWords(file.data() + data, size_t(pageSize - 32));
  PutU32LE(file.data() + data - 32 + 4, sum);
}

// The allocator of the format marks the full extent 0 of a compact container as mixed
// (its SGAM page lies in extent 1) and leaves the GAM bit of the extent that opens a second
// PFS range set beside the new PFS page. Both only steer a search over PFS bits.
TEST_F(CofraCheckerTest, BitsThatOnlySteerTheSearchAreNoProblem) {
  const std::string path = Folder.File("compact.kvd");
  {
    auto store = CreateStore(path, testing::kCompact);
    const int32_t h = store->FileOpen("big.dat", kCofraCreateMode);
    const std::string bytes(2100 * 2 * 512, 'b');  // beyond extent 2048, the second PFS range
    ASSERT_EQ(store->FileWrite(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    ASSERT_EQ(store->FreeSpace().PFSPageMap().size(), 2u);
  }
  std::vector<uint8_t> file = ReadAll(path);
  SetMapBit(file, 3, 544, 0, true);     // SGAM: extent 0 mixed
  SetMapBit(file, 2, 544, 2048, true);  // GAM: extent 2048 wholly free
  WriteAll(path, file);
  for (const TCofraProblem& problem : TCofraChecker(path, "").Check()) ADD_FAILURE() << problem.ToString();
}

// Free pages in an extent that neither map lets a search find are lost like a leak.
TEST_F(CofraCheckerTest, FreePagesNoSearchFindsAreAWarning) {
  int32_t page = 0;
  {
    auto store = OpenStore(Path);
    ASSERT_TRUE(store->DeleteFile("b.dat"));
    std::vector<int32_t> taken;
    ASSERT_TRUE(store->FreeSpace().GetPages(1, 0, taken, false));
    page = taken[0];
    ASSERT_FALSE(store->FreeSpace().ExtentIsFree((page - 1) / 8));
  }
  std::vector<uint8_t> file = ReadAll(Path);
  const int32_t extent = (page - 1) / 8;
  SetMapBit(file, 3, 4096, extent, false);  // SGAM bit cleared: the extent looks full
  WriteAll(Path, file);
  const auto problems = TCofraChecker(Path, "").Check();
  ASSERT_TRUE(Reported(problems, extent * 8 + 1, "marked for no search"));
  for (const TCofraProblem& problem : problems) EXPECT_TRUE(problem.Warning) << problem.ToString();
}

TEST_F(CofraCheckerTest, PageInUseMarkedFreeIsReported) {
  int32_t page = 0;
  {
    auto store = OpenStore(Path);
    page = DataPagesOf(*store, "a.dat")[1];
    store->FreeSpace().FreePages({page});
  }
  EXPECT_TRUE(Reported(TCofraChecker(Path, "").Check(), page, "marked free"));
}

TEST_F(CofraCheckerTest, PageUsedByTwoFilesIsReported) {
  int32_t shared = 0;
  int32_t orphan = 0;
  {
    auto store = OpenStore(Path);
    shared = DataPagesOf(*store, "a.dat")[0];
    orphan = DataPagesOf(*store, "b.dat")[0];
    const int32_t mapPage = store->Directory().ReadEntry(store->Directory().FindEntry("b.dat")).FirstMapPageNo;
    TPageRecord record;
    store->PageFile().InitPageRecord(record);
    ASSERT_TRUE(store->PageFile().ReadPage(record, mapPage, false, nullptr, -1));
    PutI32LE(record.Data.data(), shared);
    ASSERT_TRUE(store->PageFile().WritePage(record, mapPage, nullptr, -1));
  }
  const auto problems = TCofraChecker(Path, "").Check();
  EXPECT_TRUE(Reported(problems, shared, "used twice"));
  EXPECT_TRUE(Reported(problems, orphan, "leak"));
}

TEST_F(CofraCheckerTest, DamagedDataPageAndDamagedHeaderAreReported) {
  int32_t page = 0;
  {
    auto store = OpenStore(Path);
    page = DataPagesOf(*store, "b.dat")[2];
  }
  std::vector<uint8_t> file = ReadAll(Path);
  file[kPartHeaderSize + size_t(page) * 4096 + 100] ^= 0xFF;
  WriteAll(Path, file);
  EXPECT_TRUE(Reported(TCofraChecker(Path, "").Check(), page, "checksum"));

  file[kPartHeaderSize + 30] ^= 0xFF;
  WriteAll(Path, file);
  const auto problems = TCofraChecker(Path, "").Check();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(Reported(problems, 0, "header is corrupted"));
}

}  // namespace
}  // namespace ferrox
