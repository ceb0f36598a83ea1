/*
 * Tests the file handle on real files: transfers and positions, the kinds of failed opens, share
 * modes and removal on close. WriteText and ReadText prepare and check contents through the same
 * class. TryOpen turns an open into its failure kind, and ChildOpenCode turns that into an exit
 * code, so a forked child can report to its parent through InChild. The share tests keep a first
 * handle open while a second open is tried, so the lifetime of that first handle decides the
 * expected result.
 */
#include "platform/os/os_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/os/file_system.h"
#include "platform/os/os_error.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

// The handle is destroyed on return, which releases its locks; a test may then open the file with
// any share mode.
void WriteText(const std::string& path, const std::string& text) {
  TOSFile file = TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::DenyNone,
                               TFileCreation::CreateAlways);
  file.Write(text.data(), text.size());
}

// Reads with DenyNone, so it also works while another handle holds the file with DenyWrite, but
// not while one holds it exclusively.
std::string ReadText(const std::string& path) {
  TOSFile file = TOSFile::Open(path, TFileAccess::Read, TFileShare::DenyNone,
                               TFileCreation::OpenExisting);
  std::string text(size_t(file.Size()), '\0');
  EXPECT_EQ(file.Read(text.data(), text.size()), text.size());
  return text;
}

// The kind of failure of an open, or nothing when it succeeded (the file is closed again).
std::optional<TOSErrorKind> TryOpen(const std::string& path, TFileAccess access,
                                    TFileShare share,
                                    TFileCreation creation = TFileCreation::OpenExisting) {
  try {
    TOSFile file = TOSFile::Open(path, access, share, creation);
    return std::nullopt;
  } catch (const EOSError& error) {
    return error.Kind();
  }
}

// Runs body in a forked child process and returns its exit code.
int InChild(const std::function<int()>& body) {
  // The child inherits the parent's open handles, but its own open gets separate locks and so
  // meets the parent's as a stranger would. _exit skips exit handlers and the destructors of the
  // parent's objects copied into the child.
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  // 100 marks a child that did not exit normally, apart from the codes 0 to 2 of ChildOpenCode.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Exit codes of the child: 0 opened, 1 sharing violation, 2 another failure.
int ChildOpenCode(const std::string& path, TFileAccess access, TFileShare share) {
  std::optional<TOSErrorKind> kind = TryOpen(path, access, share);
  if (!kind) return 0;
  return *kind == TOSErrorKind::SharingViolation ? 1 : 2;
}

TEST(OSFile, ReadsWritesSeeksAndSetsTheEndBeyond4GiB) {
  TTempFolder folder;
  std::string path = folder.File("data.bin");
  TOSFile file = TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::Exclusive,
                               TFileCreation::CreateNew);
  EXPECT_EQ(file.Write("abcdef", 6), 6u);
  EXPECT_EQ(file.Seek(2, TOSSeekOrigin::Beginning), 2);
  char two[2] = {};
  EXPECT_EQ(file.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "cd");
  // From the end, 6 - 1 gives 5; from there, 5 - 2 gives 3. SetEnd then cuts the file to "abc".
  EXPECT_EQ(file.Seek(-1, TOSSeekOrigin::End), 5);
  EXPECT_EQ(file.Seek(-2, TOSSeekOrigin::Current), 3);
  file.SetEnd();
  EXPECT_EQ(file.Size(), 3);

  // A 64-bit position: the sparse file ends 5 GiB out, and reading there ends early.
  const int64_t far = INT64_C(5) << 30;
  EXPECT_EQ(file.Seek(far, TOSSeekOrigin::Beginning), far);
  EXPECT_EQ(file.Write("z", 1), 1u);
  EXPECT_EQ(file.Size(), far + 1);
  // The write left the position at far + 1, which is the end of the file, so nothing is read.
  EXPECT_EQ(file.Read(two, 2), 0u);
  // Leaves "abc" and one zero byte from the gap that the far write skipped. Writing "XY" at 1
  // makes it "aXY" plus the zero, so reading at 2 gives "Y" and the zero, and reading at 3 finds a
  // single byte.
  file.Truncate(4);
  EXPECT_EQ(file.Size(), 4);
  EXPECT_EQ(file.Position(), far + 1);
  // Positioned transfers leave the position alone.
  EXPECT_EQ(file.WriteAt("XY", 2, 1), 2u);
  EXPECT_EQ(file.ReadAt(two, 2, 2), 2u);
  EXPECT_EQ(std::string(two, 2), std::string("Y\0", 2));
  EXPECT_EQ(file.ReadAt(two, 2, 3), 1u);
  EXPECT_EQ(file.Position(), far + 1);
  file.Flush();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadText(path), std::string("aXY\0", 4));
}

