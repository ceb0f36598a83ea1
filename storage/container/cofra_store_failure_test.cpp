// The container under damaged geometry, many files, names outside the code page and writes
// that the operating system refuses part-way: nothing may crash, leak pages, lose a file or
// report a failed write as done.
#include "storage/container/cofra_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::kPartHeaderSize;
using testing::OpenStore;
using testing::WriteAll;
using testing::XorWords;

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A one-part container file holding its header only (page count 1): the 280-byte part
// header, then the 256-byte container header with its checksum.
std::vector<uint8_t> HeaderOnlyContainer(int32_t pageSize, int32_t extentPages) {
  std::vector<uint8_t> bytes(kPartHeaderSize + 256, 0);
  std::memcpy(bytes.data(), "CFRPARTS", 8);
  PutWord(bytes, 8, 0xFFFFFFFE);  // part size 9223372036854775806
  PutWord(bytes, 12, 0x7FFFFFFF);
  const size_t h = kPartHeaderSize;
  std::memcpy(bytes.data() + h, "CFRSTORE", 8);
  PutWord(bytes, h + 12, 0x40070A3D);  // version 2.11
  PutWord(bytes, h + 16, uint32_t(pageSize));
  PutWord(bytes, h + 20, uint32_t(extentPages));
  PutWord(bytes, h + 24, 1);  // first extent page
  PutWord(bytes, h + 48, 1);  // page count
  PutWord(bytes, h + 8, XorWords(bytes.data() + h + 12, 244));
  return bytes;
}

class CofraStoreFailureTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }

  static int32_t Write(TCofraStore& store, const std::string& name, const std::string& bytes) {
    const int32_t handle = store.FileOpen(name, kCofraCreateMode);
    EXPECT_GE(handle, 0) << name;
    const int32_t written = store.FileWrite(handle, bytes.data(), int32_t(bytes.size()));
    store.FileClose(handle);
    return written;
  }
  static std::string ReadWhole(TCofraStore& store, const std::string& name) {
    const int32_t handle = store.FileOpen(name, kCofraOpenRead);
    EXPECT_GE(handle, 0) << name;
    std::string bytes(size_t(store.FileSize(handle)), '\0');
    bytes.resize(size_t(std::max(store.FileRead(handle, bytes.data(), int32_t(bytes.size())), 0)));
    store.FileClose(handle);
    return bytes;
  }
  static int32_t UsedPages(TCofraStore& store) {
    int32_t used = 0;
    for (int32_t page = 1; page < store.PageFile().Header().PageCount; ++page)
      if (!store.FreeSpace().PageIsFree(page)) ++used;
    return used;
  }

  TTempFolder Folder;
};

// With P = 4096 there are 32512 map bits per page; an extent of more than half of them
// leaves no whole extent to a PFS page (XP = 0), and the GAM sizes divide by it.
TEST_F(CofraStoreFailureTest, CraftedHeaderWithAnExtentTooLargeForAPFSPageIsRefused) {
  const std::string crafted = Folder.File("crafted.kvd");
  WriteAll(crafted, HeaderOnlyContainer(4096, 20001));
  EXPECT_THROW(OpenStore(crafted), Exception);
}

TEST_F(CofraStoreFailureTest, CreatingWithAnExtentTooLargeForAPFSPageIsRefused) {
  EXPECT_THROW(TCofraStore(Folder.File("made.kvd"), -1, 20001, 4096, 0, "", "", "", false,
                           kCofraCreateMode),
               Exception);
}

