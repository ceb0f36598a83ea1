// The directory: an entry laid out by hand in its page, one entry per page in the compact
// geometry, reuse of deleted entries, path resolution, renames, searches, and directories
// whose chain or parents are damaged.
#include "storage/container/dir_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_settings.h"
#include "storage/container/sorted_ptr_array.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::Crc16Arc;
using testing::kPartHeaderSize;
using testing::ReadAll;
using testing::Word;
using testing::WriteAll;
using testing::XorWords;

// A container with its page layer, maps and directory, on disk or in memory.
struct TDirectoryFixture {
  // The defaults make a new container of 4096-byte pages, eight to an extent. Tests that reopen a
  // file pass a mode of their own. The geometry they pass then need not match the file: a
  // container made with 544-byte pages is reopened below with the defaults and still loads.
  explicit TDirectoryFixture(const std::string& path, int32_t extentPages = 8,
                             int32_t pageSize = 4096, bool inMemory = false,
                             uint16_t mode = kCofraCreateMode)
      : Pages(path, -1, extentPages, pageSize, inMemory, "", "", "", mode),
        FreeSpace(Pages),
        Directory(Pages, FreeSpace) {}
  // The order of these three members matters. They are constructed from top to bottom and
  // destroyed in reverse, and Directory keeps references to the other two and reads its pages
  // already in its constructor.
  TPageFileManager Pages;
  TFreeSpaceManager FreeSpace;
  TDIRManager Directory;
};

// Built up in steps: g++ 12 warns falsely about "literal" + std::to_string.
std::string Numbered(const char* prefix, int number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

// GoogleTest makes a new fixture object for each test, so each has its own folder member and sets
// the locale before its body runs.
class DIRManagerTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  TTempFolder Folder;
};

TEST_F(DIRManagerTest, FirstEntryIsLaidOutInPageFour) {
  const std::string path = Folder.File("dir.kvd");
  {
    // The inner scope closes the container before the file is read back as raw bytes.
    TDirectoryFixture c(path);
    // The new directory has no entries and no pages, so AddItem finds it full (0 * 7 == 0) and
    // takes a directory page before it stores entry 0.
    EXPECT_EQ(c.Directory.CreateFileEntry("Orders.dat", "", "", ""), 0);
    EXPECT_EQ(c.Directory.DirPages(), std::vector<int32_t>{4});
    // A page has 32 bytes of header, which leaves 4064 for data: 4064 / 512 gives 7 whole entries,
    // and the remaining 480 bytes stay unused.
    EXPECT_EQ(c.Directory.EntriesPerPage(), 7);
  }
  const std::vector<uint8_t> file = ReadAll(path);
  // Page n starts at n times the page size after the part header. Page 0 holds the container
  // header, whose directory fields are checked at the end of this block.
  const size_t page = kPartHeaderSize + 4 * 4096;
  EXPECT_EQ(file[page + 8], kPageTypeDirectory);
  EXPECT_EQ(Word(file, page + 0), 0xFFFFFFFFu);  // no next page
  EXPECT_EQ(file[page + 10], kChecksumCRC16);
  // The checksum covers only the seven entries, 3584 bytes, and not the whole data area, because
  // WriteDirectoryPage passes FPageBytes as the length.
  EXPECT_EQ(Word(file, page + 4), Crc16Arc(file.data() + page + 32, 7 * 512));
  const size_t e = page + 32;
  EXPECT_EQ(Word(file, e + 0), 0xFFFFFFFFu);       // no map page
  EXPECT_EQ(Word(file, e + 4) | Word(file, e + 8), 0u);  // size 0
  EXPECT_NE(Word(file, e + 12) | Word(file, e + 16), 0u);  // creation time set
  EXPECT_EQ(Word(file, e + 36), 0u);               // attributes of a file
  EXPECT_EQ(Word(file, e + 40), 0xFFFFFFFFu);      // parent: the root
  for (size_t i = 48; i < 224; ++i) EXPECT_EQ(file[e + i], 0) << i;  // no password, flags 0
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + e + 224), "Orders.dat");
  EXPECT_EQ(Word(file, kPartHeaderSize + 36), 1u);  // directory pages
  EXPECT_EQ(Word(file, kPartHeaderSize + 40), 4u);  // first directory page
  EXPECT_EQ(Word(file, kPartHeaderSize + 44), 1u);  // directory entries

  // Here the entry comes from disk through Load, and it is found although the case of the name
  // differs.
  TDirectoryFixture reopened(path, 8, 4096, false, kCofraOpenReadWrite | kCofraShareDenyWrite);
  EXPECT_EQ(reopened.Directory.FindEntry("ORDERS.DAT"), 0);
}

