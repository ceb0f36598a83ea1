// The free-space maps: the first pages of each geometry, growth by whole extents, the second
// PFS page and GAM/SGAM pair, extents freed whole, hints, map pages laid out by hand, and
// long random sequences of requests and releases that check the counters and the bits.
#include "storage/container/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::ReadAll;
using testing::Word;
using testing::XorWords;

struct TGeometry {
  const char* Name;
  int32_t PageSize;
  int32_t ExtentPages;
  int32_t PFSExtents;  // XP of the geometry table
  int32_t GAMExtents;  // XG
};
const TGeometry kGeometries[] = {
    {"compact", 544, 2, 2048, 4096},
    {"normal", 4096, 8, 4064, 32512},
    {"large", 8192, 16, 4080, 65280},
};
// Small pages with one and with three pages per extent: the map pages of a new GAM range
// spill into the following extents, or just fit into one.
const TGeometry kSmallGeometries[] = {
    {"compact", 544, 2, 2048, 4096},
    {"one page per extent", 544, 1, 4096, 4096},
    {"three pages per extent", 544, 3, 1362, 4080},
};

std::unique_ptr<TPageFileManager> MemoryContainer(const TGeometry& g) {
  return std::make_unique<TPageFileManager>("memory.kvd", -1, g.ExtentPages, g.PageSize, true, "",
                                            "", "", kCofraCreateMode);
}

std::vector<int32_t> Take(TFreeSpaceManager& fsm, int32_t count, int32_t hint = 0,
                          bool dedicated = false) {
  std::vector<int32_t> list;
  EXPECT_TRUE(fsm.GetPages(count, hint, list, dedicated));
  return list;
}

TEST(FreeSpaceManager, DerivedSizesFollowTheGeometryTable) {
  for (const TGeometry& g : kGeometries) {
    auto pages = MemoryContainer(g);
    TFreeSpaceGeometry geometry(pages->Header());
    EXPECT_EQ(geometry.PFSBytes, g.PageSize - 32) << g.Name;
    EXPECT_EQ(geometry.GAMBytes, g.PageSize - 32) << g.Name;
    EXPECT_EQ(geometry.PFSExtents, g.PFSExtents) << g.Name;
    EXPECT_EQ(geometry.GAMExtents, g.GAMExtents) << g.Name;
  }
}

TEST(FreeSpaceManager, FirstPageOfANormalContainerIsPageFourAndMapPagesAreLaidOut) {
  TTempFolder folder;
  const std::string path = folder.File("maps.kvd");
  {
    TPageFileManager pages(path, -1, 8, 4096, false, "", "", "", kCofraCreateMode);
    TFreeSpaceManager fsm(pages);
    EXPECT_EQ(Take(fsm, 1), std::vector<int32_t>{4});
    EXPECT_EQ(pages.Header().PageCount, 9);
    EXPECT_EQ(pages.Header().PFSPageCount, 1);
    EXPECT_EQ(pages.Header().GAMPageCount, 1);
  }
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), kPartHeaderSize + 9 * 4096);
  auto page = [&](int n) { return kPartHeaderSize + size_t(n) * 4096; };
  const struct {
    int PageNo;
    uint8_t Type;
    uint8_t FirstByte;  // bits of pages (PFS) or extents (GAM, SGAM) 0..7
    uint8_t OtherBytes;
  } expected[] = {
      {1, kPageTypePFS, 0xF0, 0xFF},   // pages 1-4 used, the rest free
      {2, kPageTypeGAM, 0xFE, 0xFF},   // extent 0 not wholly free
      {3, kPageTypeSGAM, 0x01, 0x00},  // extent 0 in mixed use
  };
  for (const auto& e : expected) {
    const size_t at = page(e.PageNo);
    EXPECT_EQ(file[at + 8], e.Type) << e.PageNo;
    EXPECT_EQ(file[at + 9], 0) << e.PageNo;
    EXPECT_EQ(Word(file, at + 4), XorWords(file.data() + at + 32, 4064)) << e.PageNo;
    EXPECT_EQ(file[at + 32], e.FirstByte) << e.PageNo;
    EXPECT_EQ(file[at + 33], e.OtherBytes) << e.PageNo;
    EXPECT_EQ(file[at + 32 + 4063], e.OtherBytes) << e.PageNo;
  }
  EXPECT_EQ(Word(file, kPartHeaderSize + 28), 1u);  // GAMPageCount
  EXPECT_EQ(Word(file, kPartHeaderSize + 32), 1u);  // PFSPageCount
}