// An extent of 1 MiB pages, 4,194,176 of them, passes the map sizes but would make the
// first 5-byte write grow the file by 4 TB: an extent is at most 4 MiB.
TEST_F(CofraStoreFailureTest, AnExtentOfMoreThanFourMebibytesIsRefused) {
  const std::string crafted = Folder.File("huge-extent.kvd");
  WriteAll(crafted, HeaderOnlyContainer(1 << 20, 4194176));
  EXPECT_EQ(MessageOf([&] { OpenStore(crafted); }),
            "TCofraStore.LoadHeader - Invalid Cofra file, header is corrupted.");
  EXPECT_THROW(TCofraStore(Folder.File("made.kvd"), -1, 4194176, 1 << 20, 0, "", "", "", false,
                           kCofraCreateMode),
               Exception);
  auto largest = CreateStore(Folder.File("largest.kvd"), {"4 MiB", 512, 8192});
  const int32_t h = largest->FileOpen("f", kCofraCreateMode);
  EXPECT_EQ(largest->FileWrite(h, "12345", 5), 5);
}

// A header that declares 2^31 - 1 pages of a sparse file that size: the check keeps one bit
// a page and a bounded report, and reads back refusing the unwritten map pages.
TEST_F(CofraStoreFailureTest, ASparseFileOfTwoBillionPagesIsCheckedInBoundedMemory) {
  const std::string crafted = Folder.File("sparse.kvd");
  std::vector<uint8_t> bytes = HeaderOnlyContainer(544, 2);
  const int32_t pages = INT32_MAX;
  const int32_t extents = (pages - 1) / 2;
  PutWord(bytes, kPartHeaderSize + 48, uint32_t(pages));
  PutWord(bytes, kPartHeaderSize + 32, uint32_t((extents + 2047) / 2048));  // PFS pages
  PutWord(bytes, kPartHeaderSize + 28, uint32_t((extents + 4095) / 4096));  // GAM pages
  PutWord(bytes, kPartHeaderSize + 8, XorWords(bytes.data() + kPartHeaderSize + 12, 244));
  WriteAll(crafted, bytes);
  std::filesystem::resize_file(crafted, kPartHeaderSize + uint64_t(pages) * 544);
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  const std::vector<TCofraProblem> problems = TCofraChecker(crafted, "").Check();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LE(problems.size(), 201u);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.back().Text.find("more problems"), std::string::npos) << problems.back().ToString();
  EXPECT_LT(after.ru_maxrss, std::max<long>(before.ru_maxrss, 0) + 1024 * 1024) << "KiB of peak memory";
  EXPECT_THROW(OpenStore(crafted, "", kCofraOpenRead | kCofraShareDenyNone), Exception);
  std::filesystem::remove(crafted);
}

// The 101st file written makes the map cache over-full between the allocation of its first
// pages and the lookup of their list: the list is read back with the old size 0 and the
// pages are allocated a second time. Every file here holds one map page and one data page.
TEST_F(CofraStoreFailureTest, FirstWritesOfManyFilesLeakNoPage) {
  const std::string path = Folder.File("many.kvd");
  auto store = CreateStore(path);
  const int32_t files = 101;
  for (int32_t i = 0; i < files; ++i)
    ASSERT_EQ(Write(*store, std::to_string(i) + ".dat", "x"), 1);
  const int32_t dirPages = (files + 6) / 7;
  EXPECT_EQ(UsedPages(*store), 3 + dirPages + 2 * files);
  store.reset();
  for (const TCofraProblem& problem : TCofraChecker(path, "").Check())
    ADD_FAILURE() << problem.ToString();
}

// E = 4096 is accepted with P = 544 (4096 map bits a page), but then every extent holds a
// PFS page (XP = 1) and none can ever be wholly free: a dedicated request adds extents
// until the page numbers run out (half a million PFS pages in memory) and then fails.
TEST_F(CofraStoreFailureTest, DedicatedRequestIsServedOrTheGeometryRefused) {
  std::unique_ptr<TCofraStore> store;
  try {
    store = std::make_unique<TCofraStore>(Folder.File("wide.kvd"), -1, 4096, 544, 0, "", "", "",
                                          true, kCofraCreateMode);
  } catch (const Exception&) {
    return;  // refusing the geometry at creation serves as well
  }
  std::vector<int32_t> pages;
  EXPECT_TRUE(store->FreeSpace().GetPages(1, 1, pages, true));
  EXPECT_LE(store->PageFile().Header().PFSPageCount, 2);
}