TEST_F(DIRManagerTest, CompactEntriesTakeOnePageEachAndTheChainSurvivesReopening) {
  const std::string path = Folder.File("compact.kvd");
  {
    // 544 - 32 leaves 512 bytes, room for exactly one entry, so each file created below adds a
    // directory page and links it to the one before.
    TDirectoryFixture c(path, 2, 544);
    for (int i = 0; i < 12; ++i)
      ASSERT_EQ(c.Directory.CreateFileEntry(Numbered("f", i), "", "", ""), i);
    EXPECT_EQ(c.Directory.DirPages().size(), 12u);
    EXPECT_EQ(c.Pages.Header().DirPageCount, 12);
  }
  TDirectoryFixture reopened(path, 8, 4096, false, kCofraOpenReadWrite | kCofraShareDenyWrite);
  EXPECT_EQ(reopened.Directory.EntryCount(), 12);
  // The files were made as "f0" to "f11". Looking them up with a capital F also shows that the
  // numbers kept the order of the chain.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(reopened.Directory.FindEntry(Numbered("F", i)), i);
}

// The threshold is the container's own pages per extent, in every geometry, whatever a
// caller with another geometry in mind may have set for the process.
TEST_F(DIRManagerTest, DirectoryPagesBeyondOneExtentComeFromDedicatedExtents) {
  struct TCase {
    int32_t ExtentPages;
    int32_t PageSize;
  };
  // These geometries hold 1, 7 and 15 entries per directory page, so the loop below creates 6, 84
  // and 300 files.
  for (const TCase& g : {TCase{2, 544}, TCase{8, 4096}, TCase{16, 8192}}) {
    SCOPED_TRACE(g.PageSize);
    TDirectoryFixture c(Folder.File("threshold" + std::to_string(g.PageSize) + ".kvd"),
                        g.ExtentPages, g.PageSize);
    const int32_t perPage = c.Directory.EntriesPerPage();
    // AddDirectoryPage asks for a dedicated extent once the directory already has more than
    // ExtentPages pages. The first such page has index ExtentPages + 1, so four extra pages give
    // three dedicated ones: with 2 pages per extent, indexes 3, 4 and 5.
    const int32_t dirPageCount = g.ExtentPages + 4;
    std::vector<int32_t> dataPages;
    for (int i = 0; i < dirPageCount * perPage; ++i) {
      ASSERT_EQ(c.Directory.CreateFileEntry(Numbered("f", i), "", "", ""), i);
      std::vector<int32_t> page;  // a small file's page, taken between directory pages
      // Taking a file page after each entry keeps the directory pages from simply lying side by
      // side, so that sharing an extent or not becomes visible.
      ASSERT_TRUE(c.FreeSpace.GetPages(1, 1, page, false));
      dataPages.push_back(page[0]);
    }
    const std::vector<int32_t>& dirPages = c.Directory.DirPages();
    ASSERT_EQ(dirPages.size(), size_t(dirPageCount));
    // Extents are counted from page 1, since page 0 is the header: with 8 pages per extent, pages
    // 1 to 8 are extent 0 and page 9 opens extent 1.
    auto extentOf = [&](int32_t page) { return (page - 1) / g.ExtentPages; };
    // Beyond the threshold each directory page opens a wholly free extent or continues the
    // extent of the one before; the rest of such an extent stays findable for files.
    for (size_t i = size_t(g.ExtentPages) + 1; i < dirPages.size(); ++i)
      ASSERT_TRUE((dirPages[i] - 1) % g.ExtentPages == 0 ||
                  extentOf(dirPages[i]) == extentOf(dirPages[i - 1]))
          << "directory page " << dirPages[i];
    // Up to the threshold, directory pages share extents with the files' pages.
    bool shared = false;
    // The bound is inclusive: the page with index ExtentPages was taken while the count was equal
    // to the threshold, not above it.
    for (size_t i = 0; i <= size_t(g.ExtentPages); ++i)
      for (int32_t data : dataPages) shared = shared || extentOf(dirPages[i]) == extentOf(data);
    EXPECT_TRUE(shared);
  }
}