// A map page is written when its bits change, and only then. A mark put into a reserved
// byte of the header of pages 1 to 3 on disk (PFS, GAM, SGAM) stays where the page was not
// written again: a page taken from the middle of a mixed extent rewrites the PFS page only;
// the last free page of the extent, and giving a page of the full extent back, rewrite the
// GAM and SGAM pages too.
TEST(FreeSpaceManager, MapPagesAreWrittenOnlyWhenTheirBitsChange) {
  TTempFolder folder;
  const std::string path = folder.File("marks.kvd");
  TPageFileManager pages(path, -1, 8, 4096, false, "", "", "", kCofraCreateMode);
  TFreeSpaceManager fsm(pages);
  ASSERT_EQ(Take(fsm, 1), std::vector<int32_t>{4});
  constexpr size_t kMarkAt = 31;  // page header bytes 11 to 31 are reserved
  const auto mark = [&] {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (int pageNo = 1; pageNo <= 3; ++pageNo) {
      file.seekp(std::streamoff(kPartHeaderSize + size_t(pageNo) * 4096 + kMarkAt));
      file.put(char(0x5A));
    }
  };
  const auto marked = [&] {
    const std::vector<uint8_t> file = ReadAll(path);
    std::vector<bool> result;
    for (int pageNo = 1; pageNo <= 3; ++pageNo)
      result.push_back(file[kPartHeaderSize + size_t(pageNo) * 4096 + kMarkAt] == 0x5A);
    return result;
  };
  mark();
  EXPECT_EQ(Take(fsm, 1, 5), std::vector<int32_t>{5});  // extent 0 stays mixed
  EXPECT_EQ(marked(), (std::vector<bool>{false, true, true}));
  mark();
  EXPECT_EQ(Take(fsm, 3, 6), (std::vector<int32_t>{6, 7, 8}));  // extent 0 is full
  EXPECT_EQ(marked(), (std::vector<bool>{false, false, false}));
  mark();
  fsm.FreePages({7});  // extent 0 mixed again
  EXPECT_EQ(marked(), (std::vector<bool>{false, false, false}));
  mark();
  fsm.FreePages({8});  // still mixed
  EXPECT_EQ(marked(), (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(fsm.ExtentIsFree(0));
  EXPECT_TRUE(fsm.ExtentIsMixed(0));
}

TEST(FreeSpaceManager, CompactContainerPutsTheSGAMPageIntoTheSecondExtent) {
  auto pages = MemoryContainer(kGeometries[0]);
  TFreeSpaceManager fsm(*pages);
  EXPECT_EQ(Take(fsm, 1), std::vector<int32_t>{4});
  EXPECT_EQ(pages->Header().PageCount, 5);
  EXPECT_EQ(fsm.ExtentCount(), 2);
  EXPECT_EQ(fsm.FreeExtentCount(), 0);
  EXPECT_EQ(fsm.MixedExtentCount(), 0);  // both extents are full
  EXPECT_EQ(Take(fsm, 1), std::vector<int32_t>{5});  // the first page of the next extent
  EXPECT_EQ(pages->Header().PageCount, 7);
}

TEST(FreeSpaceManager, GrowthIsByWholeExtentsAndMakesSecondMapPages) {
  for (const TGeometry& g : kSmallGeometries) {
    auto pages = MemoryContainer(g);
    TFreeSpaceManager fsm(*pages);
    // Enough pages to need a second GAM page.
    const int32_t wanted = g.GAMExtents * g.ExtentPages;
    const std::vector<int32_t> list = Take(fsm, wanted);
    ASSERT_EQ(int32_t(list.size()), wanted) << g.Name;
    EXPECT_EQ((pages->Header().PageCount - 1) % g.ExtentPages, 0) << g.Name;
    const int32_t secondPFS = 1 + g.PFSExtents * g.ExtentPages;
    const int32_t secondGAM = 2 + g.GAMExtents * g.ExtentPages;
    ASSERT_GE(fsm.PFSPageMap().size(), 2u) << g.Name;
    EXPECT_EQ(fsm.PFSPageMap()[1], secondPFS) << g.Name;
    ASSERT_EQ(fsm.GAMPageMap().size(), 2u) << g.Name;
    EXPECT_EQ(fsm.GAMPageMap()[1], secondGAM) << g.Name;
    const std::set<int32_t> handed(list.begin(), list.end());
    EXPECT_EQ(handed.size(), list.size()) << g.Name;
    for (int32_t mapPage : {1, 2, 3, secondPFS, secondGAM, secondGAM + 1})
      EXPECT_EQ(handed.count(mapPage), 0u) << g.Name << " page " << mapPage;
  }
}

TEST(FreeSpaceManager, FreedExtentBecomesWhollyFreeAndIsTakenWholeByADedicatedRequest) {
  auto pages = MemoryContainer(kGeometries[1]);
  TFreeSpaceManager fsm(*pages);
  Take(fsm, 5);                                   // fills extent 0 (pages 4-8)
  const std::vector<int32_t> second = Take(fsm, 8);  // extent 1 whole: pages 9-16
  EXPECT_EQ(second.front(), 9);
  fsm.FreePages(second);
  EXPECT_TRUE(fsm.ExtentIsFree(1));
  EXPECT_FALSE(fsm.ExtentIsMixed(1));
  EXPECT_EQ(fsm.FreeExtentCount(), 1);
  EXPECT_EQ(Take(fsm, 8, 0, true), second);
  EXPECT_FALSE(fsm.ExtentIsFree(1));
  EXPECT_FALSE(fsm.ExtentIsMixed(1));
}

TEST(FreeSpaceManager, HintExtentIsSearchedFirstWhateverItsBits) {
  auto pages = MemoryContainer(kGeometries[1]);
  TFreeSpaceManager fsm(*pages);
  const std::vector<int32_t> all = Take(fsm, 5 + 8 + 8);  // extents 0, 1 and 2 full
  fsm.FreePages({12});
  fsm.FreePages({20});
  // Page 12 lies in extent 1; a hint there finds it before the scan reaches page 20's extent.
  EXPECT_EQ(Take(fsm, 1, 10), std::vector<int32_t>{12});
  EXPECT_EQ(Take(fsm, 1), std::vector<int32_t>{20});
}

// The first page of a mixed extent, freed and taken again, must not count as a wholly free
// extent disappearing: the counters must keep matching the bits.
TEST(FreeSpaceManager, TakingTheFirstPageOfAMixedExtentKeepsTheCountersRight) {
  auto pages = MemoryContainer(kGeometries[1]);
  TFreeSpaceManager fsm(*pages);
  Take(fsm, 5);
  Take(fsm, 8);  // extent 1: pages 9-16
  fsm.FreePages({9});
  EXPECT_EQ(fsm.FreeExtentCount(), 0);
  EXPECT_EQ(fsm.MixedExtentCount(), 1);
  EXPECT_EQ(Take(fsm, 1), std::vector<int32_t>{9});
  EXPECT_EQ(fsm.FreeExtentCount(), 0);
  EXPECT_EQ(fsm.MixedExtentCount(), 0);
  EXPECT_EQ(Take(fsm, 3).size(), 3u);  // grows the container
}

int32_t CountBits(const TFreeSpaceManager& fsm, bool gam) {
  int32_t count = 0;
  for (int32_t j = 0; j < fsm.ExtentCount(); ++j)
    count += gam ? fsm.ExtentIsFree(j) : fsm.ExtentIsMixed(j);
  return count;
}

void CheckMapsAgree(const TFreeSpaceManager& fsm, const std::set<int32_t>& held, int32_t pageCount,
                    const char* name) {
  ASSERT_EQ(CountBits(fsm, true), fsm.FreeExtentCount()) << name;
  ASSERT_EQ(CountBits(fsm, false), fsm.MixedExtentCount()) << name;
  const int32_t e = fsm.Geometry().ExtentPages;
  for (int32_t j = 0; j < fsm.ExtentCount(); ++j) {
    int32_t free = 0;
    for (int32_t p = 1 + j * e; p < 1 + (j + 1) * e; ++p) {
      const bool used = held.count(p) || fsm.IsMapPage(p);
      ASSERT_EQ(fsm.PageIsFree(p), !used) << name << " page " << p;
      free += !used;
    }
    ASSERT_EQ(fsm.ExtentIsFree(j), free == e) << name << " extent " << j;
    ASSERT_FALSE(fsm.ExtentIsFree(j) && fsm.ExtentIsMixed(j)) << name << " extent " << j;
  }
  ASSERT_LE(1 + fsm.ExtentCount() * e, pageCount) << name;
}

TEST(FreeSpaceManager, LongRandomSequencesNeverFailAndNeverHandOutAUsedPage) {
  std::vector<TGeometry> geometries(std::begin(kGeometries), std::end(kGeometries));
  geometries.insert(geometries.end(), std::begin(kSmallGeometries) + 1, std::end(kSmallGeometries));
  for (const TGeometry& g : geometries) {
    for (bool withHints : {false, true}) {
      auto pages = MemoryContainer(g);
      auto fsm = std::make_unique<TFreeSpaceManager>(*pages);
      std::mt19937 random(1234 + g.PageSize + withHints);
      std::set<int32_t> held;
      std::vector<int32_t> heldList;
      for (int step = 0; step < 3000; ++step) {
        if (heldList.empty() || random() % 5 < 3) {
          const int32_t count = 1 + int32_t(random() % (3 * g.ExtentPages));
          const int32_t hint =
              withHints && !heldList.empty() ? heldList[random() % heldList.size()] + 1 : 0;
          const bool dedicated = random() % 4 == 0;
          std::vector<int32_t> list;
          ASSERT_NO_THROW(ASSERT_TRUE(fsm->GetPages(count, hint, list, dedicated)))
              << g.Name << " step " << step;
          ASSERT_EQ(int32_t(list.size()), count);
          for (int32_t p : list) {
            ASSERT_FALSE(held.count(p)) << g.Name << " page handed out twice: " << p;
            ASSERT_FALSE(fsm->IsMapPage(p)) << g.Name << " map page handed out: " << p;
            ASSERT_LT(p, pages->Header().PageCount);
            held.insert(p);
            heldList.push_back(p);
          }
        } else {
          std::shuffle(heldList.begin(), heldList.end(), random);
          const size_t n = 1 + random() % std::min<size_t>(heldList.size(), 2 * g.ExtentPages);
          std::vector<int32_t> release(heldList.end() - n, heldList.end());
          heldList.resize(heldList.size() - n);
          for (int32_t p : release) held.erase(p);
          fsm->FreePages(release);
        }
        if (step % 100 == 0) CheckMapsAgree(*fsm, held, pages->Header().PageCount, g.Name);
      }
      CheckMapsAgree(*fsm, held, pages->Header().PageCount, g.Name);
      // The maps on disk say the same as the maps in memory.
      fsm = std::make_unique<TFreeSpaceManager>(*pages);
      CheckMapsAgree(*fsm, held, pages->Header().PageCount, g.Name);
    }
  }
}

// Files of one extent and one page, each taken as a dedicated request as a growing file
// does: the rest of each last extent must be found by a later request instead of the
// container growing.
TEST(FreeSpaceManager, TheRestOfADedicatedExtentStaysFindable) {
  for (const TGeometry& g : kGeometries) {
    auto pages = MemoryContainer(g);
    TFreeSpaceManager fsm(*pages);
    for (int file = 0; file < 40; ++file) {
      const std::vector<int32_t> first = Take(fsm, g.ExtentPages + 1, 0, true);
      ASSERT_EQ(first.size(), size_t(g.ExtentPages + 1)) << g.Name;
    }
    int32_t free = 0;
    for (int32_t page = 1; page < pages->Header().PageCount; ++page) free += fsm.PageIsFree(page);
    ASSERT_GT(free, 0) << g.Name;
    const int32_t pageCount = pages->Header().PageCount;
    EXPECT_EQ(Take(fsm, free).size(), size_t(free)) << g.Name;
    EXPECT_EQ(pages->Header().PageCount, pageCount) << g.Name << ": the container grew";
  }
}

}  // namespace
}  // namespace ferrox