// A container that says so is refused as well, and with half that extent the same request
// is served from the second extent of the first PFS page.
TEST_F(CofraStoreFailureTest, OneExtentPerPFSPageIsRefusedInAHeaderAndHalfOfItServed) {
  const std::string crafted = Folder.File("crafted.kvd");
  WriteAll(crafted, HeaderOnlyContainer(544, 4096));
  EXPECT_THROW(OpenStore(crafted), Exception);

  TCofraStore store(Folder.File("half.kvd"), -1, 2048, 544, 0, "", "", "", true, kCofraCreateMode);
  std::vector<int32_t> pages;
  ASSERT_TRUE(store.FreeSpace().GetPages(1, 1, pages, true));
  EXPECT_EQ(pages, std::vector<int32_t>{1 + 2048});
  EXPECT_EQ(store.PageFile().Header().PFSPageCount, 1);
}

// A name the code page cannot hold becomes "??.dat" in the entry: creating it replaces the
// file that really is called "??.dat", and its content is lost without a word.
TEST_F(CofraStoreFailureTest, NameOutsideTheCodePageDoesNotReplaceAnotherFile) {
  auto store = CreateStore(Folder.File("names.kvd"));
  ASSERT_EQ(Write(*store, "??.dat", "first"), 5);
  EXPECT_LT(store->FileCreate("\xE6\x97\xA5\xE6\x9C\xAC.dat"), 0);  // two CJK letters
  EXPECT_EQ(ReadWhole(*store, "??.dat"), "first");
  EXPECT_FALSE(store->FileExists("\xE6\x97\xA5\xE6\x9C\xAC.dat"));
  EXPECT_FALSE(store->DeleteFile("\xE6\x97\xA5\xE6\x9C\xAC.dat"));
  EXPECT_FALSE(store->RenameFile("??.dat", "\xE6\x97\xA5.dat"));
  EXPECT_FALSE(store->CreateDir("\xE6\x97\xA5"));
  EXPECT_TRUE(store->FileExists("??.dat"));
  EXPECT_GE(store->FileCreate("caf\xC3\xA9.dat"), 0);  // held by the code page
  EXPECT_TRUE(store->FileExists("caf\xC3\xA9.dat"));
}

// The operating system refuses every write at or beyond file offset limit while action
// runs (writes below it still succeed), as a failing disk would refuse one page.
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

size_t PageOffset(int32_t pageNo) { return kPartHeaderSize + size_t(pageNo) * 4096; }

// The rewrite of a file's last map page fails (page 9) while the new data page, the maps
// and the directory lie below it. FileWrite reports the byte as written; after reopening
// the whole file cannot be read.
TEST_F(CofraStoreFailureTest, AFailedMapPageWriteIsNotReportedAsAWrite) {
  const std::string path = Folder.File("maps.kvd");
  auto store = CreateStore(path);
  ASSERT_EQ(Write(*store, "low.dat", std::string(3 * 4064, 'l')), 3 * 4064);  // map 5, data 6..8
  const std::string content(7 * 4064, 'f');
  ASSERT_EQ(Write(*store, "f.dat", content), 7 * 4064);  // map page 9, data pages 10..16
  ASSERT_EQ(store->Directory().ReadEntry(store->Directory().FindEntry("f.dat")).FirstMapPageNo, 9);
  ASSERT_TRUE(store->DeleteFile("low.dat"));  // the new data page will be page 5
  const int32_t handle = store->FileOpen("f.dat", kCofraOpenReadWrite);
  store->FileSeek(handle, 0, int64_t(content.size()));
  int32_t written = 0;
  WithWritesRefusedFrom(PageOffset(9), [&] { written = store->FileWrite(handle, "z", 1); });
  if (written == 0) {
    EXPECT_NE(store->LastError(), 0);
    EXPECT_EQ(store->LastErrorPage(), 9);
  }
  store->FileClose(handle);
  store.reset();

  store = OpenStore(path);
  std::string reread;
  EXPECT_NO_THROW(reread = ReadWhole(*store, "f.dat"));
  EXPECT_TRUE(reread == (written == 1 ? content + "z" : content))
      << "written " << written << ", read back " << reread.size() << " bytes";
}