TEST_F(DIRManagerTest, DeletedEntryIsReusedAndTheDirectoryDoesNotGrow) {
  TDirectoryFixture c(Folder.File("reuse.kvd"));
  // Seven files fill the only page, so an eighth entry that did not reuse a deleted one would need
  // a second page and fail the size check below.
  for (int i = 0; i < 7; ++i) c.Directory.CreateFileEntry(Numbered("f", i), "", "", "");
  TDirEntry entry = c.Directory.ReadEntry(3);
  entry.Deleted = true;
  c.Directory.WriteItem(3, entry);
  // Not found is any number below -1, because -1 itself means the root.
  EXPECT_LT(c.Directory.FindEntry("f3"), -1);
  EXPECT_EQ(c.Directory.CreateFileEntry("new", "", "", ""), 3);
  EXPECT_EQ(c.Directory.EntryCount(), 7);
  EXPECT_EQ(c.Directory.DirPages().size(), 1u);
  EXPECT_EQ(c.Directory.FindEntry("new"), 3);
}

TEST_F(DIRManagerTest, PathsResolveThroughFoldersAndNamesIgnoringCase) {
  TDirectoryFixture c(Folder.File("paths.kvd"));
  ASSERT_TRUE(c.Directory.ForceDirectories("a\\b"));
  const int32_t file = c.Directory.CreateFileEntry("a\\b\\Data.DAT", "", "", "");
  ASSERT_GE(file, 0);
  c.Directory.CreateFileEntry("other.dat", "", "", "");
  // In these cases -3 means that the folder was reached but does not hold the last name, and -2
  // that a folder on the way is missing or a component is empty, as with a doubled or trailing
  // separator. Note that "other.dat" exists, but in the root and not in "a".
  const struct {
    const char* Path;
    int32_t Expected;  // -9 stands for "the file"
  } cases[] = {
      {"\\", -1},           {"/", -1},           {"a/b/data.dat", -9}, {"\\A\\B\\DATA.dat", -9},
      {"a\\x\\data.dat", -2}, {"a\\other.dat", -3}, {"a\\\\b", -2},       {"", -2},
      {"a\\b\\..\\b\\data.dat", -9}, {"a\\b\\", -2},  {"\\\\a", -2},        {"/a/b/Data.dat", -9},
  };
  for (const auto& c2 : cases)
    EXPECT_EQ(c.Directory.FindEntry(c2.Path), c2.Expected == -9 ? file : c2.Expected) << c2.Path;
  EXPECT_TRUE(c.Directory.DirectoryExists("a\\b\\data.dat"));  // a file counts
  EXPECT_FALSE(c.Directory.DirectoryExists("a\\c"));
  // The parent resolves to an existing entry, but IsFolderOrRoot refuses it because it is a file.
  EXPECT_EQ(c.Directory.CreateFileEntry("other.dat\\inside", "", "", ""), -1);  // not in a file
  EXPECT_EQ(c.Directory.CreateFileEntry("a\\..", "", "", ""), -1);
}

