// Batches of changes to a container: the pages they leave are those of the same changes made
// one by one, the file as it stands at any moment inside a batch (what a crash would leave)
// opens with the content from before the batch and nothing wrong, pages freed in a batch are
// not handed out again before its end, and a failed write at its end stops every later one.
#include "storage/container/cofra_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/testing/file_size_limit.h"
#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::OpenStore;
using testing::TStoreGeometry;

// A name and a number, built by appending (g++ 12 takes "literal" + string for an overlap).
std::string Numbered(std::string prefix, int number) {
  prefix += std::to_string(number);
  return prefix;
}

std::string Pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char(i * 7 + size_t(seed) * 53 + i / 512);
  return bytes;
}

// Writes bytes at the end of the file in pieces of piece bytes.
void Append(TCofraStore& store, const std::string& name, const std::string& bytes,
            size_t piece = 1 << 16) {
  const int32_t handle = store.FileOpen(name, store.FileExists(name) ? kCofraOpenReadWrite : kCofraCreateMode);
  ASSERT_GE(handle, 0) << name;
  store.FileSeek(handle, 2, 0);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const int32_t length = int32_t(std::min(piece, bytes.size() - at));
    ASSERT_EQ(store.FileWrite(handle, bytes.data() + at, length), length) << name;
  }
  store.FileClose(handle);
}

std::string ReadWhole(TCofraStore& store, const std::string& name) {
  const int32_t handle = store.FileOpen(name, kCofraOpenRead);
  if (handle < 0) return "<missing>";
  std::string bytes(size_t(store.FileSize(handle)), '\0');
  const int32_t got = store.FileRead(handle, bytes.data(), int32_t(bytes.size()));
  store.FileClose(handle);
  bytes.resize(size_t(std::max(got, 0)));
  return bytes;
}

// Every problem the checker finds, warnings included.
std::vector<std::string> Problems(const std::string& path) {
  std::vector<std::string> texts;
  for (const TCofraProblem& problem : TCofraChecker(path, "").Check()) texts.push_back(problem.ToString());
  return texts;
}

// The files of a container by path, with their content; folders with "<folder>".
std::map<std::string, std::string> Contents(const std::string& path) {
  auto store = OpenStore(path, "", kCofraOpenRead | kCofraShareDenyNone);
  std::map<std::string, std::string> files;
  for (int32_t entryNo = 0; entryNo < store->Directory().EntryCount(); ++entryNo) {
    const TDirEntry& entry = store->Directory().ReadEntry(entryNo);
    if (entry.Deleted) continue;
    const std::string name = store->Directory().EntryPath(entryNo);
    files[name] = entry.IsFolder ? "<folder>" : ReadWhole(*store, name);
  }
  return files;
}

class CofraStoreBatchTest : public ::testing::TestWithParam<TStoreGeometry> {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  TTempFolder Folder;
};

