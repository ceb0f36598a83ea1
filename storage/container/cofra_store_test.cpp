// The container file system: passwords, reads at the end, writes past the end, size
// changes, replacing, deleting and reusing, handle numbers, map pages at their boundaries,
// damaged pages told apart from the end of a file, files with their own password, no space.
#include "storage/container/cofra_store.h"
#include "storage/container/cofra_checker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "platform/locale/use_locale.h"
#include "platform/ui/scripted_user_interface.h"
#include "storage/container/cofra_password.h"
#include "storage/crypto/checksum.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::kCompact;
using testing::kNormal;
using testing::kPartHeaderSize;
using testing::OpenStore;
using testing::ReadAll;
using testing::Word;
using testing::WriteAll;
using testing::XorWords;

class CofraStoreTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }

  static int32_t Write(TCofraStore& store, int32_t handle, const std::string& bytes) {
    return store.FileWrite(handle, bytes.data(), int32_t(bytes.size()));
  }
  static std::string Read(TCofraStore& store, int32_t handle, int32_t count) {
    std::string bytes(size_t(count), '\0');
    bytes.resize(size_t(store.FileRead(handle, bytes.data(), count)));
    return bytes;
  }
  static size_t DataPages(TCofraStore& store, const std::string& name) {
    const TDirEntry& entry = store.Directory().ReadEntry(store.Directory().FindEntry(name));
    if (entry.FirstMapPageNo == -1) return 0;
    return store.PageMaps().GetMaps(entry).DataPages->size();
  }
  static size_t MapPages(TCofraStore& store, const std::string& name) {
    const TDirEntry& entry = store.Directory().ReadEntry(store.Directory().FindEntry(name));
    if (entry.FirstMapPageNo == -1) return 0;
    return store.PageMaps().GetMaps(entry).MapPages->size();
  }

  TTempFolder Folder;
};

TEST_F(CofraStoreTest, EachModeHasTheSizesOfTheGeometryTable) {
  const struct {
    testing::TStoreGeometry Geometry;
    int32_t DataSize, EntriesPerPage, PagesPerMapPage, PFSExtents, GAMExtents;
  } table[] = {
      {kCompact, 512, 1, 128, 2048, 4096},
      {kNormal, 4064, 7, 1016, 4064, 32512},
      {testing::kLarge, 8160, 15, 2040, 4080, 65280},
  };
  for (const auto& row : table) {
    auto store = CreateStore("memory.kvd", row.Geometry, "", true);
    EXPECT_EQ(store->PageFile().PageDataSize(), row.DataSize) << row.Geometry.Name;
    EXPECT_EQ(store->Directory().EntriesPerPage(), row.EntriesPerPage) << row.Geometry.Name;
    EXPECT_EQ(store->PageMaps().PagesPerMapPage(), row.PagesPerMapPage) << row.Geometry.Name;
    EXPECT_EQ(store->FreeSpace().Geometry().PFSExtents, row.PFSExtents) << row.Geometry.Name;
    EXPECT_EQ(store->FreeSpace().Geometry().GAMExtents, row.GAMExtents) << row.Geometry.Name;
  }
}

TEST_F(CofraStoreTest, WrongPasswordIsRefusedAndPlainContainersTakeAnyPassword) {
  const std::string secret = Folder.File("se\"cret.kvd");
  CreateStore(secret, kNormal, "right").reset();
  EXPECT_EQ(MessageOf([&] { OpenStore(secret, "wrong"); }),
            "TCofraStore.Create - invalid password specified, file name = \"" +
                Folder.File("se\"\"cret.kvd") + "\"");
  EXPECT_TRUE(OpenStore(secret, "right")->IsEncrypted());
  const std::string plain = Folder.File("plain.kvd");
  CreateStore(plain).reset();
  EXPECT_FALSE(OpenStore(plain, "anything")->IsEncrypted());
}

// A wrong password whose deciphered master key happens to pass the record's CRC-16, found
// the way an attacker would: by trying passwords offline against the record.
std::string WrongPasswordPassingTheCRC(const std::string& path) {
  const std::vector<uint8_t> file = ReadAll(path);
  const uint8_t* record = file.data() + kPartHeaderSize + 52;
  const uint32_t crc = Word(file, kPartHeaderSize + 52 + 64);
  for (uint32_t n = 0;; ++n) {
    const std::string guess = "guess" + std::to_string(n);
    uint8_t master[32];
    std::memcpy(master, record, 32);
    DecipherUnder(guess, master, 32);
    if (CRC16(0, master, 32) == crc) return guess;
  }
}