TEST_F(DIRManagerTest, RenamesMoveCaseChangeAndRefuse) {
  TDirectoryFixture c(Folder.File("rename.kvd"));
  const int32_t x = c.Directory.CreateFileEntry("x", "", "", "");
  c.Directory.CreateFileEntry("y", "", "", "");
  // The new path already finds an entry, namely the one being renamed. RenameEntry lets this pass
  // because both paths are equal in lower case; "y" below is refused because they are not.
  EXPECT_TRUE(c.Directory.RenameEntry("x", "X"));
  EXPECT_EQ(c.Directory.FindEntry("x"), x);
  EXPECT_EQ(c.Directory.ReadEntry(x).Name, "X");
  EXPECT_FALSE(c.Directory.RenameEntry("x", "y"));
  // ResolveParent first answers below -1, so RenameEntry makes "new\folder" with ForceDirectories
  // and resolves the parent a second time.
  EXPECT_TRUE(c.Directory.RenameEntry("x", "new\\folder\\z"));  // folders made on the way
  EXPECT_EQ(c.Directory.FindEntry("new\\folder\\z"), x);
  EXPECT_TRUE(c.Directory.ReadEntry(c.Directory.FindEntry("new\\folder")).IsFolder);
  EXPECT_LT(c.Directory.FindEntry("x"), -1);
  TSecureString key;
  // Opening raises the entry's open count to 1, and RenameEntry refuses while it is above 0.
  // CloseEntry brings it back to 0, so the same rename then succeeds.
  EXPECT_EQ(c.Directory.OpenEntry("new\\folder\\z", "", key), x);
  EXPECT_FALSE(c.Directory.RenameEntry("new\\folder\\z", "w"));  // open
  c.Directory.CloseEntry(x);
  EXPECT_TRUE(c.Directory.RenameEntry("new\\folder\\z", "w"));
  // A folder never moves into its own subtree.
  EXPECT_FALSE(c.Directory.RenameEntry("new", "new\\folder\\new"));
  EXPECT_GE(c.Directory.FindEntry("new\\folder"), 0);
}

TEST_F(DIRManagerTest, SearchListsMatchingEntriesOfOneFolder) {
  TDirectoryFixture c(Folder.File("search.kvd"));
  for (const char* name : {"orders.dat", "ITEMS.DAT", "orders.idx", "readme"})
    c.Directory.CreateFileEntry(name, "", "", "");
  // The folder's name fits the "*.dat" mask too, so the searches below can tell whether the
  // attributes let folders in.
  c.Directory.CreateDir("sub.dat");
  c.Directory.CreateFileEntry("sub.dat\\hidden.dat", "", "", "");
  auto list = [&](const std::string& mask, int32_t attributes) {
    std::vector<std::string> names;
    TCofraSearchRec rec;
    for (int32_t r = c.Directory.FindFirst(mask, attributes, rec); r == kFindOk;
         r = c.Directory.FindNext(rec))
      names.push_back(rec.Name);
    c.Directory.FindClose(rec);
    // Sorted so that the expected lists don't depend on the order in which the search delivers
    // entries.
    std::sort(names.begin(), names.end());
    return names;
  };
  // With 63 the folder "sub.dat" is listed beside the files; with 0 only files are. "hidden.dat"
  // appears in neither, as a search covers one folder and not those below it.
  EXPECT_EQ(list("\\*.dat", 63), (std::vector<std::string>{"ITEMS.DAT", "orders.dat", "sub.dat"}));
  EXPECT_EQ(list("\\*.dat", 0), (std::vector<std::string>{"ITEMS.DAT", "orders.dat"}));
  EXPECT_EQ(list("or?ers.*", 0), (std::vector<std::string>{"orders.dat", "orders.idx"}));
  // "*.*" also takes names without a dot, such as "readme".
  EXPECT_EQ(list("*.*", 0), (std::vector<std::string>{"ITEMS.DAT", "orders.dat", "orders.idx", "readme"}));
  EXPECT_EQ(list("sub.dat\\*", 0), std::vector<std::string>{"hidden.dat"});
  TCofraSearchRec rec;
  // A folder that can't be resolved and a folder without a match give different answers.
  EXPECT_EQ(c.Directory.FindFirst("missing\\*", 0, rec), kFindNoFolder);
  EXPECT_EQ(c.Directory.FindFirst("*.none", 0, rec), kFindNoMore);
}

