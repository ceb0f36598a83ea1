// The directory's indexes and its load: a name held by many folders is found in the right
// one, deleted entries are reused lowest first, the indexes built at once when loading
// answer as those built entry by entry, and a chain that leaves its runs loads whole.
#include "storage/container/dir_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

#include "platform/locale/use_locale.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;
using testing::ReadAll;
using testing::WriteAll;

struct TDirectoryFixture {
  explicit TDirectoryFixture(const std::string& path, uint16_t mode = kCofraCreateMode,
                             int32_t extentPages = 8, int32_t pageSize = 4096)
      : Pages(path, -1, extentPages, pageSize, false, "", "", "", mode),
        FreeSpace(Pages),
        Directory(Pages, FreeSpace) {}
  TPageFileManager Pages;
  TFreeSpaceManager FreeSpace;
  TDIRManager Directory;
};

constexpr uint16_t kOpenMode = kCofraOpenReadWrite | kCofraShareDenyWrite;

// Built up in steps: g++ 12 warns falsely about "literal" + std::to_string.
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

std::string Folder(int i) { return Numbered("folder", i); }

class DIRIndexTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  TTempFolder Temp;
};

// Every folder holds a "Data.dat"; each path finds its own, in any letter case, before and
// after reopening (when the indexes are sorted once), and a name known only elsewhere
// answers -3, an unknown one -2.
TEST_F(DIRIndexTest, ANameHeldByManyFoldersIsFoundInEach) {
  const std::string path = Temp.File("many.kvd");
  constexpr int kFolders = 60;
  std::vector<int32_t> files(kFolders);
  {
    TDirectoryFixture c(path);
    for (int i = 0; i < kFolders; ++i) {
      ASSERT_TRUE(c.Directory.CreateDir(Folder(i)));
      files[size_t(i)] = c.Directory.CreateFileEntry(Folder(i) + "\\Data.dat", "", "", "");
      ASSERT_GE(files[size_t(i)], 0);
    }
    ASSERT_GE(c.Directory.CreateFileEntry("only-root.dat", "", "", ""), 0);
    for (int i = 0; i < kFolders; i += 7)
      EXPECT_EQ(c.Directory.FindEntry(Folder(i) + "\\dATA.DAT"), files[size_t(i)]);
  }
  TDirectoryFixture c(path, kOpenMode);
  for (int i = 0; i < kFolders; ++i) {
    SCOPED_TRACE(Folder(i));
    EXPECT_EQ(c.Directory.FindEntry(Folder(i) + "\\data.dat"), files[size_t(i)]);
    EXPECT_EQ(c.Directory.FindEntry(std::string("\\").append(Folder(i)).append("/DATA.dat")),
              files[size_t(i)]);
  }
  EXPECT_EQ(c.Directory.FindEntry("data.dat"), -3);                 // only inside folders
  EXPECT_EQ(c.Directory.FindEntry(Folder(3) + "\\only-root.dat"), -3);
  EXPECT_EQ(c.Directory.FindEntry(Folder(3) + "\\missing.dat"), -2);
  EXPECT_EQ(c.Directory.FindEntry("only-root.dat"), 2 * kFolders);
}