TEST_F(CofraStoreTest, AWrongPasswordThatPassesTheCRCIsRefusedByTheDirectoryPage) {
  for (const auto& geometry : {kCompact, kNormal}) {
    for (const bool withFiles : {false, true}) {
      const std::string path = Folder.File(std::string("crc-") + geometry.Name +
                                           (withFiles ? "-files" : "-empty") + ".kvd");
      {
        auto store = CreateStore(path, geometry, "the right one");
        if (withFiles) {
          const int32_t h = store->FileOpen("precious.dat", kCofraCreateMode);
          ASSERT_EQ(Write(*store, h, "irreplaceable"), 13);
        }
      }
      const std::vector<uint8_t> before = ReadAll(path);
      const std::string wrong = WrongPasswordPassingTheCRC(path);
      EXPECT_FALSE(TPageFileManager::CheckPassword(path, wrong)) << path << " " << wrong;
      EXPECT_THROW(OpenStore(path, wrong), ECofraWrongPassword) << path;
      EXPECT_THROW(TCofraChecker(path, wrong).Check(), ECofraWrongPassword) << path;
      EXPECT_EQ(ReadAll(path), before) << path;
      auto store = OpenStore(path, "the right one");
      EXPECT_EQ(store->FileExists("precious.dat"), withFiles) << path;
    }
  }
}

TEST_F(CofraStoreTest, APasswordOutsideTheCodePageIsRefusedWithAMessage) {
  const std::string path = Folder.File("cyrillic.kvd");
  const std::string russian = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";  // "пароль"
  EXPECT_EQ(MessageOf([&] { CreateStore(path, kNormal, russian); }),
            "Password has characters that the code page (Windows-1252) cannot hold");
  CreateStore(path, kNormal, "??????").reset();  // what the Russian one would have become
  EXPECT_EQ(MessageOf([&] { OpenStore(path, russian); }),
            "Password has characters that the code page (Windows-1252) cannot hold");
  EXPECT_NO_THROW(OpenStore(path, "??????"));
}

TEST_F(CofraStoreTest, WritingAtPositionFiveThousandOfAnEmptyFileFillsWithZeros) {
  auto store = CreateStore(Folder.File("gap.kvd"));
  const int32_t h = store->FileOpen("gap.dat", kCofraCreateMode);
  ASSERT_GE(h, 0);
  EXPECT_EQ(store->FileSeek(h, 0, 5000), 5000);
  EXPECT_EQ(Write(*store, h, "0123456789"), 10);
  EXPECT_EQ(store->FileSize(h), 5010);
  EXPECT_EQ(DataPages(*store, "gap.dat"), 2u);
  store->FileSeek(h, 0, 0);
  const std::string back = Read(*store, h, 6000);
  EXPECT_EQ(back, std::string(5000, '\0') + "0123456789");
  // At and beyond the end: nothing, and no error.
  EXPECT_EQ(Read(*store, h, 10), "");
  store->FileSeek(h, 0, 7000);
  EXPECT_EQ(Read(*store, h, 10), "");
  EXPECT_EQ(store->LastError(), 0);
}

TEST_F(CofraStoreTest, SizeChangesFreePagesAndShowZerosWhenGrownAgain) {
  auto store = CreateStore(Folder.File("size.kvd"));
  const int32_t h = store->FileOpen("f", kCofraCreateMode);
  ASSERT_EQ(Write(*store, h, std::string(3 * 4064, 'a')), 3 * 4064);
  const std::vector<int32_t> pages =
      *store->PageMaps().GetMaps(store->Directory().ReadEntry(0)).DataPages;
  EXPECT_EQ(store->FileSetSize(h, 100), 100);
  EXPECT_EQ(store->FileSeek(h, 1, 0), 100);  // the position is at the new end
  EXPECT_EQ(DataPages(*store, "f"), 1u);
  EXPECT_FALSE(store->FreeSpace().PageIsFree(pages[0]));
  EXPECT_TRUE(store->FreeSpace().PageIsFree(pages[1]));
  EXPECT_TRUE(store->FreeSpace().PageIsFree(pages[2]));
  EXPECT_EQ(store->FileSetSize(h, 200), 200);
  store->FileSeek(h, 0, 0);
  EXPECT_EQ(Read(*store, h, 300), std::string(100, 'a') + std::string(100, '\0'));
  // Shrinking to 0 frees the map page too.
  EXPECT_EQ(store->FileSetSize(h, 0), 0);
  EXPECT_EQ(store->Directory().ReadEntry(0).FirstMapPageNo, -1);
  EXPECT_EQ(store->FileSetSize(12345, 0), kCofraNoHandle);
}

