// Tests of the container file system through the registry: creating containers, opening
// a name twice, listing, the read-only decision, passwords and names from outside.

#include "storage/files/cofra_plain_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/os/os_file.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"
#include "storage/files/pfs_manager.h"
#include "platform/os/testing/file_size_limit.h"

namespace ferrox {
namespace {

// Runs the container file system through TPFSManager against real files in a temporary folder. A
// disk test first calls CreateContainer, which leaves nothing registered, then Open, which
// registers the container and returns it; files are then made, read or refused through that
// pointer until ClosePFS ends it. In-memory containers stay registered after creation and are
// fetched with FindPFS instead. Several tests limit the file size, hold the file open or change
// its permissions to force the failure paths, and then check that content, listings and the
// registry are unharmed.
class CofraPlainFileSystemTest : public ::testing::Test {
protected:
  TCofraPlainFileSystem* Open(const std::string& file, const std::string& password = "") {
    // GetPFSHandle takes this flag by reference and reports its read-only decision in it. The
    // helper drops the answer, so tests about that decision call GetPFSHandle themselves.
    bool readOnly = false;
    return static_cast<TCofraPlainFileSystem*>(
        FManager.GetPFSHandle(file, password, dfmNormal, false, readOnly, fsmContainer));
  }

  // The rewind is needed because a file just written stands at its end. The size is narrowed to 32
  // bits for ReadBuffer, so this suits small files only.
  std::string ReadAll(TAbstractFile& file) {
    std::string text(size_t(file.GetSize()), '\0');
    file.SetPosition(0);
    file.ReadBuffer(text.data(), int32_t(text.size()));
    return text;
  }

  TPFSManager FManager;
  TTempFolder FFolder;
};

TEST_F(CofraPlainFileSystemTest, GeometryOfEachDatabaseFileMode) {
  EXPECT_EQ(CofraGeometryOf(dfmCompact).PagesPerExtent, 2);
  EXPECT_EQ(CofraGeometryOf(dfmCompact).PageSize, 544);
  EXPECT_EQ(CofraGeometryOf(dfmNormal).PagesPerExtent, 8);
  EXPECT_EQ(CofraGeometryOf(dfmNormal).PageSize, 4096);
  EXPECT_EQ(CofraGeometryOf(dfmLarge).PagesPerExtent, 16);
  EXPECT_EQ(CofraGeometryOf(dfmLarge).PageSize, 8192);
  // The cast makes a mode that is none of the three above, which yields a page size of 0.
  EXPECT_EQ(CofraGeometryOf(TDatabaseFileMode(3)).PageSize, 0);
  // The container refuses the geometry of an unknown mode.
  EXPECT_FALSE(FManager.CreateContainer(FFolder.File("odd.kvd"), "", TDatabaseFileMode(3), false));
}

TEST_F(CofraPlainFileSystemTest, ADiskContainerIsWrittenAndLeftUnregistered) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmCompact, false));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(FManager.Count(), 0);
  TCofraPlainFileSystem* container = Open(file);
  ASSERT_NE(container, nullptr);
  EXPECT_FALSE(container->ReadOnly());
  EXPECT_EQ(FManager.Count(), 1);
  // The same pointer must come back: a second file system over one container would keep its own
  // list of open files.
  EXPECT_EQ(Open(file), container);  // registered now: found again
  FManager.ClosePFS(file);
  EXPECT_EQ(FManager.Count(), 0);
}

TEST_F(CofraPlainFileSystemTest, AnInMemoryContainerStaysRegistered) {
  const std::string file = FFolder.File("memory.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, true));
  EXPECT_EQ(FManager.Count(), 1);
  auto* container = static_cast<TCofraPlainFileSystem*>(FManager.FindPFS(file, fsmContainer));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->InMemory());
  // The file is left open on purpose, so the next check also covers a name whose file has not been
  // closed.
  container->OpenFile("t.dat", true, false, false)->WriteBuffer("abc", 3);
  EXPECT_TRUE(container->FileExists("t.dat"));
  EXPECT_FALSE(std::filesystem::exists(file));  // it exists nowhere else
}

