// Tests of the disk, temporary and memory plain file systems: opening a name twice,
// listing by extension, deleting and renaming, and names that would leave the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"
#include "storage/files/disk_plain_file_system.h"
#include "storage/files/memory_plain_file_system.h"

namespace ferrox {
namespace {

// The tests drive the disk, temporary and memory file systems, partly through their common base
// class, and compare returned values, messages and what is left on disk. File systems are built
// inside each test on the fixture's fresh folder. The file pointers they return stay owned by the
// file system, so no test deletes one. ReadAll rewinds a file and returns its whole content, which
// leaves the position at the end.
std::string ReadAll(TAbstractFile& file) {
  std::string text(size_t(file.GetSize()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(text.data(), int32_t(text.size()));
  return text;
}

class PlainFileSystemTest : public ::testing::Test {
protected:
  // A file system local to a test body is destroyed before this member, so it can still remove its
  // own files from the folder.
  TTempFolder FFolder;
};

TEST_F(PlainFileSystemTest, DiskOpeningAnOpenNameAgainIsRefused) {
  TDiskPlainFileSystem disk(FFolder.Path());
  EXPECT_EQ(disk.DirectoryPath(), FFolder.Path() + "/");
  // The three flags are create, readOnly and exclusive, in that order, here and in the calls
  // below.
  disk.OpenFile("orders.dat", true, false, false);
  // The name differs only in letter case, so open names are matched without regard to case even on
  // disk. The message repeats the name as this call spelled it.
  EXPECT_EQ(MessageOf([&] { disk.OpenFile("ORDERS.dat", false, false, false); }),
            "TDiskPlainFileSystem.OpenFile - File \"" + FFolder.Path() +
                "/ORDERS.dat\" is already open.");
  EXPECT_EQ(disk.OpenFileCount(), 1);
}

TEST_F(PlainFileSystemTest, TemporaryAndMemoryReuseTheOpenFileRewound) {
  TTemporaryPlainFileSystem temporary(FFolder.Path());
  TMemoryPlainFileSystem memory("mem");
  for (TAbstractPlainFileSystem* fileSystem :
       std::initializer_list<TAbstractPlainFileSystem*>{&temporary, &memory}) {
    // A failure shows the store mode's number: 4 for the temporary file system, 3 for the memory
    // one.
    SCOPED_TRACE(int(fileSystem->StoreMode()));
    TAbstractFile* first = fileSystem->OpenFile("orders.dat", true, false, false);
    first->WriteBuffer("abcdef", 6);
    // Writing left the position at 6, so the 0 expected below can only come from the second open.
    TAbstractFile* again = fileSystem->OpenFile("Orders.DAT", false, false, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetPosition(), 0);
    EXPECT_EQ(ReadAll(*again), "abcdef");
    TAbstractFile* created = fileSystem->OpenFile("orders.dat", true, false, false);
    EXPECT_EQ(created, first);
    EXPECT_EQ(created->GetSize(), 0);  // asking to create truncates the reused file
  }
}

TEST_F(PlainFileSystemTest, MemoryReuseTakesTheNewReadOnlyFlag) {
  TMemoryPlainFileSystem memory("mem");
  TAbstractFile* file = memory.OpenFile("a.dat", true, false, false);
  // Each flag is read straight after its own open: all the calls return the same object, so
  // checking later would show only the last flag set.
  EXPECT_TRUE(memory.OpenFile("a.dat", false, true, false)->ReadOnly());
  EXPECT_FALSE(memory.OpenFile("a.dat", false, false, false)->ReadOnly());
  EXPECT_EQ(memory.OpenFileCount(), 1);
  EXPECT_NE(file, nullptr);
}

TEST_F(PlainFileSystemTest, MemoryNamesExistOnlyWhileInTheStore) {
  TMemoryPlainFileSystem memory("mem");
  // A name that is absent and not to be created throws, and the count of 0 below shows that the
  // failed open left no entry behind.
  EXPECT_THROW(memory.OpenFile("absent.dat", false, false, false), Exception);
  EXPECT_FALSE(memory.FileExists("absent.dat"));
  EXPECT_EQ(memory.OpenFileCount(), 0);

  memory.OpenFile("a.dat", true, false, false)->WriteBuffer("xyz", 3);
  memory.OpenFile("b.dat", true, false, false);
  memory.CloseFile(memory.FindOpenFile("a.dat"));  // closing keeps the file
  EXPECT_TRUE(memory.FileExists("A.DAT"));
  EXPECT_FALSE(memory.RenameFile("a.dat", "b.dat"));  // the new name is taken
  EXPECT_TRUE(memory.RenameFile("a.dat", "c.dat"));
  EXPECT_FALSE(memory.FileExists("a.dat"));
  // The rename changes only the name of the object, so its three bytes are still there under the
  // new one.
  EXPECT_EQ(ReadAll(*memory.FindOpenFile("c.dat")), "xyz");
  EXPECT_TRUE(memory.DeleteFile("c.dat"));
  // A name that is gone gives false, not an exception; the rename below does the same.
  EXPECT_FALSE(memory.DeleteFile("c.dat"));
  EXPECT_FALSE(memory.RenameFile("c.dat", "d.dat"));
}

TEST_F(PlainFileSystemTest, GetFileListPerKind) {
  std::ofstream(FFolder.File("orders.dat")) << "x";
  std::ofstream(FFolder.File("orders.idx")) << "x";
  std::ofstream(FFolder.File("Items.dat")) << "x";
  // A directory whose name carries the extension must not be listed as a file.
  std::filesystem::create_directory(FFolder.File("folder.dat"));
  TStringList list;
  // This entry must be gone after the first call, which shows that the list is cleared before it
  // is filled.
  list.Add("stale");

  TDiskPlainFileSystem disk(FFolder.Path());
  disk.GetFileList(".dat", list);
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  list.Sort();
  // On disk the names come without their extension, unlike those of the memory file system below.
  EXPECT_EQ(list.Text(), "Items\r\norders\r\n");

  TTemporaryPlainFileSystem temporary(FFolder.Path());  // lists the folder as disk does
  temporary.GetFileList(".dat", list);
  list.Sort();
  EXPECT_EQ(list.Text(), "Items\r\norders\r\n");

  TMemoryPlainFileSystem memory("mem");
  memory.OpenFile("orders.dat", true, false, false);
  memory.OpenFile("ITEMS.DAT", true, false, false);
  memory.OpenFile("orders.idx", true, false, false);
  memory.GetFileList(".dat", list);
  // No sort is needed: memory files come in the order they were opened. The extension matches in
  // any case, so ITEMS.DAT is listed and orders.idx is not.
  EXPECT_EQ(list.Text(), "orders.dat\r\nITEMS.DAT\r\n");
}

TEST_F(PlainFileSystemTest, DiskDeleteRenameAndExistsWorkOnTheDirectory) {
  TDiskPlainFileSystem disk(FFolder.Path());
  TAbstractFile* file = disk.OpenFile("a.dat", true, false, false);
  file->WriteBuffer("data", 4);
  EXPECT_FALSE(disk.DeleteFile("a.dat"));  // open here: refused, as the platform refused it
  EXPECT_FALSE(disk.RenameFile("a.dat", "b.dat"));
  // Only after this close do the rename and the delete succeed, since both refuse a file that is
  // open here.
  disk.CloseFile(file);
  EXPECT_EQ(disk.OpenFileCount(), 0);
  EXPECT_TRUE(disk.RenameFile("a.dat", "b.dat"));
  EXPECT_FALSE(disk.FileExists("a.dat"));
  EXPECT_TRUE(disk.FileExists("b.dat"));
  EXPECT_TRUE(disk.DeleteFile("b.dat"));
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("b.dat")));
}

TEST_F(PlainFileSystemTest, TemporaryFilesLiveUntilDeletedOrTheFileSystemEnds) {
  {
    TTemporaryPlainFileSystem temporary(FFolder.Path());
    TAbstractFile* file = temporary.OpenFile("t.dat", true, false, false);
    file->WriteBuffer("abc", 3);
    temporary.CloseFile(file);  // stays open: the content is still there
    EXPECT_TRUE(temporary.FileExists("t.dat"));
    // Opening with create false keeps the content; true would have truncated it to nothing.
    EXPECT_EQ(ReadAll(*temporary.OpenFile("t.dat", false, false, false)), "abc");
    EXPECT_TRUE(temporary.DeleteFile("t.dat"));
    EXPECT_FALSE(std::filesystem::exists(FFolder.File("t.dat")));
    // This file is left open on purpose, so that the end of the block, which destroys the file
    // system, has to remove it.
    temporary.OpenFile("u.dat", true, false, false);
    EXPECT_TRUE(std::filesystem::exists(FFolder.File("u.dat")));
  }
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("u.dat")));
}