// After a reopen the file's map is not cached: the surplus pages must still be found
// from the chain as the old size names it, and a file cut to nothing keeps no map page.
TEST_F(CofraStoreTest, ShrinkingAfterAReopenFreesEveryPageBeyondTheNewSize) {
  const struct {
    testing::TStoreGeometry Geometry;
    int64_t From, To;
  } cases[] = {
      {kNormal, 3 * 4064, 100},       // data pages only
      {kCompact, 300 * 512, 10 * 512}, // map pages too
      {kCompact, 300 * 512, 0},       // everything, the first map page included
      {kNormal, 5000, 0},
  };
  for (const auto& c : cases) {
    const std::string path = Folder.File(std::string("shrink-") + c.Geometry.Name + ".kvd");
    {
      auto store = CreateStore(path, c.Geometry);
      const int32_t h = store->FileOpen("f", kCofraCreateMode);
      ASSERT_EQ(Write(*store, h, std::string(size_t(c.From), 'a')), int32_t(c.From));
    }
    {
      auto store = OpenStore(path);
      const int32_t h = store->FileOpen("f", kCofraOpenReadWrite);
      ASSERT_EQ(store->FileSetSize(h, c.To), c.To);
      store->FileSeek(h, 0, 0);
      EXPECT_EQ(Read(*store, h, int32_t(c.From)), std::string(size_t(c.To), 'a'));
    }
    for (const TCofraProblem& problem : TCofraChecker(path, "").Check())
      ADD_FAILURE() << c.Geometry.Name << " " << c.From << " -> " << c.To << ": "
                    << problem.ToString();
    auto store = OpenStore(path);
    EXPECT_EQ(DataPages(*store, "f"), size_t((c.To + store->PageFile().PageDataSize() - 1) /
                                              store->PageFile().PageDataSize()));
  }
}

TEST_F(CofraStoreTest, CreatingOverAFileReplacesItUnlessItIsOpen) {
  auto store = CreateStore(Folder.File("replace.kvd"));
  int32_t h = store->FileOpen("f", kCofraCreateMode);
  Write(*store, h, "old content");
  store->FileClose(h);
  h = store->FileOpen("F", kCofraCreateMode);
  EXPECT_EQ(store->FileSize(h), 0);
  EXPECT_EQ(store->FileCreate("f"), kCofraFileIsOpen);
  EXPECT_EQ(store->FileOpen("f", kCofraCreateMode), kCofraFileIsOpen);
  EXPECT_FALSE(store->DeleteFile("f"));
  store->FileClose(h);
  EXPECT_TRUE(store->DeleteFile("f"));
  EXPECT_FALSE(store->FileExists("f"));
}

TEST_F(CofraStoreTest, DeletingFreesAllPagesAndTheNextFileReusesTheEntry) {
  auto store = CreateStore(Folder.File("delete.kvd"));
  store->FileOpen("keep", kCofraCreateMode);
  const int32_t h = store->FileOpen("gone", kCofraCreateMode);
  Write(*store, h, std::string(10000, 'x'));
  const TDirEntry entry = store->Directory().ReadEntry(1);
  std::vector<int32_t> used = *store->PageMaps().GetMaps(entry).DataPages;
  used.push_back(entry.FirstMapPageNo);
  store->FileClose(h);
  ASSERT_TRUE(store->DeleteFile("gone"));
  for (int32_t page : used) EXPECT_TRUE(store->FreeSpace().PageIsFree(page)) << page;
  EXPECT_EQ(store->FileCreate("new"), 1);
  EXPECT_EQ(store->Directory().EntryCount(), 2);
}

TEST_F(CofraStoreTest, HandleNumbersKeepIncreasing) {
  auto store = CreateStore(Folder.File("handles.kvd"));
  store->FileCreate("a");
  std::vector<int32_t> handles;
  for (int i = 0; i < 4; ++i) {
    handles.push_back(store->FileOpen("a", kCofraOpenReadWrite));
    store->FileClose(handles.back());
  }
  EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(store->FileOpen("missing", kCofraOpenReadWrite), kCofraNotFound);
  store->ForceDirectories("folder");
  EXPECT_EQ(store->FileOpen("folder", kCofraOpenReadWrite), kCofraNotFound);
}