// The zero page that a size change writes into a reused page fails (page 8, which held
// the deleted file's data). FileSetSize answers success and the grown file shows the
// deleted file's bytes where zeros belong.
TEST_F(CofraStoreFailureTest, AFailedZeroPageWriteIsNotReportedAsASizeChange) {
  auto store = CreateStore(Folder.File("zeros.kvd"));
  ASSERT_EQ(Write(*store, "a.dat", "a"), 1);                        // map 5, data 6
  ASSERT_EQ(Write(*store, "old.dat", std::string(4064, 'o')), 4064);  // map 7, data 8
  ASSERT_TRUE(store->DeleteFile("old.dat"));
  const int32_t handle = store->FileOpen("g.dat", kCofraCreateMode);
  int64_t size = 0;
  WithWritesRefusedFrom(PageOffset(8), [&] { size = store->FileSetSize(handle, 4064); });
  store->FileClose(handle);
  if (size == 4064) {
    const std::string grown = ReadWhole(*store, "g.dat");
    EXPECT_EQ(grown.substr(0, 8), std::string(8, '\0'));
    EXPECT_TRUE(grown == std::string(4064, '\0'));
  } else {
    EXPECT_LT(size, 0);
    EXPECT_NE(store->LastError(), 0);
  }
}

// DeleteFile gives the pages back first and writes the entry afterwards. When that write
// fails (the victim's directory page is page 9, its pages 5 and 6 lie below), the entry
// on disk still names pages the maps call free; the next file takes them and the victim,
// still listed, shows the other file's bytes.
TEST_F(CofraStoreFailureTest, AFailedDeleteLeavesNoFileOnPagesMarkedFree) {
  const std::string path = Folder.File("delete.kvd");
  auto store = CreateStore(path);
  ASSERT_EQ(Write(*store, "filler.dat", std::string(3 * 4064, 'f')), 3 * 4064);  // pages 4..8
  for (int i = 1; i < 7; ++i) ASSERT_GE(store->FileCreate(std::to_string(i) + ".dat"), 0);
  ASSERT_GE(store->FileCreate("victim.dat"), 0);  // entry 7, directory page 9
  ASSERT_EQ(store->Directory().DirPages(), (std::vector<int32_t>{4, 9}));
  ASSERT_TRUE(store->DeleteFile("filler.dat"));
  const int32_t handle = store->FileOpen("victim.dat", kCofraOpenReadWrite);
  ASSERT_EQ(store->FileWrite(handle, "v", 1), 1);  // map page 5, data page 6
  store->FileClose(handle);
  ASSERT_EQ(store->Directory().FindEntry("victim.dat"), 7);
  WithWritesRefusedFrom(PageOffset(9), [&] {
    try {
      store->DeleteFile("victim.dat");
    } catch (const Exception&) {
      // the failed directory write may be reported by an exception
    }
  });
  EXPECT_TRUE(store->FileExists("victim.dat"));  // in use as on disk
  store.reset();

  store = OpenStore(path);
  ASSERT_EQ(Write(*store, "other.dat", std::string(4064, 'o')), 4064);
  ASSERT_TRUE(store->FileExists("victim.dat"));
  EXPECT_EQ(ReadWhole(*store, "victim.dat"), "v");
}