// New files of many sizes, one written in 1 KiB pieces past the room of the held pages,
// folders, a gap left by a seek past the end and a file grown by a size change: nothing is
// freed, so a batch must lay out every page as the same changes made one by one do. Only
// the directory pages may differ, in their time stamps; their entries are compared field
// by field.
TEST_P(CofraStoreBatchTest, PagesAreThoseOfTheSameChangesMadeOneByOne) {
  const auto changes = [](TCofraStore& store) {
    for (int i = 0; i < 12; ++i) Append(store, Numbered("f", i), Pattern(size_t(i) * 1500 + 1, i));
    ASSERT_TRUE(store.ForceDirectories("a\\b"));
    Append(store, "a\\b\\big", Pattern(9 << 20, 40), 1024);
    Append(store, "a\\mid", Pattern(70000, 41));
    Append(store, "f3", Pattern(20000, 42), 777);
    const int32_t handle = store.FileOpen("gap", kCofraCreateMode);
    store.FileSeek(handle, 0, 30000);
    ASSERT_EQ(store.FileWrite(handle, "end", 3), 3);
    ASSERT_EQ(store.FileSetSize(handle, 50000), 50000);
    store.FileClose(handle);
  };
  const std::string oneByOne = Folder.File("one.kvd");
  const std::string batched = Folder.File("batch.kvd");
  {
    auto store = CreateStore(oneByOne, GetParam());
    changes(*store);
  }
  {
    auto store = CreateStore(batched, GetParam());
    store->BeginBatch();
    changes(*store);
    store->EndBatch();
  }
  const std::vector<uint8_t> a = testing::ReadAll(oneByOne);
  const std::vector<uint8_t> b = testing::ReadAll(batched);
  ASSERT_EQ(a.size(), b.size());
  auto one = OpenStore(oneByOne, "", kCofraOpenRead | kCofraShareDenyNone);
  auto batch = OpenStore(batched, "", kCofraOpenRead | kCofraShareDenyNone);
  ASSERT_EQ(one->Directory().DirPages(), batch->Directory().DirPages());
  ASSERT_EQ(one->Directory().EntryCount(), batch->Directory().EntryCount());
  const std::set<int32_t> dirPages(one->Directory().DirPages().begin(), one->Directory().DirPages().end());
  const size_t p = size_t(GetParam().PageSize);
  const size_t start = testing::kPartHeaderSize;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(start + 256), b.begin())) << "headers differ";
  for (size_t page = 1; start + (page + 1) * p <= a.size(); ++page) {
    if (dirPages.count(int32_t(page))) continue;
    EXPECT_TRUE(std::equal(a.begin() + long(start + page * p), a.begin() + long(start + (page + 1) * p),
                           b.begin() + long(start + page * p)))
        << "page " << page;
  }
  for (int32_t entryNo = 0; entryNo < one->Directory().EntryCount(); ++entryNo) {
    const TDirEntry& x = one->Directory().ReadEntry(entryNo);
    const TDirEntry& y = batch->Directory().ReadEntry(entryNo);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.ParentID, y.ParentID);
    EXPECT_EQ(x.Size, y.Size) << x.Name;
    EXPECT_EQ(x.FirstMapPageNo, y.FirstMapPageNo) << x.Name;
    EXPECT_EQ(x.IsFolder, y.IsFolder);
  }
  EXPECT_EQ(Problems(batched), std::vector<std::string>());
}

// Before the batch: five files. In it: a folder and a file in it, a file grown, a file
// deleted, a file replaced by new content under a partial name, a file of more pages than
// the held ones have room for. After each change, the container file as it stands opens
// with the five files as they were and nothing wrong; after the end it holds the new state,
// and so it does reopened.
TEST_P(CofraStoreBatchTest, AContainerCutOffInsideTheBatchHoldsTheStateBeforeIt) {
  const std::string path = Folder.File("crash.kvd");
  const std::string copy = Folder.File("copy.kvd");
  auto store = CreateStore(path, GetParam());
  std::map<std::string, std::string> model;
  for (const char* name : {"keep", "grow", "gone", "swap", "tail"}) {
    std::string path = "\\";
    path += name;
    model[path] = Pattern(size_t(name[0]) * 97, name[1]);
    Append(*store, name, model[path]);
  }
  store->Flush();
  const std::map<std::string, std::string> before = model;
  // The store keeps its file to itself: what a crash would leave is read from a copy.
  const auto expectBefore = [&](const std::string& step) {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Problems(copy), std::vector<std::string>()) << step;
    EXPECT_TRUE(Contents(copy) == before) << step;
  };
  expectBefore("before the batch");
  store->BeginBatch();
  ASSERT_TRUE(store->ForceDirectories("new"));
  Append(*store, "new\\a", Pattern(3 * 4064 + 100, 1));
  model["\\new"] = "<folder>";
  model["\\new\\a"] = Pattern(3 * 4064 + 100, 1);
  expectBefore("new file in a new folder");
  Append(*store, "grow", Pattern(5000, 2), 999);
  model["\\grow"] += Pattern(5000, 2);
  expectBefore("file grown");
  ASSERT_TRUE(store->DeleteFile("gone"));
  model.erase("\\gone");
  expectBefore("file deleted");
  Append(*store, "big", Pattern(9 << 20, 3), 4096);
  model["\\big"] = Pattern(9 << 20, 3);
  expectBefore("file beyond the room of the held pages");
  Append(*store, ".partial", Pattern(777, 4));
  const TDIRManager& directory = store->Directory();
  const bool onePage = directory.PageIndexOf(directory.FindEntry(".partial")) ==
                       directory.PageIndexOf(directory.FindEntry("swap"));
  ASSERT_TRUE(store->ReplaceFile(".partial", "swap"));
  model["\\swap"] = Pattern(777, 4);
  // Entries of a replacement on two pages are written in an order that cannot wait: what
  // the batch deferred goes out first, and the file holds every change so far.
  if (onePage) {
    expectBefore("file replaced");
  } else {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Problems(copy), std::vector<std::string>());
    EXPECT_TRUE(Contents(copy) == model);
  }
  store->EndBatch();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Contents(copy), model);
  EXPECT_EQ(Problems(copy), std::vector<std::string>());
  store.reset();
  store = OpenStore(path);
  EXPECT_EQ(ReadWhole(*store, "big"), model["\\big"]);
  store.reset();
  EXPECT_EQ(Contents(path), model);
}

