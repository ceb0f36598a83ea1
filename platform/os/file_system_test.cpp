/*
 * Runs the file-system functions against real files: existence checks, delete, rename, attributes,
 * mask matching and folder listing. The tests that touch the disk build their own temporary
 * folder, fill it with Touch and compare the answers, so they share no state. The mask test works
 * on plain strings and a table of cases. Names reduces a listing to its names in the order given,
 * which makes those comparisons check the order too.
 */
#include "platform/os/file_system.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/os_error.h"
#include "platform/os/os_file.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

// The stream is a temporary destroyed at the end of the statement, so the text is on file before
// the caller goes on. An existing file is replaced; without text the file is empty.
void Touch(const std::string& path, const std::string& text = "") {
  std::ofstream(path) << text;
}

std::vector<std::string> Names(const std::vector<TFileEntry>& entries) {
  std::vector<std::string> names;
  for (const TFileEntry& entry : entries) names.push_back(entry.Name);
  return names;
}

TEST(FileSystem, ExistsDeletesAndRenamesWithoutReplacing) {
  TTempFolder folder;
  std::string a = folder.File("a.dat"), b = folder.File("b.dat");
  Touch(a, "A");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FileExists(folder.Path()));  // a folder is not a file
  EXPECT_TRUE(DirectoryExists(folder.Path()));

  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_FALSE(FileExists(a));
  Touch(a, "new A");
  EXPECT_FALSE(RenameFile(a, b));  // the target exists
  EXPECT_TRUE(FileExists(a));

  EXPECT_TRUE(DeleteFile(a));
  // Deleting a missing file, or a folder as on the next line, answers false instead of raising.
  EXPECT_FALSE(DeleteFile(a));
  EXPECT_FALSE(DeleteFile(folder.Path()));
}

TEST(FileSystem, ReadOnlyAttributeFollowsTheWritePermission) {
  TTempFolder folder;
  std::string path = folder.File("ro.kvd");
  Touch(path);
  EXPECT_EQ(FileGetAttributes(path), faNormal);
  FileSetAttributes(path, faReadOnly);
  EXPECT_EQ(FileGetAttributes(path), faReadOnly);
  struct stat status = {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // Looks at the mode bits directly, so the check does not rest on FileGetAttributes: owner, group
  // and others must all have lost write permission.
  EXPECT_EQ(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  FileSetAttributes(path, faNormal);
  EXPECT_EQ(FileGetAttributes(path), faNormal);
  EXPECT_EQ(FileGetAttributes(folder.Path()) & faDirectory, faDirectory);
  EXPECT_THROW(FileGetAttributes(folder.File("missing")), EOSError);
}

TEST(FileSystem, ReadOnlyAttributeRefusesEveryWriterButNotReaders) {
  TTempFolder folder;
  std::string path = folder.File("ro.kvd");
  Touch(path);
  FileSetAttributes(path, faReadOnly);
  for (TFileAccess access : {TFileAccess::Write, TFileAccess::ReadWrite}) {
    try {
      TOSFile::Open(path, access, TFileShare::DenyNone, TFileCreation::OpenExisting, false);
      ADD_FAILURE() << "a writer opened a read-only file";
    } catch (const EOSError& error) {
      EXPECT_EQ(error.Kind(), TOSErrorKind::AccessDenied);
    }
  }
  // CreateAlways may replace an existing file, but not one marked read-only.
  EXPECT_THROW(TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::DenyNone,
                             TFileCreation::CreateAlways, false),
               EOSError);
  TOSFile reader =
      TOSFile::Open(path, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting, false);
  EXPECT_EQ(reader.Size(), 0);
}

TEST(FileSystem, MasksMatchAsFindFirstDid) {
  struct TMaskCase {
    const char* Name;
    const char* Mask;
    bool Matches;
  };
  // Some cases pin special rules: "orders" matches "orders.*" though it has no dot, and "?" needs
  // one character to stand for. For "abcabd" against "*abd", the first "ab" is followed by "c", so
  // the star has to take "abc" before the rest fits.
  const TMaskCase cases[] = {
      {"orders.dat", "*.dat", true},   {"orders.idx", "*.dat", false},
      {"orders.DAT", "*.dat", false},  {".dat", "*.dat", true},
      {"orders.dat.bak", "*.dat", false}, {"orders", "orders.*", true},
      {"orders.idx", "orders.*", true}, {"orders2.idx", "orders.*", false},
      {"a", "*.*", true},              {"a.b.c", "*.*", true},
      {"ab", "a?", true},              {"a", "a?", false},
      {"abcabd", "*abd", true},        {"x", "", false},
      {"*ab", "*b", true},  // a "*" in a Linux name does not stop the mask's "*" matching
  };
  for (const TMaskCase& c : cases)
    EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Matches) << c.Name << " against " << c.Mask;
}

TEST(FileSystem, FindFilesListsMatchingEntriesOfOneFolder) {
  TTempFolder folder;
  for (const char* name : {"b.dat", "name.idx", "c.DAT", "a.dat", "name", "other.bif"})
    Touch(folder.File(name), "12345");
  mkdir(folder.File("sub.dat").c_str(), 0755);
  Touch(folder.File("sub.dat") + "/inner.dat");

  // b.dat was created before a.dat, yet a.dat is expected first. c.DAT is left out because case
  // counts, and inner.dat because the search does not descend into sub.dat.
  std::vector<TFileEntry> dat = FindFiles(folder.Path(), "*.dat");
  EXPECT_EQ(Names(dat), (std::vector<std::string>{"a.dat", "b.dat", "sub.dat"}));
  for (const TFileEntry& entry : dat) {
    EXPECT_EQ(entry.IsDirectory, entry.Name == "sub.dat");
    EXPECT_EQ(entry.Size, entry.IsDirectory ? 0 : 5);
  }
  EXPECT_EQ(Names(FindFiles(folder.Path(), "name.*")),
            (std::vector<std::string>{"name", "name.idx"}));
  EXPECT_TRUE(FindFiles(folder.File("missing"), "*.*").empty());
}

}  // namespace
}  // namespace ferrox