TEST(OSFile, FailedOpensSayWhy) {
  TTempFolder folder;
  EXPECT_EQ(TryOpen(folder.File("missing"), TFileAccess::Read, TFileShare::DenyNone),
            TOSErrorKind::NotFound);
  // Creating a file does not create the folders of its path.
  EXPECT_EQ(TryOpen(folder.File("no/such/folder"), TFileAccess::ReadWrite, TFileShare::DenyNone,
                    TFileCreation::CreateAlways),
            TOSErrorKind::NotFound);
  // The system lets a folder be opened for reading; the handle's own check after the open refuses
  // it.
  EXPECT_EQ(TryOpen(folder.Path(), TFileAccess::Read, TFileShare::DenyNone),
            TOSErrorKind::AccessDenied);
  WriteText(folder.File("there"), "x");
  EXPECT_EQ(TryOpen(folder.File("there"), TFileAccess::ReadWrite, TFileShare::DenyNone,
                    TFileCreation::CreateNew),
            TOSErrorKind::AlreadyExists);

  // TryOpen keeps just the kind, so the message is checked on a direct open.
  try {
    TOSFile::Open(folder.File("missing"), TFileAccess::Read, TFileShare::DenyNone,
                  TFileCreation::OpenExisting);
    FAIL() << "opened a missing file";
  } catch (const EOSError& error) {
    EXPECT_NE(std::string(error.what()).find(folder.File("missing")), std::string::npos);
  }
}

// Second open against a first one held open, in the same process: the OFD locks belong
// to each open, so two opens here behave like two programs.
struct TShareCase {
  TFileAccess FirstAccess;
  TFileShare FirstShare;
  TFileAccess SecondAccess;
  TFileShare SecondShare;
  // Whether the second open succeeds; a refused one must report a sharing violation, not another
  // kind.
  bool Allowed;
};

TEST(OSFile, ShareModesDecideAsWindowsDoes) {
  using A = TFileAccess;
  using S = TFileShare;
  // Access and denial are checked in both directions. In the third case the second open wants to
  // write and meets the first one's denial. In the eighth, the second open denies reading and
  // meets a reader already there, though the first open denied nothing.
  const TShareCase cases[] = {
      {A::ReadWrite, S::DenyNone, A::ReadWrite, S::DenyNone, true},
      {A::ReadWrite, S::DenyWrite, A::ReadWrite, S::DenyNone, false},
      {A::ReadWrite, S::DenyWrite, A::Write, S::DenyNone, false},
      {A::ReadWrite, S::DenyWrite, A::Read, S::DenyNone, true},
      // The reader may not deny writing to a file that is already open for writing.
      {A::ReadWrite, S::DenyWrite, A::Read, S::DenyWrite, false},
      {A::Read, S::DenyWrite, A::Read, S::DenyWrite, true},
      {A::Read, S::DenyNone, A::ReadWrite, S::DenyWrite, true},
      {A::Read, S::DenyNone, A::Read, S::Exclusive, false},
      {A::Read, S::Exclusive, A::Read, S::DenyNone, false},
      {A::ReadWrite, S::Exclusive, A::Read, S::DenyNone, false},
      {A::ReadWrite, S::Exclusive, A::ReadWrite, S::Exclusive, false},
  };
  TTempFolder folder;
  std::string path = folder.File("shared.dat");
  WriteText(path, "content");
  for (const TShareCase& c : cases) {
    // Prints the enum values as numbers: "2/1 then 0/1" is ReadWrite with DenyWrite, then Read
    // with DenyWrite.
    SCOPED_TRACE(testing::Message() << int(c.FirstAccess) << "/" << int(c.FirstShare) << " then "
                                    << int(c.SecondAccess) << "/" << int(c.SecondShare));
    // Lives for one round of the loop, so its locks are gone before the next case starts.
    TOSFile first = TOSFile::Open(path, c.FirstAccess, c.FirstShare, TFileCreation::OpenExisting);
    std::optional<TOSErrorKind> second = TryOpen(path, c.SecondAccess, c.SecondShare);
    if (c.Allowed) {
      EXPECT_EQ(second, std::nullopt);
    } else {
      EXPECT_EQ(second, TOSErrorKind::SharingViolation);
    }
  }
}