// A file deleted in a batch keeps its pages from the files made after it until the batch
// ends: the directory on disk still names them. Then they are free again.
TEST_P(CofraStoreBatchTest, PagesFreedInABatchAreNotHandedOutBeforeItsEnd) {
  const std::string path = Folder.File("freed.kvd");
  auto store = CreateStore(path, GetParam());
  Append(*store, "old", Pattern(6 * 4064, 5));
  const TDirEntry old = store->Directory().ReadEntry(store->Directory().FindEntry("old"));
  const std::vector<int32_t> oldData = *store->PageMaps().GetMaps(old).DataPages;
  std::set<int32_t> oldPages(oldData.begin(), oldData.end());
  oldPages.insert(store->PageMaps().GetMaps(old).MapPages->begin(),
                  store->PageMaps().GetMaps(old).MapPages->end());
  {
    TCofraBatch batch(*store);
    ASSERT_TRUE(store->DeleteFile("old"));
    Append(*store, "new", Pattern(6 * 4064, 6));
    const TDirEntry fresh = store->Directory().ReadEntry(store->Directory().FindEntry("new"));
    for (int32_t page : *store->PageMaps().GetMaps(fresh).DataPages) EXPECT_EQ(oldPages.count(page), 0u) << page;
    for (int32_t page : oldPages) EXPECT_FALSE(store->FreeSpace().PageIsFree(page)) << page;
    batch.End();
  }
  for (int32_t page : oldPages) EXPECT_TRUE(store->FreeSpace().PageIsFree(page)) << page;
  store.reset();
  EXPECT_EQ(Problems(path), std::vector<std::string>());
  EXPECT_EQ(Contents(path), (std::map<std::string, std::string>{{"\\new", Pattern(6 * 4064, 6)}}));
}

// Changes whose order of writes cannot wait: a shrink (the smaller size before the cut map)
// and an entry of the disk's directory reused for a file in a folder made in the batch,
// beyond the entries the disk counts. What the batch deferred goes out first; the file as
// it stands after each is sound and holds every change made before it.
TEST_P(CofraStoreBatchTest, ChangesThatCannotWaitWriteWhatWasDeferredFirst) {
  const std::string path = Folder.File("order.kvd");
  const std::string copy = Folder.File("copy.kvd");
  auto store = CreateStore(path, GetParam());
  Append(*store, "long", Pattern(5 * 4064, 7));
  Append(*store, "x", "x");
  store->Flush();
  const auto expectNow = [&](const std::map<std::string, std::string>& now, const std::string& step) {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Problems(copy), std::vector<std::string>()) << step;
    EXPECT_TRUE(Contents(copy) == now) << step;
  };
  const std::string shrunk = Pattern(4064 + 10, 7);
  TCofraBatch batch(*store);
  Append(*store, "deferred", Pattern(100, 8));
  const int32_t handle = store->FileOpen("long", kCofraOpenReadWrite);
  ASSERT_EQ(store->FileSetSize(handle, 4064 + 10), 4064 + 10);
  store->FileClose(handle);
  expectNow({{"\\long", shrunk}, {"\\x", "x"}, {"\\deferred", Pattern(100, 8)}}, "shrink");
  ASSERT_TRUE(store->CreateDir("folder"));
  EXPECT_EQ(store->Directory().FindEntry("folder"), 3);
  ASSERT_TRUE(store->DeleteFile("x"));
  ASSERT_GE(store->FileCreate("folder\\inside"), 0);
  EXPECT_EQ(store->Directory().FindEntry("folder\\inside"), 1);  // x's entry
  expectNow({{"\\long", shrunk}, {"\\deferred", Pattern(100, 8)}, {"\\folder", "<folder>"}},
            "folder made for a reused entry");
  batch.End();
  expectNow({{"\\long", shrunk}, {"\\deferred", Pattern(100, 8)}, {"\\folder", "<folder>"},
             {"\\folder\\inside", ""}},
            "end");
}