// Names from outside (a table name and its extension) stay inside the store's folder.
TEST_F(PlainFileSystemTest, NamesThatLeaveTheFolderAreRefusedNamingThem) {
  // The store is a subfolder so that "../outside.dat" would land in the test's own folder, where
  // the end of the test looks for it and the clean-up reaches it.
  std::filesystem::create_directory(FFolder.File("store"));
  TDiskPlainFileSystem disk(FFolder.File("store"));
  TTemporaryPlainFileSystem temporary(FFolder.File("store"));
  // Both separators are covered: the backslash is refused too, although it is an ordinary
  // character in POSIX file names.
  const char* names[] = {"../outside.dat", "sub/inner.dat", "/tmp/absolute.dat", "..", ".",
                         "back\\slash.dat", "a/../b.dat", "..\\x.dat"};
  for (TAbstractPlainFileSystem* fileSystem :
       std::initializer_list<TAbstractPlainFileSystem*>{&disk, &temporary}) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      const std::string message =
          MessageOf([&] { fileSystem->OpenFile(name, true, false, false); });
      EXPECT_NE(message.find("File name \"" + std::string(name) + "\" is refused"),
                std::string::npos)
          << message;
      // A refused name throws even where an absent file would only give false, so callers can tell
      // the two apart.
      EXPECT_THROW(fileSystem->FileExists(name), Exception);
      EXPECT_THROW(fileSystem->DeleteFile(name), Exception);
      // No ok.dat exists, yet this must throw, not return false: the new name is checked whether
      // or not the old one is found.
      EXPECT_THROW(fileSystem->RenameFile("ok.dat", name), Exception);
      EXPECT_THROW(fileSystem->RenameFile(name, "ok.dat"), Exception);
    }
  }
  // A NUL would end the path early: "x\0/../../outside.dat" would be "x".
  const std::string withNul("x\0/../../outside.dat", 20);
  // This name also holds separators, which alone would get it refused; the two-byte name below has
  // only the NUL and so tests that rule by itself.
  EXPECT_THROW(disk.OpenFile(withNul, true, false, false), Exception);
  EXPECT_THROW(temporary.OpenFile(withNul, true, false, false), Exception);
  EXPECT_THROW(disk.OpenFile(std::string("x\0", 2), true, false, false), Exception);
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("store/x")));
  // A name longer than the operating system allows is refused by it, never shortened.
  const std::string longName = std::string(300, 'n') + ".dat";
  // The name is 304 bytes long and passes the name check, so the exception comes from the attempt
  // to open it.
  EXPECT_THROW(disk.OpenFile(longName, true, false, false), Exception);
  EXPECT_THROW(temporary.OpenFile(longName, true, false, false), Exception);
  // The length is no reason for the name check to throw, so the answer is a plain false.
  EXPECT_FALSE(disk.FileExists(longName));
  // An empty store also rules out a file made under a shortened name.
  EXPECT_TRUE(std::filesystem::is_empty(FFolder.File("store")));
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("outside.dat")));
  // Neither count can be negative, so a sum of 0 means that no refused open left an entry in
  // either list.
  EXPECT_EQ(disk.OpenFileCount() + temporary.OpenFileCount(), 0);
}

}  // namespace
}  // namespace ferrox