TEST_F(CofraStoreTest, MapPagesAtTheirBoundaries) {
  const std::string path = Folder.File("maps.kvd");
  auto store = CreateStore(path);
  const struct {
    int64_t Size;
    size_t DataPages;
    size_t MapPages;
  } cases[] = {
      {4064, 1, 1}, {4065, 2, 1}, {1016 * 4064, 1016, 1}, {1016 * 4064 + 1, 1017, 2}, {0, 0, 0},
  };
  const int32_t h = store->FileOpen("f", kCofraCreateMode);
  for (const auto& c : cases) {
    ASSERT_EQ(store->FileSetSize(h, c.Size), c.Size);
    EXPECT_EQ(DataPages(*store, "f"), c.DataPages) << c.Size;
    EXPECT_EQ(MapPages(*store, "f"), c.MapPages) << c.Size;
  }
  ASSERT_EQ(store->FileSetSize(h, 4065), 4065);
  const TDirEntry entry = store->Directory().ReadEntry(0);
  const std::vector<int32_t> data = *store->PageMaps().GetMaps(entry).DataPages;
  store.reset();
  const std::vector<uint8_t> file = ReadAll(path);
  const size_t at = kPartHeaderSize + size_t(entry.FirstMapPageNo) * 4096;
  EXPECT_EQ(file[at + 8], kPageTypeFileMap);
  EXPECT_EQ(Word(file, at), 0xFFFFFFFFu);
  EXPECT_EQ(Word(file, at + 4), XorWords(file.data() + at + 32, 4064));
  EXPECT_EQ(Word(file, at + 32), uint32_t(data[0]));
  EXPECT_EQ(Word(file, at + 36), uint32_t(data[1]));
  EXPECT_EQ(Word(file, at + 40), 0u);
  // The data pages were written as zero pages.
  const size_t first = kPartHeaderSize + size_t(data[0]) * 4096;
  EXPECT_EQ(file[first + 8], kPageTypeFileData);
  EXPECT_EQ(Word(file, first + 4), 0u);
}

TEST_F(CofraStoreTest, ADamagedPageStopsAReadWithAnErrorNamingThePage) {
  const std::string path = Folder.File("damaged.kvd");
  int32_t secondPage = 0;
  {
    auto store = CreateStore(path);
    const int32_t h = store->FileOpen("f", kCofraCreateMode);
    Write(*store, h, std::string(9000, 'z'));
    secondPage = (*store->PageMaps().GetMaps(store->Directory().ReadEntry(0)).DataPages)[1];
  }
  std::vector<uint8_t> file = ReadAll(path);
  file[kPartHeaderSize + size_t(secondPage) * 4096 + 40] ^= 0x10;
  WriteAll(path, file);
  auto store = OpenStore(path);
  const int32_t h = store->FileOpen("f", kCofraOpenRead);
  EXPECT_EQ(Read(*store, h, 9000), std::string(4064, 'z'));
  EXPECT_EQ(store->LastError(), kErrPageChecksum);
  EXPECT_EQ(store->LastErrorPage(), secondPage);
  EXPECT_EQ(store->LastErrorMessage(),
            "page " + std::to_string(secondPage) + ": page checksum mismatch");
}