// Directory pages the batch adds go out among its held pages, before its end. Two files
// exist before it; in it, one of them grows (its entry is on a page the disk has), a file
// larger than the room of the held pages is written in pieces, 30 files fill new directory
// pages, a read sends the held pages out, a file whose entry lies on a page already sent
// grows and 20 more files follow (held where other pages were held). The file as it stands
// after the read opens with the two files only; at the end each directory page holds the
// bytes the same changes made one by one leave (but the time stamps): the page header, the
// checksum over the N entries, and zeros after them.
TEST_P(CofraStoreBatchTest, DirectoryPagesNewToTheDiskGoOutWithTheHeldPages) {
  const auto before = [](TCofraStore& store) {
    Append(store, "a", Pattern(300, 1));
    Append(store, "b", Pattern(5000, 2));
  };
  const auto inBatch = [](TCofraStore& store, const std::function<void()>& afterRead) {
    Append(store, "b", Pattern(3000, 3));
    Append(store, "big", Pattern(9 << 20, 4), 4096);
    for (int i = 0; i < 30; ++i) Append(store, Numbered("n", i), Pattern(size_t(100 + i), i));
    EXPECT_EQ(ReadWhole(store, "n5"), Pattern(105, 5));
    afterRead();
    Append(store, "n0", Pattern(50, 9));
    for (int i = 0; i < 20; ++i) Append(store, Numbered("m", i), Pattern(size_t(4000 + i), i));
  };
  const std::string oneByOne = Folder.File("one.kvd");
  const std::string batched = Folder.File("batch.kvd");
  const std::string copy = Folder.File("copy.kvd");
  {
    auto store = CreateStore(oneByOne, GetParam());
    before(*store);
    inBatch(*store, [] {});
  }
  {
    auto store = CreateStore(batched, GetParam());
    before(*store);
    store->Flush();
    std::filesystem::copy_file(batched, copy);
    const std::map<std::string, std::string> old = Contents(copy);
    ASSERT_EQ(old.size(), 2u);
    store->BeginBatch();
    inBatch(*store, [&] {
      std::filesystem::copy_file(batched, copy, std::filesystem::copy_options::overwrite_existing);
      EXPECT_EQ(Problems(copy), std::vector<std::string>());
      EXPECT_TRUE(Contents(copy) == old);
    });
    store->EndBatch();
  }
  EXPECT_EQ(Problems(batched), std::vector<std::string>());
  EXPECT_TRUE(Contents(batched) == Contents(oneByOne));
  std::vector<int32_t> dirPages;
  int32_t perPage = 0;
  {
    auto one = OpenStore(oneByOne, "", kCofraOpenRead | kCofraShareDenyNone);
    auto batch = OpenStore(batched, "", kCofraOpenRead | kCofraShareDenyNone);
    EXPECT_EQ(ReadWhole(*batch, "n0"), Pattern(100, 0) + Pattern(50, 9));
    dirPages = one->Directory().DirPages();
    perPage = one->Directory().EntriesPerPage();
    EXPECT_EQ(batch->Directory().DirPages(), dirPages);
  }
  ASSERT_GT(dirPages.size(), 2u);
  const std::vector<uint8_t> a = testing::LogicalBytes(oneByOne);
  const std::vector<uint8_t> b = testing::LogicalBytes(batched);
  const size_t p = size_t(GetParam().PageSize);
  const size_t entriesEnd = kPageHeader::kSize + size_t(perPage) * kDirEntry::kSize;
  for (const int32_t pageNo : dirPages) {
    const size_t at = size_t(pageNo) * p;
    ASSERT_LE(at + p, b.size());
    std::vector<uint8_t> x(a.begin() + long(at), a.begin() + long(at + p));
    std::vector<uint8_t> y(b.begin() + long(at), b.begin() + long(at + p));
    const uint32_t sum = y[kPageHeader::kChecksumType] == kChecksumCRC16
                             ? testing::Crc16Arc(y.data() + kPageHeader::kSize, entriesEnd - kPageHeader::kSize)
                             : testing::XorWords(y.data() + kPageHeader::kSize, entriesEnd - kPageHeader::kSize);
    EXPECT_EQ(testing::Word(y, kPageHeader::kChecksum), sum) << "page " << pageNo;
    EXPECT_TRUE(std::all_of(y.begin() + long(entriesEnd), y.end(), [](uint8_t c) { return c == 0; }))
        << "page " << pageNo;
    // The time stamps and with them the checksum may differ; nothing else.
    for (std::vector<uint8_t>* page : {&x, &y}) {
      std::fill_n(page->begin() + kPageHeader::kChecksum, 4, 0);
      for (int32_t slot = 0; slot < perPage; ++slot)
        std::fill_n(page->begin() + long(kPageHeader::kSize + slot * kDirEntry::kSize + kDirEntry::kCreationTime),
                    kDirEntry::kLastAccessTime + 8 - kDirEntry::kCreationTime, 0);
    }
    EXPECT_TRUE(x == y) << "page " << pageNo;
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, CofraStoreBatchTest,
                         ::testing::Values(testing::kCompact, testing::kNormal, testing::kLarge),
                         [](const auto& info) { return std::string(info.param.Name); });

// Under a container password, and a file with a password of its own: the pages a batch
// holds are stored enciphered, read back inside the batch (also as the old content of a
// page partly overwritten) and after reopening.
TEST(CofraStoreBatch, EncipheredPagesOfABatchReadBack) {
  UseLocale("en_US.UTF-8");
  TTempFolder folder;
  const std::string path = folder.File("secret.kvd");
  const std::string plain = Pattern(10000, 11);
  const std::string own = Pattern(5000, 12);
  {
    auto store = CreateStore(path, testing::kNormal, "container pw");
    TCofraBatch batch(*store);
    Append(*store, "a", plain.substr(0, 9990), 1000);
    EXPECT_EQ(ReadWhole(*store, "a"), plain.substr(0, 9990));  // held pages read back
    // Over the first page (read back first, while held) and on at the end.
    int32_t a = store->FileOpen("a", kCofraOpenReadWrite);
    ASSERT_EQ(store->FileWrite(a, "0123456789", 10), 10);
    store->FileSeek(a, 2, 0);
    ASSERT_EQ(store->FileWrite(a, plain.data() + 9990, 10), 10);
    store->FileClose(a);
    const int32_t handle = store->FileOpen("own", kCofraCreateMode, "file pw");
    ASSERT_GE(handle, 0);
    ASSERT_EQ(store->FileWrite(handle, own.data(), int32_t(own.size())), int32_t(own.size()));
    store->FileClose(handle);
    batch.End();
  }
  const std::vector<uint8_t> bytes = testing::ReadAll(path);
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), plain.begin() + 100, plain.begin() + 164), bytes.end());
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), own.begin(), own.begin() + 64), bytes.end());
  auto store = OpenStore(path, "container pw");
  EXPECT_EQ(ReadWhole(*store, "a"), "0123456789" + plain.substr(10));
  const int32_t handle = store->FileOpen("own", kCofraOpenRead, "file pw");
  std::string back(own.size(), '\0');
  EXPECT_EQ(store->FileRead(handle, back.data(), int32_t(back.size())), int32_t(own.size()));
  EXPECT_EQ(back, own);
  store->FileClose(handle);
  store.reset();
  for (const TCofraProblem& problem : TCofraChecker(path, "container pw").Check())
    ADD_FAILURE() << problem.ToString();
}