TEST_F(DIRManagerTest, DamagedDirectoriesAreRefusedWithAClearMessage) {
  const std::string path = Folder.File("damaged.kvd");
  {
    // With one entry per page, folder "a" (entry 0) and folder "b" (entry 1) lie on two chained
    // directory pages, so each can be damaged separately.
    TDirectoryFixture c(path, 2, 544);
    c.Directory.ForceDirectories("a\\b");
  }
  const std::vector<uint8_t> good = ReadAll(path);
  auto open = [&] {
    TDirectoryFixture c(path, 8, 4096, false, kCofraOpenReadWrite | kCofraShareDenyWrite);
  };
  // Stores a little-endian word at an offset within a page. For a word in the data area the page
  // checksum must be made anew, or the load would stop at an unreadable page before it reached the
  // check under test. The next field lies in the page header, outside the checksummed bytes, and
  // needs no new sum.
  auto setWordAndChecksum = [&](std::vector<uint8_t>& bytes, size_t page, size_t at, uint32_t value,
                                bool dataWord) {
    const size_t base = kPartHeaderSize + page * 544;
    for (int i = 0; i < 4; ++i) bytes[base + at + i] = uint8_t(value >> (8 * i));
    if (dataWord) {
      const uint32_t sum = Crc16Arc(bytes.data() + base + 32, 512);
      for (int i = 0; i < 4; ++i) bytes[base + 4 + i] = uint8_t(sum >> (8 * i));
    }
  };
  const int32_t firstDirPage = int32_t(Word(good, kPartHeaderSize + 40));
  const int32_t secondDirPage = int32_t(Word(good, kPartHeaderSize + firstDirPage * 544));

  std::vector<uint8_t> cycle = good;  // the second page's next field points back at the first
  setWordAndChecksum(cycle, size_t(secondDirPage), 0, uint32_t(firstDirPage), false);
  // Claim a third directory page so that the chain is followed past the second.
  cycle[kPartHeaderSize + 36] = 3;
  // The entry count is raised along with the page count; at one entry per page, three entries
  // still fit the limit that Load checks first.
  cycle[kPartHeaderSize + 44] = 3;
  {
    uint8_t* h = cycle.data() + kPartHeaderSize;
    // The counts just changed are covered by the header's own checksum, an XOR of the words from
    // offset 12 on, kept at offset 8.
    const uint32_t sum = XorWords(h + 12, 244);
    for (int i = 0; i < 4; ++i) h[8 + i] = uint8_t(sum >> (8 * i));
  }
  WriteAll(path, cycle);
  EXPECT_NE(MessageOf(open).find("TDIRManager.Load - directory chain meets a page twice"),
            std::string::npos);

  std::vector<uint8_t> loop = good;  // folder a's parent becomes folder b, its own child
  // Entry 0 now names entry 1 as its parent, and entry 1 names entry 0. CheckParents walks 0, 1, 0
  // and meets an entry it is still visiting.
  setWordAndChecksum(loop, size_t(firstDirPage), 32 + 40, 1, true);
  WriteAll(path, loop);
  EXPECT_EQ(MessageOf(open), "TDIRManager.Load - folder cycle at entry 0");

  std::vector<uint8_t> badParent = good;
  // Only entries 0 and 1 exist, so 99 is beyond the last number a parent may have.
  setWordAndChecksum(badParent, size_t(firstDirPage), 32 + 40, 99, true);
  WriteAll(path, badParent);
  EXPECT_EQ(MessageOf(open), "TDIRManager.Load - invalid parent of entry 0");

  std::vector<uint8_t> badSum = good;
  // One bit of the entry changes while the checksum stays as it was. The first page still loads,
  // so the message must name the second.
  badSum[kPartHeaderSize + size_t(secondDirPage) * 544 + 32 + 230] ^= 1;
  WriteAll(path, badSum);
  EXPECT_EQ(MessageOf(open),
            "TDIRManager.Load - can not load page, pageNo = " + std::to_string(secondDirPage));
}