TEST_F(CofraPlainFileSystemTest, PositionsBeyondTwoGiBAreKeptWhole) {
  // This is 3221225477, above the signed 32-bit limit of 2147483647; cut to 32 bits it would come
  // back as -1073741819. The cast comes before the shift because 3 << 30 does not fit an int.
  const int64_t kBeyond = (int64_t(3) << 30) + 5;
  const std::string file = FFolder.File("memory.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, true));
  auto* container = static_cast<TCofraPlainFileSystem*>(FManager.FindPFS(file, fsmContainer));
  ASSERT_NE(container, nullptr);
  TAbstractFile* far = container->OpenFile("far.dat", true, false, false);
  far->WriteBuffer("abc", 3);
  EXPECT_EQ(far->Seek(kBeyond, TSeekOrigin::soBeginning), kBeyond);
  EXPECT_EQ(far->GetPosition(), kBeyond);
  // Seeking past the end moves the position only; the size stays at the 3 bytes written.
  EXPECT_EQ(far->GetSize(), 3);
}

TEST_F(CofraPlainFileSystemTest, FilesKeepTheirContentAndAnOpenNameIsRefused) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  TCofraPlainFileSystem* container = Open(file);
  ASSERT_NE(container, nullptr);
  TAbstractFile* orders = container->OpenFile("orders.dat", true, false, false);
  orders->WriteBuffer("records", 7);
  // The different case shows that the search for open files ignores case, while the message
  // repeats the name as the caller spelled it.
  EXPECT_EQ(MessageOf([&] { container->OpenFile("ORDERS.DAT", false, false, false); }),
            "TCofraPlainFileSystem.OpenFile - File \"ORDERS.DAT\" is already open.");
  container->CloseFile(orders);
  // This file exists to be filtered out of the .dat listing below. It and items.dat are still open
  // when ClosePFS runs, and items must nevertheless be listed after reopening.
  container->OpenFile("orders.idx", true, false, false);
  container->OpenFile("items.dat", true, false, false);
  FManager.ClosePFS(file);

  container = Open(file);
  ASSERT_NE(container, nullptr);
  TStringList list;
  container->GetFileList(".dat", list);
  // Sorting keeps the expected text independent of the order in which the container lists its
  // files.
  list.Sort();
  EXPECT_EQ(list.Text(), "items\r\norders\r\n");
  EXPECT_EQ(ReadAll(*container->OpenFile("orders.dat", false, false, false)), "records");
  EXPECT_TRUE(container->RenameFile("items.dat", "goods.dat"));
  EXPECT_FALSE(container->FileExists("items.dat"));
  EXPECT_TRUE(container->DeleteFile("goods.dat"));
  EXPECT_FALSE(container->FileExists("goods.dat"));
  EXPECT_EQ(MessageOf([&] { container->OpenFile("missing.dat", false, false, false); }),
            "Cannot open file \"missing.dat\"");
}

// A file opened for reading only is not changed through it, as a disk file opened so is
// not; and a size the container cannot give is an error, not a size left as it was.
TEST_F(CofraPlainFileSystemTest, AReadOnlyFileIsNotChangedAndAFailedSetSizeRaises) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  TCofraPlainFileSystem* container = Open(file);
  ASSERT_NE(container, nullptr);
  TAbstractFile* writable = container->OpenFile("t.dat", true, false, false);
  writable->WriteBuffer("records", 7);
  {
    // Leaves the container about 1000 bytes to grow, far less than the 1000000 asked for below.
    // The limit ends with the block, so the later steps run without it.
    testing::TFileSizeLimit limit(std::filesystem::file_size(file) + 1000);
    try {
      writable->SetSize(1000000);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TCofraFile.SetSize - Cannot set the size of file \"t.dat\": no "
                             "space left in the container");
    }
  }
  // The failed call must leave the old size, not a partly grown file.
  EXPECT_EQ(writable->GetSize(), 7);
  // Closed first, because opening a name that is still open raises.
  container->CloseFile(writable);

  TAbstractFile* reader = container->OpenFile("t.dat", false, true, false);
  // Write reports the refusal as 0 bytes moved, and WriteBuffer turns that short count into an
  // exception.
  EXPECT_EQ(reader->Write("X", 1), 0);
  EXPECT_THROW(reader->WriteBuffer("X", 1), Exception);
  try {
    reader->SetSize(0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TCofraFile.SetSize - File \"t.dat\" is open for reading only.");
  }
  EXPECT_EQ(ReadAll(*reader), "records");
}