// The same order in a size change: the map page is cut and the page freed before the
// entry's new size is written. When that write fails, the entry keeps the old size, its
// map names one page less than the size needs, and after reopening the file is unreadable.
TEST_F(CofraStoreFailureTest, AFailedShrinkLeavesTheFileReadable) {
  const std::string path = Folder.File("shrink.kvd");
  auto store = CreateStore(path);
  ASSERT_EQ(Write(*store, "filler.dat", std::string(3 * 4064, 'f')), 3 * 4064);  // pages 4..8
  for (int i = 1; i < 7; ++i) ASSERT_GE(store->FileCreate(std::to_string(i) + ".dat"), 0);
  ASSERT_GE(store->FileCreate("victim.dat"), 0);  // entry 7, directory page 9
  ASSERT_TRUE(store->DeleteFile("filler.dat"));
  const std::string content = std::string(4064, 'v') + "w";
  int32_t handle = store->FileOpen("victim.dat", kCofraOpenReadWrite);
  ASSERT_EQ(store->FileWrite(handle, content.data(), int32_t(content.size())), 4065);
  ASSERT_EQ(store->Directory().FindEntry("victim.dat"), 7);  // map page 5, data pages 6 and 7
  WithWritesRefusedFrom(PageOffset(9), [&] {
    try {
      store->FileSetSize(handle, 10);
    } catch (const Exception&) {
      // the failed directory write may be reported by an exception
    }
  });
  EXPECT_TRUE(store->FileSize(handle) == 4065 || store->FileSize(handle) == 10);
  store->FileClose(handle);
  store.reset();

  store = OpenStore(path);
  std::string reread;
  EXPECT_NO_THROW(reread = ReadWhole(*store, "victim.dat"));
  EXPECT_TRUE(reread == content || reread == content.substr(0, 10)) << reread.size() << " bytes";
}

// A write that grows a file by two pages and then fails on the first new page keeps the
// old size, but the two pages stay in the file's map: after reopening nothing refers to
// them and they are lost to the container.
TEST_F(CofraStoreFailureTest, AWriteThatFailsAfterGrowingTheFileLeaksNoPage) {
  const std::string path = Folder.File("grown.kvd");
  auto store = CreateStore(path);
  ASSERT_EQ(Write(*store, "a.dat", std::string(4064, 'a')), 4064);  // map 5, data 6
  const int32_t handle = store->FileOpen("a.dat", kCofraOpenReadWrite);
  store->FileSeek(handle, 0, 4064);
  const std::string more(2 * 4064, 'b');
  int32_t written = -1;
  WithWritesRefusedFrom(PageOffset(7), [&] {
    written = store->FileWrite(handle, more.data(), int32_t(more.size()));
  });
  store->FileClose(handle);
  ASSERT_EQ(written, 0);
  store.reset();
  for (const TCofraProblem& problem : TCofraChecker(path, "").Check())
    ADD_FAILURE() << problem.ToString();
}

// An entry holds 259 characters of a name. A longer one is refused wherever a name enters
// the directory: were it cut, the cut name and the uncut one would be matched differently,
// and every CreateDir or ForceDirectories of it would add one more folder of that name.
TEST_F(CofraStoreFailureTest, FolderNameLongerThanAnEntryHoldsIsMadeOnlyOnce) {
  auto store = CreateStore(Folder.File("long.kvd"));
  const std::string name(300, 'd');
  EXPECT_FALSE(store->CreateDir(name));
  EXPECT_FALSE(store->DirectoryExists(name));
  EXPECT_FALSE(store->CreateDir(name));
  EXPECT_FALSE(store->ForceDirectories(name + "\\x"));
  EXPECT_LT(store->FileCreate(name + ".dat"), 0);
  EXPECT_LT(store->FileCreate("\\" + name.substr(0, 100) + "\\" + name), 0);
  EXPECT_TRUE(store->Directory().Children(-1).empty());

  const std::string longest(259, 'e');
  ASSERT_TRUE(store->CreateDir(longest));
  EXPECT_TRUE(store->DirectoryExists(longest));
  EXPECT_FALSE(store->CreateDir(longest));
  EXPECT_TRUE(store->ForceDirectories(longest + "\\x"));
  EXPECT_TRUE(store->DirectoryExists(longest + "\\x"));
  EXPECT_EQ(store->Directory().Children(-1).size(), 1u);
  ASSERT_EQ(Write(*store, "kept.dat", "k"), 1);
  EXPECT_FALSE(store->RenameFile("kept.dat", name));
  EXPECT_TRUE(store->FileExists("kept.dat"));
}

}  // namespace
}  // namespace ferrox