TEST_F(CofraStoreTest, AMapChainThatEndsTooSoonIsReported) {
  const std::string path = Folder.File("chain.kvd");
  int32_t firstMap = 0;
  {
    auto store = CreateStore(path, kCompact);
    const int32_t h = store->FileOpen("f", kCofraCreateMode);
    Write(*store, h, std::string(129 * 512, 'c'));  // 129 data pages: two map pages of 128
    firstMap = store->Directory().ReadEntry(0).FirstMapPageNo;
    EXPECT_EQ(MapPages(*store, "f"), 2u);
  }
  std::vector<uint8_t> file = ReadAll(path);
  for (int i = 0; i < 4; ++i) file[kPartHeaderSize + size_t(firstMap) * 544 + i] = 0xFF;
  WriteAll(path, file);
  auto store = OpenStore(path);
  const int32_t h = store->FileOpen("f", kCofraOpenRead);
  char buffer[16];
  EXPECT_EQ(MessageOf([&] { store->FileRead(h, buffer, 16); }),
            "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
}

// The message stays as it is; the page layer's last failure names the map page.
TEST_F(CofraStoreTest, AMapPageThatFailsItsChecksumIsNamedByThePageLayer) {
  const std::string path = Folder.File("mapsum.kvd");
  int32_t secondMap = 0;
  {
    auto store = CreateStore(path, kCompact);
    const int32_t h = store->FileOpen("f", kCofraCreateMode);
    Write(*store, h, std::string(129 * 512, 'c'));
    secondMap = (*store->PageMaps().GetMaps(store->Directory().ReadEntry(0)).MapPages)[1];
  }
  std::vector<uint8_t> file = ReadAll(path);
  file[kPartHeaderSize + size_t(secondMap) * 544 + 40] ^= 0x01;
  WriteAll(path, file);
  auto store = OpenStore(path);
  const int32_t h = store->FileOpen("f", kCofraOpenRead);
  char buffer[16];
  EXPECT_EQ(MessageOf([&] { store->FileRead(h, buffer, 16); }),
            "TUserFilePageMapManager.GetMaps - Error on reading map page.");
  EXPECT_EQ(store->PageFile().LastError(), kErrPageChecksum);
  EXPECT_EQ(store->PageFile().LastErrorPage(), secondMap);
}

// A file whose map chain is damaged can still be deleted and replaced: the pages its sound
// map pages name are freed, the rest is left to the checker as a leak, and no page in use
// is ever marked free.
TEST_F(CofraStoreTest, AFileWithADamagedMapChainCanBeDeletedAndReplaced) {
  const std::string path = Folder.File("salvage.kvd");
  int32_t secondMap = 0;
  {
    auto store = CreateStore(path, kCompact);
    const int32_t h = store->FileOpen("f", kCofraCreateMode);
    Write(*store, h, std::string(129 * 512, 'c'));
    secondMap = (*store->PageMaps().GetMaps(store->Directory().ReadEntry(0)).MapPages)[1];
    store->FileClose(h);
    const int32_t other = store->FileOpen("other", kCofraCreateMode);
    Write(*store, other, "kept");
    store->FileClose(other);
  }
  std::vector<uint8_t> file = ReadAll(path);
  file[kPartHeaderSize + size_t(secondMap) * 544 + 40] ^= 0x01;
  WriteAll(path, file);
  {
    auto store = OpenStore(path);
    bool deleted = false;
    EXPECT_NO_THROW(deleted = store->DeleteFile("f"));
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(store->FileExists("f"));
    const int32_t h = store->FileOpen("f", kCofraCreateMode);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Write(*store, h, std::string(200 * 512, 'n')), 200 * 512);
    store->FileClose(h);
    const int32_t other = store->FileOpen("other", kCofraOpenRead);
    EXPECT_EQ(Read(*store, other, 4), "kept");
    store->FileClose(other);
  }
  // 128 pages were named by the sound first map page and are reused; the damaged map page
  // and the data page only it named are lost.
  const std::vector<TCofraProblem> problems = TCofraChecker(path, "").Check();
  for (const TCofraProblem& problem : problems)
    EXPECT_NE(problem.Text.find("(leak)"), std::string::npos) << problem.ToString();
  EXPECT_EQ(problems.size(), 2u);
}

// Times outside the calendar in an entry do not stop a listing: the file is listed with
// DOS time 0 and its stored times as they are.
TEST_F(CofraStoreTest, AnEntryWithADamagedTimeIsStillListed) {
  const std::string path = Folder.File("times.kvd");
  for (const int64_t damaged : {INT64_MAX, INT64_MIN, int64_t(-1)}) {
    SCOPED_TRACE(damaged);
    {
      auto store = CreateStore(path);
      ASSERT_EQ(store->FileCreate("t.dat"), 0);
      TDirEntry entry = store->Directory().ReadEntry(0);
      entry.LastWriteTime = damaged;
      entry.CreationTime = damaged;
      store->Directory().WriteItem(0, entry);
    }
    auto store = OpenStore(path);
    TCofraSearchRec rec;
    ASSERT_EQ(store->FindFirst("*.*", 63, rec), kFindOk);
    EXPECT_EQ(rec.Name, "t.dat");
    EXPECT_EQ(rec.Time, 0);
    EXPECT_EQ(rec.LastWriteTime, damaged);
    store->FindClose(rec);
  }
}