TEST_F(CofraPlainFileSystemTest, NamesThatLeaveTheRootAreRefused) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  TCofraPlainFileSystem* container = Open(file);
  ASSERT_NE(container, nullptr);
  // Both slash styles are tried, since a backslash is an ordinary character in a POSIX file name
  // and a check for '/' alone would let it through.
  for (const char* name : {"..\\up.dat", "sub\\x.dat", "sub/x.dat", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(container->OpenFile(name, true, false, false), Exception);
    EXPECT_THROW(container->FileExists(name), Exception);
    EXPECT_THROW(container->DeleteFile(name), Exception);
    // The old name is a plain one, so the exception comes from checking the new name.
    EXPECT_THROW(container->RenameFile("a.dat", name), Exception);
  }
  // A refused open must not leave a file object registered behind it.
  EXPECT_EQ(container->OpenFileCount(), 0);
}

// The container keeps a name as at most 259 bytes of the engine's code page. A longer name,
// or one with characters the code page cannot hold, would be kept as another name: creating
// it would replace that other file. Such names are refused; names that fit are kept whole.
TEST_F(CofraPlainFileSystemTest, NamesTheContainerCannotKeepWholeAreRefused) {
  // Fixes the code page, because which names fit depends on it: the same text can be representable
  // in one code page and not in another.
  SetEngineCodePage(1252);
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  TCofraPlainFileSystem* container = Open(file);
  ASSERT_NE(container, nullptr);
  const std::string stem(300, 'a');
  // Gives the rename checks below a source that exists and is closed, so only the new name can be
  // at fault.
  container->CloseFile(container->OpenFile("kept.dat", true, false, false));
  // The first two names differ only after their 300th byte, so cutting them at 259 would make them
  // one name. The other two each hold a three-byte UTF-8 character that code page 1252 lacks.
  const std::string refused[] = {stem + ".dat", stem + ".idx", "\xe5\x90\x8d.dat",
                                 "\xe8\xa1\xa8.dat"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    try {
      container->OpenFile(name, true, false, false);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // Only the start of the message is compared; the text after "is refused" is left open.
      EXPECT_NE(std::string(e.what()).find("TCofraPlainFileSystem.OpenFile - File name \"" +
                                           name + "\" is refused"),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(container->FileExists(name), Exception);
    EXPECT_THROW(container->DeleteFile(name), Exception);
    EXPECT_THROW(container->RenameFile("kept.dat", name), Exception);
  }
  // The explicit length of 8 counts 3 letters, the NUL and 4 more characters; without it the
  // string would end at the NUL and hold just "nul".
  const std::string withNul("nul\0.dat", 8);  // would be cut at the NUL
  EXPECT_THROW(container->OpenFile(withNul, true, false, false), Exception);
  EXPECT_THROW(container->FileExists(withNul), Exception);
  TStringList list;
  container->GetFileList(".dat", list);
  // Only the file made at the start is listed, so no refused name was created under a shortened or
  // altered form.
  EXPECT_EQ(list.Text(), "kept\r\n");

  // 259 code-page bytes, and a name whose UTF-8 form is longer than that but whose code-page
  // form is not.
  const std::string longest = std::string(255, 'b') + ".dat";
  std::string umlauts;
  // Each character takes 2 bytes in UTF-8 but 1 in code page 1252: with ".dat" the name is 404
  // bytes in the first form and 204 in the second, within the 259 allowed.
  for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";
  for (const std::string& name : {longest, umlauts + ".dat"}) {
    TAbstractFile* made = container->OpenFile(name, true, false, false);
    made->WriteBuffer("x", 1);
    container->CloseFile(made);
    EXPECT_TRUE(container->FileExists(name));
  }
  // One byte shorter than the longest name, so a match here would mean names are not compared
  // whole.
  EXPECT_FALSE(container->FileExists(std::string(254, 'b') + ".dat"));
  container->GetFileList(".dat", list);
  // The list still held "kept" from the earlier call; 3 rather than 4 shows that GetFileList
  // replaces the content instead of adding to it.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_GE(list.IndexOf(std::string(255, 'b')), 0);
  EXPECT_GE(list.IndexOf(umlauts), 0);  // listed in UTF-8 as given
}

// A new container that cannot be written whole is not left behind as a damaged file.
TEST_F(CofraPlainFileSystemTest, AFailedCreationLeavesNoFile) {
  const std::string file = FFolder.File("db.kvd");
  {
    testing::TFileSizeLimit limit(100);  // the header alone needs more
    EXPECT_FALSE(FManager.CreateContainer(file, "", dfmNormal, false));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FManager.Count(), 0);
  // The block above has ended and lifted the limit, so the same name can now be created; a
  // leftover of the failed attempt must not get in the way.
  EXPECT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  EXPECT_NE(Open(file), nullptr);
}

TEST_F(CofraPlainFileSystemTest, AContainerOthersWriteOpensReadOnly) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  TCofraPlainFileSystem* writable = Open(file);
  ASSERT_NE(writable, nullptr);
  writable->CloseFile(writable->OpenFile("t.dat", true, false, false));
  // Unregisters the container, so that the next GetPFSHandle really opens the file and meets the
  // holder instead of finding the writable instance.
  FManager.ClosePFS(file);

  // Another program holds the file open for writing and lets others only read it.
  TOSFile holder =
      TOSFile::Open(file, TFileAccess::ReadWrite, TFileShare::DenyWrite, TFileCreation::OpenExisting);
  bool readOnly = false;
  auto* container = static_cast<TCofraPlainFileSystem*>(
      FManager.GetPFSHandle(file, "", dfmNormal, false, readOnly, fsmContainer));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(container->ReadOnly());
  // Asks for writing on purpose: the file itself must fall back to reading inside a read-only
  // container.
  TAbstractFile* t = container->OpenFile("t.dat", false, false, false);
  EXPECT_TRUE(t->ReadOnly());  // opened without error, for reading

  bool asked = false;  // a registered container tells its own flag
  EXPECT_EQ(FManager.GetPFSHandle(file, "", dfmNormal, false, asked, fsmContainer), container);
  EXPECT_TRUE(asked);
}

TEST_F(CofraPlainFileSystemTest, AContainerWithTheReadOnlyAttributeOpensReadOnly) {
  const std::string file = FFolder.File("db.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "", dfmNormal, false));
  // The default mode of permissions replaces all bits, so no write bit remains for anyone.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read);
  bool readOnly = false;
  auto* container = static_cast<TCofraPlainFileSystem*>(
      FManager.GetPFSHandle(file, "", dfmNormal, false, readOnly, fsmContainer));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(container->ReadOnly());
}

TEST_F(CofraPlainFileSystemTest, AWrongPasswordOrAForeignFileGivesNothing) {
  const std::string file = FFolder.File("secret.kvd");
  ASSERT_TRUE(FManager.CreateContainer(file, "secret", dfmNormal, false));
  EXPECT_TRUE(TCofraPlainFileSystem::IsContainerEncrypted(file));
  // The constructor raises on a wrong password, but the registry answers with null, so callers
  // test the pointer.
  EXPECT_EQ(Open(file, "wrong"), nullptr);
  EXPECT_EQ(Open(file, ""), nullptr);
  TCofraPlainFileSystem* container = Open(file, "secret");
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->IsEncrypted());

  const std::string foreign = FFolder.File("foreign.kvd");
  {
    // The inner block closes the junk file before the registry tries to open it.
    TOSFile junk = TOSFile::Open(foreign, TFileAccess::ReadWrite, TFileShare::DenyNone,
                                 TFileCreation::CreateAlways);
    junk.Write("not a container at all", 22);
  }
  EXPECT_EQ(Open(foreign), nullptr);
  // Only the container opened with the right password counts; the failed opens registered nothing.
  EXPECT_EQ(FManager.Count(), 1);
}

}  // namespace
}  // namespace ferrox