// Directory pages a batch adds to an enciphered container are held enciphered and
// checksummed over their entries, as written directly: 30 new files (five new directory
// pages, sent out midway by a read) open again under the password, each with its content,
// and no name stands on disk in plain.
TEST(CofraStoreBatch, EncipheredDirectoryPagesHeldInABatchOpenAgain) {
  UseLocale("en_US.UTF-8");
  TTempFolder folder;
  const std::string path = folder.File("secret-dir.kvd");
  {
    auto store = CreateStore(path, testing::kNormal, "container pw");
    TCofraBatch batch(*store);
    for (int i = 0; i < 30; ++i) Append(*store, Numbered("hidden-name-", i), Pattern(size_t(200 + i), i));
    EXPECT_EQ(ReadWhole(*store, "hidden-name-3"), Pattern(203, 3));
    for (int i = 30; i < 40; ++i) Append(*store, Numbered("hidden-name-", i), Pattern(size_t(200 + i), i));
    ASSERT_GT(store->Directory().DirPages().size(), 5u);
    batch.End();
  }
  const std::vector<uint8_t> bytes = testing::ReadAll(path);
  const std::string name = "hidden-name-";
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end());
  auto store = OpenStore(path, "container pw");
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(ReadWhole(*store, Numbered("hidden-name-", i)), Pattern(size_t(200 + i), i)) << i;
  store.reset();
  for (const TCofraProblem& problem : TCofraChecker(path, "container pw").Check())
    ADD_FAILURE() << problem.ToString();
}