// Deleted entries are reused lowest number first; once none is left the directory grows.
// The indexes follow every change: a reused entry is found under its new name and parent,
// and the children of a folder come in entry-number order, after reopening as before.
TEST_F(DIRIndexTest, DeletedEntriesAreReusedLowestFirstAndStayIndexed) {
  const std::string path = Temp.File("reuse.kvd");
  TDirectoryFixture c(path);
  ASSERT_TRUE(c.Directory.CreateDir("sub"));  // entry 0
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(c.Directory.CreateFileEntry(Numbered("f", i), "", "", ""), i);
  for (int entryNo : {4, 2}) {
    TDirEntry deleted = c.Directory.ReadEntry(entryNo);
    deleted.Deleted = true;
    c.Directory.WriteItem(entryNo, deleted);
  }
  EXPECT_EQ(c.Directory.FindEntry("f2"), -2);
  EXPECT_EQ(c.Directory.CreateFileEntry("sub\\x", "", "", ""), 2);
  EXPECT_EQ(c.Directory.CreateFileEntry("sub\\y", "", "", ""), 4);
  EXPECT_EQ(c.Directory.CreateFileEntry("z", "", "", ""), 6);
  EXPECT_EQ(c.Directory.FindEntry("sub\\x"), 2);
  EXPECT_EQ(c.Directory.FindEntry("sub\\y"), 4);
  EXPECT_EQ(c.Directory.Children(-1), (std::vector<int32_t>{0, 1, 3, 5, 6}));
  EXPECT_EQ(c.Directory.Children(0), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(c.Directory.EntryCount(), 7);
}

TEST_F(DIRIndexTest, IndexesSortedAtLoadAnswerAsThoseBuiltEntryByEntry) {
  const std::string path = Temp.File("load.kvd");
  // Long names alike in their first eight characters, or in all but case, or one the start
  // of another, are told apart beyond the part of the name the load sorts on first.
  std::vector<std::string> names = {"b",          "A",          "a",          "C",
                                    "sub",        "sub\\B",     "sub\\a",     "x.dat",
                                    "abcdefgh",   "ABCDEFGHij", "abcdefghIK", "abcdefg",
                                    "sub\\ABCDEFGHij", "abcdefgh.2", "abcdefgh.10"};
  std::vector<int32_t> found;
  std::vector<int32_t> rootChildren;
  {
    TDirectoryFixture c(path);
    ASSERT_TRUE(c.Directory.CreateDir("sub"));
    for (const std::string& name : names) {
      if (name == "sub") continue;
      ASSERT_GE(c.Directory.CreateFileEntry(name, "", "", ""), 0) << name;
    }
    for (const std::string& name : names) found.push_back(c.Directory.FindEntry(name));
    TDirEntry deleted = c.Directory.ReadEntry(found[3]);
    deleted.Deleted = true;
    c.Directory.WriteItem(found[3], deleted);
    rootChildren = c.Directory.Children(-1);
  }
  TDirectoryFixture c(path, kOpenMode);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(c.Directory.FindEntry(names[i]), i == 3 ? -2 : found[i]) << names[i];
  EXPECT_EQ(c.Directory.Children(-1), rootChildren);
  EXPECT_EQ(c.Directory.CreateFileEntry("new", "", "", ""), found[3]);  // the deleted C's entry
}

// Seeded random creates and deletes in four folders: names from a few letters in both cases,
// many alike in their first eight characters, one the start of another, deleted numbers
// reused. Built entry by entry and, after reopening, sorted at once, the indexes find every
// live name in any letter case in its own folder, no deleted one, and list each folder's
// children in entry-number order, as the model says.
TEST_F(DIRIndexTest, ManyNamesLoadToTheIndexesTheyWereBuiltWith) {
  const std::string path = Temp.File("many.kvd");
  std::mt19937 random(20261221);
  const auto randomName = [&] {
    static const char kLetters[] = "aAbB.1_";
    std::string name = random() % 3 == 0 ? "Prefix_x" : "";
    const size_t length = 1 + random() % 12;
    for (size_t i = 0; i < length; ++i) name += kLetters[random() % 7];
    return name;
  };
  const auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
  };
  std::map<std::pair<int32_t, std::string>, int32_t> live;  // (folder, lower-case name) -> entry
  std::map<std::pair<int32_t, std::string>, std::string> spelling;
  std::vector<std::pair<int32_t, std::string>> gone;
  const auto pathOf = [](int32_t folder, const std::string& name) {
    return folder < 0 ? name : Folder(folder) + "\\" + name;
  };
  const auto check = [&](TDIRManager& directory, const char* when) {
    for (const auto& [key, entryNo] : live) {
      std::string shown = spelling[key];
      for (char& c : shown) c = random() % 2 ? char(std::toupper(uint8_t(c))) : char(std::tolower(uint8_t(c)));
      ASSERT_EQ(directory.FindEntry(pathOf(key.first, shown)), entryNo) << when << " " << shown;
    }
    for (const auto& key : gone) {
      if (live.count(key)) continue;
      ASSERT_LT(directory.FindEntry(pathOf(key.first, key.second)), -1) << when;
    }
    for (int32_t folder = -1; folder < 3; ++folder) {
      std::vector<int32_t> expected;
      for (const auto& [key, entryNo] : live)
        if (key.first == folder) expected.push_back(entryNo);
      if (folder == -1) expected.insert(expected.end(), {0, 1, 2});
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(directory.Children(folder), expected) << when << " folder " << folder;
    }
  };
  {
    TDirectoryFixture c(path);
    for (int32_t folder = 0; folder < 3; ++folder) ASSERT_TRUE(c.Directory.CreateDir(Folder(folder)));
    for (int step = 0; step < 3000; ++step) {
      if (random() % 4 == 0 && !live.empty()) {
        auto victim = live.begin();
        std::advance(victim, long(random() % live.size()));
        TDirEntry entry = c.Directory.ReadEntry(victim->second);
        entry.Deleted = true;
        c.Directory.WriteItem(victim->second, entry);
        gone.push_back(victim->first);
        live.erase(victim);
        continue;
      }
      const int32_t folder = int32_t(random() % 4) - 1;
      const std::string name = randomName();
      const auto key = std::make_pair(folder, lower(name));
      if (live.count(key) || name == "..") continue;  // ".." names no entry
      const int32_t reused = c.Directory.EntryCount();
      const int32_t entryNo = c.Directory.CreateFileEntry(pathOf(folder, name), "", "", "");
      ASSERT_GE(entryNo, 0) << name;
      ASSERT_LE(entryNo, reused);
      live[key] = entryNo;
      spelling[key] = name;
    }
    ASSERT_GT(gone.size(), 300u);
    check(c.Directory, "built entry by entry");
  }
  TDirectoryFixture c(path, kOpenMode);
  check(c.Directory, "sorted at load");
}