TEST(OSFile, AnotherProcessCannotWriteWhileDenyWriteHolds) {
  TTempFolder folder;
  std::string path = folder.File("held.kvd");
  WriteText(path, "container");
  TOSFile holder = TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::DenyWrite,
                                 TFileCreation::OpenExisting);

  // The writer is refused, and its fallback to reading works.
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::ReadWrite, TFileShare::DenyNone); }), 1);
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::Read, TFileShare::DenyNone); }), 0);
  // A refused create-always must not truncate the holder's file.
  EXPECT_EQ(InChild([&] {
              auto kind = TryOpen(path, TFileAccess::ReadWrite, TFileShare::DenyNone,
                                  TFileCreation::CreateAlways);
              return kind == TOSErrorKind::SharingViolation ? 1 : 2;
            }),
            1);
  EXPECT_EQ(ReadText(path), "container");

  holder.Close();
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::ReadWrite, TFileShare::DenyNone); }), 0);
}

TEST(OSFile, AnExclusiveOpenKeepsEveryOtherProcessOut) {
  TTempFolder folder;
  std::string path = folder.File("mine.kvd");
  WriteText(path, "x");
  // The holder itself just reads; its share mode, not its access, is what keeps even readers out.
  TOSFile holder = TOSFile::Open(path, TFileAccess::Read, TFileShare::Exclusive,
                                 TFileCreation::OpenExisting);
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::Read, TFileShare::DenyNone); }), 1);
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::ReadWrite, TFileShare::DenyNone); }), 1);
  holder = TOSFile();  // moving a closed handle in releases the old one
  // Asks for exclusive use, which would fail if the old handle's read access or its denial of
  // reading were still marked.
  EXPECT_EQ(InChild([&] { return ChildOpenCode(path, TFileAccess::Read, TFileShare::Exclusive); }), 0);
}

TEST(OSFile, DeleteOnCloseFilesVanishWithTheirHandle) {
  TTempFolder folder;
  std::string closed = folder.File("closed.tmp");
  TOSFile file = TOSFile::Open(closed, TFileAccess::ReadWrite, TFileShare::Exclusive,
                               TFileCreation::CreateAlways, true);
  file.Write("temp", 4);
  // The file keeps its name while it is open; it is removed at the close, not at the open.
  EXPECT_TRUE(FileExists(closed));
  file.Close();
  EXPECT_FALSE(FileExists(closed));

  std::string destroyed = folder.File("destroyed.tmp");
  {
    TOSFile moved;
    {
      TOSFile original = TOSFile::Open(destroyed, TFileAccess::ReadWrite, TFileShare::DenyNone,
                                       TFileCreation::CreateAlways, true);
      // Leaves original without a descriptor, so its destructor returns before it reaches the
      // removal.
      moved = std::move(original);
    }
    // The moved-from handle was destroyed; the file lives on with its new owner.
    EXPECT_TRUE(FileExists(destroyed));
  }
  // Here the destructor removes the file, where the first half of the test went through Close.
  EXPECT_FALSE(FileExists(destroyed));
}

}  // namespace
}  // namespace ferrox