// A read-only store takes a batch of reads and leaves its file as it was, also when the
// file runs on beyond its pages (as a crash inside a batch may leave it).
TEST(CofraStoreBatch, ABatchOfAReadOnlyStoreChangesNothing) {
  UseLocale("en_US.UTF-8");
  TTempFolder folder;
  const std::string path = folder.File("read.kvd");
  {
    auto store = CreateStore(path);
    Append(*store, "f", Pattern(5000, 13));
  }
  std::vector<uint8_t> bytes = testing::ReadAll(path);
  bytes.resize(bytes.size() + 3 * 4096, 0);
  testing::WriteAll(path, bytes);
  auto store = OpenStore(path, "", kCofraOpenRead | kCofraShareDenyNone);
  {
    TCofraBatch batch(*store);
    EXPECT_EQ(ReadWhole(*store, "f"), Pattern(5000, 13));
    EXPECT_NO_THROW(batch.End());
  }
  store.reset();
  EXPECT_TRUE(testing::ReadAll(path) == bytes);
}

// Refuses writes at or beyond limit bytes of a file (the disk is full there) for the action.
void WithWritesRefusedFrom(size_t limit, const std::function<void()>& action) {
  testing::TFileSizeLimit refused(limit);
  action();
}

// The end of a batch cannot write the held pages past a point of the file: it raises, the
// disk keeps the state from before the batch, and the store writes nothing more.
TEST(CofraStoreBatch, AFailedEndWritesNothingMoreAndTheDiskKeepsTheStateBefore) {
  UseLocale("en_US.UTF-8");
  TTempFolder folder;
  const std::string path = folder.File("full.kvd");
  auto store = CreateStore(path);
  Append(*store, "kept", Pattern(3000, 9));
  store->Flush();
  const size_t sizeBefore = std::filesystem::file_size(path);
  store->BeginBatch();
  for (int i = 0; i < 40; ++i) Append(*store, Numbered("n", i), Pattern(1000, i));
  bool raised = false;
  WithWritesRefusedFrom(sizeBefore + 10 * 4096, [&] {
    try {
      store->EndBatch();
    } catch (const Exception& error) {
      raised = std::string(error.what()).find("can not save page, pageNo = ") != std::string::npos;
    }
  });
  EXPECT_TRUE(raised);
  const std::vector<uint8_t> afterFailure = testing::ReadAll(path);
  const int32_t handle = store->FileOpen("kept", kCofraOpenRead);
  char byte = 0;
  EXPECT_EQ(store->FileRead(handle, &byte, 1), 0);
  EXPECT_NE(store->LastError(), 0);
  store->FileClose(handle);
  try {
    Append(*store, "later", "l");
    store->DeleteFile("kept");
  } catch (const Exception&) {
    // a change may be refused by an exception as well
  }
  store.reset();
  EXPECT_TRUE(testing::ReadAll(path) == afterFailure) << "written after the failure";
  EXPECT_EQ(Contents(path), (std::map<std::string, std::string>{{"\\kept", Pattern(3000, 9)}}));
  EXPECT_EQ(Problems(path), std::vector<std::string>());
}

}  // namespace
}  // namespace ferrox
