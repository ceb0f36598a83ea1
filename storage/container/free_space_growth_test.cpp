// A growth of the container that the file system refuses, at the point where it would add
// a second PFS page and at a plain extent: the maps are as before the request, bit for
// bit, and the same request succeeds once the file may grow.
#include "storage/container/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

// Every bit the manager shows, with its counters.
struct TMapState {
  std::vector<bool> Pages;
  std::vector<bool> WhollyFree, Mixed;
  int32_t FreeExtents, MixedExtents, ExtentCount;
  size_t PFSPages, GAMPages;
  int32_t PageCount;
  bool operator==(const TMapState&) const = default;
};

TMapState StateOf(const TFreeSpaceManager& maps, const TPageFileManager& pages) {
  TMapState state{{}, {}, {}, maps.FreeExtentCount(), maps.MixedExtentCount(), maps.ExtentCount(),
                  maps.PFSPageMap().size(), maps.GAMPageMap().size(), pages.Header().PageCount};
  for (int32_t page = 1; page < pages.Header().PageCount; ++page)
    state.Pages.push_back(maps.PageIsFree(page));
  for (int32_t extent = 0; extent < maps.ExtentCount(); ++extent) {
    state.WhollyFree.push_back(maps.ExtentIsFree(extent));
    state.Mixed.push_back(maps.ExtentIsMixed(extent));
  }
  return state;
}

// Refuses any growth of the file beyond its present size while action runs.
void WithGrowthRefused(const std::string& path, const std::function<void()>& action) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit refused = old;
  refused.rlim_cur = rlim_t(std::filesystem::file_size(path));
  setrlimit(RLIMIT_FSIZE, &refused);
  action();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);
}

TEST(FreeSpaceGrowth, RefusedGrowthLeavesTheMapsAsTheyWere) {
  TTempFolder folder;
  const std::string path = folder.File("grow.kvd");
  auto pagesOwner = std::make_unique<TPageFileManager>(path, -1, 2, 544, false, "", "", "",
                                                      kCofraCreateMode);
  auto mapsOwner = std::make_unique<TFreeSpaceManager>(*pagesOwner);
  TPageFileManager& pages = *pagesOwner;
  TFreeSpaceManager& maps = *mapsOwner;
  // The compact geometry's first PFS page covers 2048 extents: fill them but for a few
  // pages, free some, and ask for more than is left, so that the growth needs a new PFS page.
  std::vector<int32_t> taken;
  ASSERT_TRUE(maps.GetPages(2048 * 2 - 4, 1, taken, false));  // one page stays free
  ASSERT_EQ(maps.ExtentCount(), 2048);
  maps.FreePages(std::vector<int32_t>(taken.begin() + 100, taken.begin() + 103));
  for (const bool dedicated : {false, true}) {
    SCOPED_TRACE(dedicated ? "dedicated" : "not dedicated");
    const TMapState before = StateOf(maps, pages);
    std::vector<int32_t> list;
    bool granted = true;
    WithGrowthRefused(path, [&] { granted = maps.GetPages(20, 1, list, dedicated); });
    EXPECT_FALSE(granted);
    EXPECT_TRUE(StateOf(maps, pages) == before);
  }
  std::vector<int32_t> list;
  ASSERT_TRUE(maps.GetPages(20, 1, list, false));
  EXPECT_EQ(maps.PFSPageMap().size(), 2u);
  EXPECT_TRUE(std::find(list.begin(), list.end(), taken[100]) != list.end());
  // Past the second PFS page, a plain extent refused and then granted.
  const TMapState before = StateOf(maps, pages);
  WithGrowthRefused(path, [&] { EXPECT_FALSE(maps.GetPages(40, 1, list, true)); });
  EXPECT_TRUE(StateOf(maps, pages) == before);
  ASSERT_TRUE(maps.GetPages(40, 1, list, true));
  for (int32_t page : list) EXPECT_FALSE(maps.PageIsFree(page));

  // The map pages on disk say what the maps in memory say.
  const TMapState last = StateOf(maps, pages);
  mapsOwner.reset();
  pagesOwner.reset();
  TPageFileManager reopened(path, -1, 2, 544, false, "", "", "", kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_TRUE(StateOf(TFreeSpaceManager(reopened), reopened) == last);
}

}  // namespace
}  // namespace ferrox