TEST(SortedPtrArray, KeepsKeysInOrderAndReportsBadDeletes) {
  TSortedPtrArray<int> array;
  EXPECT_EQ(MessageOf([&] { array.Delete(1); }), "TSortedPtrArray.Delete - no elements in array!");
  // Added out of order on purpose: the smallest key, 1, must still come first in Items.
  for (int key : {5, 1, 3}) array.Add(key, std::make_unique<int>(key * 10));
  EXPECT_EQ(*array.Find(3), 30);
  EXPECT_EQ(array.Find(4), nullptr);
  EXPECT_EQ(array.Items().front().first, 1);
  EXPECT_EQ(MessageOf([&] { array.Delete(4); }),
            "TSortedPtrArray.Delete - element not found, key = 4, itemCount = 3!");
  array.Delete(3);
  EXPECT_EQ(array.Count(), 2);
  EXPECT_EQ(array.NextKey(), 0);
  // NextKey counts on its own: it gives 1 here although key 1 is still in the array.
  EXPECT_EQ(array.NextKey(), 1);
}

TEST(IntegerArray, GrowsAndShrinksKeepingItsItems) {
  TIntegerArray array(2, 8);
  for (int i = 0; i < 20; ++i) array.Add(i);
  EXPECT_EQ(array.Count(), 20);
  EXPECT_GE(array.Capacity(), 20);
  array.Insert(0, -1);
  // The -1 goes from the front to the last of 21 places, and the others move down by one, so 0 is
  // first again.
  array.Move(0, 20);
  EXPECT_EQ(array[20], -1);
  EXPECT_EQ(array[0], 0);
  for (int i = 0; i < 15; ++i) array.Delete(0);
  EXPECT_EQ(array.Count(), 6);
  // The 15 deletions removed 0 to 14, which leaves 15 to 19 and the -1.
  EXPECT_EQ(array[0], 15);
  array.SetCount(0);
  EXPECT_EQ(array.Capacity(), 0);
}

// Folder names that hold mask characters are names like any other.
TEST_F(DIRManagerTest, DirectoryExistsTakesThePathAsANameNotAMask) {
  TDirectoryFixture c(Folder.File("mask.kvd"));
  // As a mask, "o*" would match this file, so a lookup that treated paths as masks would wrongly
  // report a folder "o*".
  ASSERT_GE(c.Directory.CreateFileEntry("other.dat", "", "", ""), 0);
  ASSERT_TRUE(c.Directory.CreateDir("docs"));
  const struct {
    const char* Path;
    bool Exists;
  } cases[] = {{"o*", false}, {"*.dat", false}, {"d?cs", false}, {"docs", true},
               {"DOCS", true}, {"other.dat", true}, {"\\", true}};
  for (const auto& c2 : cases) EXPECT_EQ(c.Directory.DirectoryExists(c2.Path), c2.Exists) << c2.Path;
  // CreateDir refuses a path for which DirectoryExists answers true, so this works only if "o*"
  // isn't taken for "other.dat".
  EXPECT_TRUE(c.Directory.CreateDir("o*"));
  // If "d?cs" were taken for the existing "docs", it would not be created, and making "sub" below
  // it would then fail for want of a parent.
  EXPECT_TRUE(c.Directory.ForceDirectories("d?cs\\sub"));
  EXPECT_TRUE(c.Directory.DirectoryExists("o*"));
  EXPECT_TRUE(c.Directory.DirectoryExists("d?cs\\sub"));
}

}  // namespace
}  // namespace ferrox