// A handle opened for reading changes nothing: not the bytes, not the size.
TEST_F(CofraStoreTest, AHandleOpenedForReadingNeitherWritesNorResizes) {
  auto store = CreateStore(Folder.File("modes.kvd"));
  int32_t h = store->FileOpen("f", kCofraCreateMode);
  Write(*store, h, "kept");
  store->FileClose(h);
  h = store->FileOpen("f", kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_EQ(Write(*store, h, "lost"), 0);
  EXPECT_EQ(store->LastError(), kCofraNotWritable);
  EXPECT_EQ(store->FileSetSize(h, 1), kCofraNotWritable);
  EXPECT_EQ(store->FileSetSize(h, 100), kCofraNotWritable);
  EXPECT_EQ(store->FileSize(h), 4);
  EXPECT_EQ(Read(*store, h, 4), "kept");
  store->FileClose(h);
  h = store->FileOpen("f", kCofraOpenReadWrite);
  EXPECT_EQ(Write(*store, h, "more"), 4);
  EXPECT_EQ(store->FileSetSize(h, 2), 2);
}

TEST_F(CofraStoreTest, FilesWithTheirOwnPasswordAskAgainUntilRightOrCancelled) {
  const std::string path = Folder.File("own.kvd");
  auto store = CreateStore(path);
  int32_t h = store->FileOpen("secret.dat", kCofraCreateMode, "pw");
  ASSERT_GE(h, 0);
  Write(*store, h, "hidden text");
  const int32_t dataPage =
      (*store->PageMaps().GetMaps(store->Directory().ReadEntry(0)).DataPages)[0];
  store->FileClose(h);

  std::vector<std::string> answers = {"bad", "pw"};
  int asked = 0;
  store->OnPassword = [&](TCofraStore&, const std::string& name, std::string& password, bool& cancel) {
    EXPECT_EQ(name, "secret.dat");
    password = answers[size_t(asked++)];
    cancel = false;
  };
  h = store->FileOpen("secret.dat", kCofraOpenRead, "wrong");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Read(*store, h, 100), "hidden text");
  store->FileClose(h);

  // Without an event the input box asks; dismissing it refuses the file.
  store->OnPassword = nullptr;
  auto ui = std::make_shared<TScriptedUserInterface>();
  ui->AnswerPasswordQuery(std::nullopt);
  auto previous = SetUserInterface(ui);
  EXPECT_EQ(store->FileOpen("secret.dat", kCofraOpenRead, "wrong"), kCofraNotFound);
  SetUserInterface(previous);
  ASSERT_EQ(ui->Calls().size(), 1u);
  EXPECT_EQ(ui->Calls()[0].Kind, TScriptedUserInterface::TCallKind::PasswordQuery);
  EXPECT_EQ(ui->Calls()[0].Caption, "Password for \"secret.dat\"");
  EXPECT_EQ(ui->Calls()[0].Text, "Enter password: ");
  store.reset();

  const std::vector<uint8_t> file = ReadAll(path);
  const size_t at = kPartHeaderSize + size_t(dataPage) * 4096;
  EXPECT_EQ(file[at + 9], kEncryptionRijndael);
  EXPECT_NE(std::memcmp(file.data() + at + 32, "hidden text", 11), 0);
}

TEST_F(CofraStoreTest, NoSpaceCallsTheEventAndAnswersMinusSeventeen) {
  const std::string path = Folder.File("full.kvd");
  auto store = CreateStore(path);
  const int32_t h = store->FileOpen("f", kCofraCreateMode);
  ASSERT_EQ(Write(*store, h, std::string(4064, 'a')), 4064);
  const int32_t pageCount = store->PageFile().Header().PageCount;
  int calls = 0;
  store->OnNoSpace = [&](TCofraStore&) { ++calls; };
  // The operating system refuses to let the file grow past its present size.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = rlim_t(kPartHeaderSize + size_t(pageCount) * 4096);
  setrlimit(RLIMIT_FSIZE, &limit);
  const int32_t written = Write(*store, h, std::string(100000, 'b'));
  const int32_t error = store->LastError();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(error, kCofraNoSpace);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store->PageFile().Header().PageCount, pageCount);
  EXPECT_EQ(store->FileSize(h), 4064);
  // Nothing was taken by the failed request; the file can still grow now.
  EXPECT_EQ(Write(*store, h, std::string(100000, 'b')), 100000);
  store.reset();
  for (const TCofraProblem& problem : TCofraChecker(path, "").Check()) ADD_FAILURE() << problem.ToString();
}

}  // namespace
}  // namespace ferrox