// In the compact geometry every entry has its own page, and beyond the first pages they
// come from dedicated extents; pages taken for other uses in between make the chain leave
// each run it is read in. A damaged page the chain never reaches does not matter; one it
// reaches is named.
TEST_F(DIRIndexTest, ChainThatLeavesItsRunsLoadsWholeAndADamagedPageIsNamed) {
  const std::string path = Temp.File("compact.kvd");
  constexpr int kFiles = 40;
  std::vector<int32_t> dirPages;
  std::vector<int32_t> dataPages;  // taken between directory pages, never written
  {
    TDirectoryFixture c(path, kCofraCreateMode, 2, 544);
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(c.Directory.CreateFileEntry(Folder(i), "", "", ""), i);
      if (i % 5 == 4) {
        ASSERT_TRUE(c.FreeSpace.GetPages(2, 1, dataPages, false));
      }
    }
    dirPages = c.Directory.DirPages();
  }
  bool jumps = false;
  for (size_t i = 1; i < dirPages.size(); ++i) jumps |= dirPages[i] != dirPages[i - 1] + 1;
  ASSERT_TRUE(jumps);
  {
    TDirectoryFixture c(path, kOpenMode, 2, 544);
    EXPECT_EQ(c.Directory.DirPages(), dirPages);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(c.Directory.FindEntry(Folder(i)), i);
  }
  // A page that is not the directory's (never written: its checksum fails) lies in a run.
  std::vector<uint8_t> bytes = ReadAll(path);
  int32_t outside = 0;
  for (int32_t page = dirPages.front(); page < dirPages.back() && outside == 0; ++page)
    if (std::find(dirPages.begin(), dirPages.end(), page) == dirPages.end()) outside = page;
  ASSERT_GT(outside, 0);
  bytes[kPartHeaderSize + size_t(outside) * 544 + 100] ^= 0xFF;
  const int32_t victim = dirPages[dirPages.size() / 2];
  {
    WriteAll(path, bytes);
    TDirectoryFixture c(path, kOpenMode, 2, 544);
    EXPECT_EQ(c.Directory.EntryCount(), kFiles);
  }
  bytes[kPartHeaderSize + size_t(victim) * 544 + 40] ^= 0xFF;
  WriteAll(path, bytes);
  EXPECT_EQ(MessageOf([&] { TDirectoryFixture c(path, kOpenMode, 2, 544); }),
            "TDIRManager.Load - can not load page, pageNo = " + std::to_string(victim));
}

}  // namespace
}  // namespace ferrox
