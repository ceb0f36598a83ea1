/*
 * Checks TCofraHugeFile, which presents a chain of part files as one stream, by comparing its
 * logical view with the raw bytes on disk. The tests lay files with Put and PartHeader, or let the
 * container write them, then look from both sides: ReadAt goes through the stream, Get reads one
 * part file as it stands. Many tests use part size 380, because the 280-byte header then leaves
 * 100 payload bytes per part. With no data before the container, logical position p lies in part p
 * div 100 at file offset 280 + p mod 100. Each test has its own fixture object and so its own
 * temporary folder.
 */
#include "storage/container/cofra_huge_file.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/system/exception.h"

namespace ferrox {
namespace {

using TBytes = std::vector<uint8_t>;
// One below the largest int64_t. It is the part size expected in the header of a container that is
// not split, so it must match the stored value bit for bit.
const int64_t kUnlimited = INT64_C(9223372036854775806);

// The members are public because the lambdas in TBadInputCase call Put through a HugeFileTest&.
// Protected access from a derived test class would not allow that.
class HugeFileTest : public testing::Test {
public:
  HugeFileTest() {
    // mkdtemp replaces the six X in place, so it needs a writable string, and the finished folder
    // name is read back from the same string.
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-parts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
  }
  // Runs after the test body has ended, when the containers local to it are already destroyed.
  ~HugeFileTest() override { std::filesystem::remove_all(FFolder); }

  std::string Path(const std::string& name) const { return FFolder + "/" + name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // Replaces the content of an existing file. The stream is a temporary, so it is flushed and
  // closed by the end of the statement and the next line can open the file.
  void Put(const std::string& name, const TBytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A missing file gives an empty vector, just as an empty file does. Tests that depend on a file
  // being absent therefore ask Exists.
  TBytes Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }

  std::string FFolder;
};

// A part header laid out byte by byte: "CFRPARTS", the part size little-endian, the
// next name zero-ended in a field of 261 bytes, three reserved bytes.
TBytes PartHeader(int64_t partSize, const std::string& nextName) {
  TBytes bytes = {'C', 'F', 'R', 'P', 'A', 'R', 'T', 'S'};
  // The cast to unsigned gives negative sizes a defined bit pattern: -5 is stored as FB followed
  // by seven FF, and 380 (0x17C) as 7C 01 and six zeros.
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(uint64_t(partSize) >> (8 * i)));
  bytes.insert(bytes.end(), nextName.begin(), nextName.end());
  // 8 + 8 + 261 + 3 = 280. The padding also supplies the zero that ends the name, and an empty
  // name leaves the whole field zero, which marks the last part.
  bytes.resize(280, 0);
  return bytes;
}

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

// The step of 7 shares no factor with 256, so values repeat only after 256 bytes and data read
// from a slightly wrong offset does not match. Sums wrap: with seed 11, byte 35 is 256, stored as
// 0.
TBytes Pattern(size_t count, uint8_t seed) {
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

TBytes Join(std::initializer_list<TBytes> pieces) {
  TBytes all;
  for (const TBytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Moves the file's position. The result is cut to the count Read returned, so a short read shows
// up as a shorter vector instead of trailing zeros.
TBytes ReadAt(TCofraHugeFile& file, int64_t position, int32_t count) {
  TBytes bytes(static_cast<size_t>(count));
  file.Seek(TOSSeekOrigin::Beginning, position);
  bytes.resize(size_t(file.Read(bytes.data(), count)));
  return bytes;
}

// Compares the whole text, so rewording a message in the container breaks these tests. Exceptions
// of types not derived from Exception pass through and are reported by the test framework.
void ExpectMessage(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

// The stream is 8 + 500 = 508 bytes long and the file 280 + 508 = 788. The final size check shows
// that a write inside the stream does not lengthen the file.
TEST_F(HugeFileTest, OnePartContainerIsReadAtItsFileOffsets) {
  TBytes pages = Join({Text("CFRSTORE"), Pattern(500, 3)});
  Put("one.kvd", Join({PartHeader(kUnlimited, ""), pages}));

  TCofraHugeFile file(Path("one.kvd"), TCofraHugeFile::kAutomaticPartSize, false, false, false);
  ASSERT_TRUE(file.Open(false));
  EXPECT_EQ(file.BaseOffset(), 0);
  EXPECT_EQ(file.PartSize(), kUnlimited);
  EXPECT_EQ(file.PartCount(), 1);
  EXPECT_EQ(file.GetSize(), 508);
  EXPECT_EQ(ReadAt(file, 0, 8), Text("CFRSTORE"));
  EXPECT_EQ(ReadAt(file, 300, 10), TBytes(pages.begin() + 300, pages.begin() + 310));
  // Reading at the end gives nothing; the last read is cut at the end.
  EXPECT_EQ(ReadAt(file, 508, 4).size(), 0u);
  EXPECT_EQ(ReadAt(file, 500, 20).size(), 8u);

  // A write lands at file offset 280 + position.
  file.Seek(TOSSeekOrigin::Beginning, 100);
  file.WriteBuffer("WXYZ", 4);
  // Get reads through a stream of its own, so the container is closed before the raw bytes are
  // compared.
  file.Close();
  TBytes raw = Get("one.kvd");
  EXPECT_EQ(TBytes(raw.begin() + 380, raw.begin() + 384), Text("WXYZ"));
  EXPECT_EQ(raw.size(), 788u);
}

// The automatic part size depends on the volume that holds the temporary folder, so the test is
// skipped where no space is left or the size chosen is not kUnlimited. PartSize already answers
// before Open.
TEST_F(HugeFileTest, NewContainerOnAnUnlimitedVolumeIsOneFile) {
  if (std::filesystem::space(FFolder).available == 0) GTEST_SKIP();
  TCofraHugeFile file(Path("new.kvd"), TCofraHugeFile::kAutomaticPartSize, false, true, false);
  if (file.PartSize() != kUnlimited) GTEST_SKIP() << "temporary folder on a limited volume";
  ASSERT_TRUE(file.Open(true));
  TBytes pages = Join({Text("CFRSTORE"), Pattern(4096, 1)});
  file.WriteBuffer(pages.data(), int32_t(pages.size()));
  file.Close();
  EXPECT_EQ(Get("new.kvd"), Join({PartHeader(kUnlimited, ""), pages}));
  EXPECT_FALSE(Exists("new.kvd1"));
}

// 250 bytes split into 100 + 100 + 50. The first two files are exactly 380 bytes long and name
// their successor; the last names none and is 330 bytes long.
TEST_F(HugeFileTest, PartSize380Splits250BytesOverThreeLinkedParts) {
  TBytes data = Pattern(250, 11);
  {
    TCofraHugeFile file(Path("c.kvd"), 380, false, false, false);
    ASSERT_TRUE(file.Open(true));
    file.WriteBuffer(data.data(), 250);
    EXPECT_EQ(file.GetSize(), 250);
    EXPECT_EQ(file.PartCount(), 3);
    file.Close();
  }
  EXPECT_EQ(Get("c.kvd"), Join({PartHeader(380, "c.kvd1"), TBytes(data.begin(), data.begin() + 100)}));
  EXPECT_EQ(Get("c.kvd1"),
            Join({PartHeader(380, "c.kvd2"), TBytes(data.begin() + 100, data.begin() + 200)}));
  EXPECT_EQ(Get("c.kvd2"), Join({PartHeader(380, ""), TBytes(data.begin() + 200, data.end())}));

  // The constructor gets 1000 on purpose, to differ from the 380 in the header. The data does not
  // begin with "CFRSTORE" either: a part header at offset 0 is accepted without it.
  TCofraHugeFile file(Path("c.kvd"), 1000, false, false, true);
  ASSERT_TRUE(file.Open(false));
  EXPECT_EQ(file.PartSize(), 380);  // the stored part size rules
  EXPECT_EQ(file.GetSize(), 250);
  EXPECT_EQ(ReadAt(file, 0, 250), data);
  // Positions 95 to 204 touch all three parts: 5 bytes from the first, 100 from the second and 5
  // from the third.
  EXPECT_EQ(ReadAt(file, 95, 110), TBytes(data.begin() + 95, data.begin() + 205));
}

TEST_F(HugeFileTest, AFurtherPartTakesTheFirstFreeNumber) {
  Put("c.kvd1", Text("someone else's file"));
  TCofraHugeFile file(Path("c.kvd"), 380, false, false, false);
  ASSERT_TRUE(file.Open(true));
  TBytes data = Pattern(150, 2);
  file.WriteBuffer(data.data(), 150);
  file.Close();
  EXPECT_EQ(Get("c.kvd1"), Text("someone else's file"));
  EXPECT_EQ(Get("c.kvd"), Join({PartHeader(380, "c.kvd2"), TBytes(data.begin(), data.begin() + 100)}));
  EXPECT_TRUE(Exists("c.kvd2"));
}

// Other data before the container: the part header is found by its signature followed
// by the container signature, also where the signature straddles two 65535-byte blocks.
TEST_F(HugeFileTest, FindsTheContainerBehindOtherData) {
  // Blocks of 65535 bytes end at offset 65534. A signature at 65532 therefore has 3 bytes in the
  // first block and 5 in the second, one at 65533 has 2 and 6, and one at 65535 starts the second
  // block exactly.
  for (int64_t base : {INT64_C(1000), INT64_C(65532), INT64_C(65533), INT64_C(65535), INT64_C(70000)}) {
    SCOPED_TRACE(base);
    TBytes prefix(size_t(base), 'x');
    // A part signature without the container behind it is not the start.
    TBytes decoy = PartHeader(5000, "");
    // The decoy fills bytes 100 to 379 and is followed by 'x' where "CFRSTORE" would have to
    // stand. The smallest base, 1000, leaves room for it.
    std::copy(decoy.begin(), decoy.end(), prefix.begin() + 100);
    TBytes pages = Join({Text("CFRSTORE"), Pattern(300, 5)});
    // A part size of 1000000 leaves 999720 payload bytes, more than the largest base plus the 308
    // bytes of pages, so the stream stays in one part.
    Put("pre.kvd", Join({prefix, PartHeader(1000000, ""), pages}));

    TCofraHugeFile file(Path("pre.kvd"), 380, false, false, false);
    ASSERT_TRUE(file.Open(false));
    EXPECT_EQ(file.BaseOffset(), base);
    EXPECT_EQ(file.GetSize(), 308);
    EXPECT_EQ(ReadAt(file, 0, 308), pages);
    file.Seek(TOSSeekOrigin::Beginning, 8);
    file.WriteBuffer("PAGE", 4);
    file.Close();
    TBytes raw = Get("pre.kvd");
    EXPECT_EQ(TBytes(raw.begin(), raw.begin() + base), prefix);
    // Logical position 8 lies behind the prefix and the part header: base + 280 + 8 = base + 288.
    EXPECT_EQ(TBytes(raw.begin() + base + 288, raw.begin() + base + 292), Text("PAGE"));
  }
}

TEST_F(HugeFileTest, TheFirstPartHoldsLessByTheDataBeforeIt) {
  // S = 1600: Q = 1320, the first part holds Q - B = 320 logical bytes.
  TBytes prefix(1000, 'p');
  // The part size counts the whole file, prefix included: 1000 + 280 + 320 = 1600. The prefix
  // burdens the first part only; a later one holds the full 1320.
  Put("pre.kvd", Join({prefix, PartHeader(1600, ""), Text("CFRSTORE")}));
  TCofraHugeFile file(Path("pre.kvd"), 380, false, false, false);
  ASSERT_TRUE(file.Open(false));
  ASSERT_EQ(file.BaseOffset(), 1000);
  TBytes data = Pattern(400, 9);
  // Starting at 0 overwrites the 8 bytes of "CFRSTORE", so the stream ends up 400 bytes long: 320
  // in the first part and 80 in the second.
  file.Seek(TOSSeekOrigin::Beginning, 0);
  file.WriteBuffer(data.data(), 400);
  EXPECT_EQ(file.PartCount(), 2);
  file.Close();
  EXPECT_EQ(Get("pre.kvd"),
            Join({prefix, PartHeader(1600, "pre.kvd1"), TBytes(data.begin(), data.begin() + 320)}));
  EXPECT_EQ(Get("pre.kvd1"), Join({PartHeader(1600, ""), TBytes(data.begin() + 320, data.end())}));
}

// One broken layout and the number of leading parts still usable. A strict open must refuse all of
// these layouts; only acceptPartial tells them apart.
struct TBadInputCase {
  const char* Name;
  std::function<void(HugeFileTest&)> Lay;  // writes the files of c.kvd
  int32_t PartialParts;                    // parts opened with acceptPartial, 0 = refused
};

TEST_F(HugeFileTest, DamagedOrForeignFilesOpenAsFalse) {
  // Damage to the first part leaves nothing to open, so those cases expect 0. Damage further along
  // keeps the parts before it. In the case with leading data, part size 1200 leaves 920 payload
  // bytes, fewer than the 1000 bytes in front, so the first part has no room left.
  const TBadInputCase cases[] = {
      {"first part too short for a header",
       [](HugeFileTest& t) {
         // One byte short of the 280 a header needs, though the signature and the part size are
         // intact.
         TBytes header = PartHeader(380, "");
         header.resize(279);
         t.Put("c.kvd", header);
       }, 0},
      {"no signature", [](HugeFileTest& t) { t.Put("c.kvd", TBytes(400, 0)); }, 0},
      {"part size below 380", [](HugeFileTest& t) { t.Put("c.kvd", PartHeader(379, "")); }, 0},
      {"negative part size", [](HugeFileTest& t) { t.Put("c.kvd", PartHeader(-5, "")); }, 0},
      {"data before the container fill the first part",
       [](HugeFileTest& t) { t.Put("c.kvd", Join({TBytes(1000, 'x'), PartHeader(1200, ""), Text("CFRSTORE")})); }, 0},
      {"next name not zero-ended",
       [](HugeFileTest& t) {
         TBytes header = PartHeader(380, "");
         // Fills all 261 bytes of the name field, offsets 16 to 276, so no zero ends the name.
         std::fill(header.begin() + 16, header.begin() + 277, 'n');
         t.Put("c.kvd", Join({header, TBytes(100, 0)}));
       }, 0},
      {"chain names a missing part",
       [](HugeFileTest& t) { t.Put("c.kvd", Join({PartHeader(380, "c.kvd1"), TBytes(100, 1)})); }, 1},
      {"part shorter than the part size names a next part",
       [](HugeFileTest& t) {
         // 280 + 99 = 379, one byte short of a full part. A part that names a successor has to be
         // full, or later logical positions would map to wrong offsets.
         t.Put("c.kvd", Join({PartHeader(380, "c.kvd1"), TBytes(99, 1)}));
         t.Put("c.kvd1", Join({PartHeader(380, ""), TBytes(10, 2)}));
       }, 1},
      {"further part without a signature",
       [](HugeFileTest& t) {
         t.Put("c.kvd", Join({PartHeader(380, "c.kvd1"), TBytes(100, 1)}));
         t.Put("c.kvd1", TBytes(380, 0));
       }, 1},
      {"chain loops back",
       [](HugeFileTest& t) {
         t.Put("c.kvd", Join({PartHeader(380, "c.kvd1"), TBytes(100, 1)}));
         // The second part names itself. Both parts are full and well formed, so only noticing the
         // repeated name ends the walk, with two parts kept.
         t.Put("c.kvd1", Join({PartHeader(380, "c.kvd1"), TBytes(100, 2)}));
       }, 2},
  };
  for (const TBadInputCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the folder so that a c.kvd1 left by one case cannot complete the chain of the next.
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directory(FFolder);
    c.Lay(*this);
    {
      // The inner scope destroys the strict container before another object opens the same file. A
      // refused open must leave it closed and with no parts.
      TCofraHugeFile file(Path("c.kvd"), 380, false, false, true);
      EXPECT_FALSE(file.Open(false));
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(file.PartCount(), 0);
    }
    TCofraHugeFile partial(Path("c.kvd"), 380, false, false, true);
    EXPECT_EQ(partial.Open(false, true), c.PartialParts > 0);
    EXPECT_EQ(partial.PartCount(), c.PartialParts);
    if (c.PartialParts > 0) {
      // The request for 1000 bytes exceeds what the partial chains hold (200 at most), so the read
      // must stop at GetSize without raising an error.
      EXPECT_EQ(ReadAt(partial, 0, 1000).size(), size_t(partial.GetSize()));
    }
  }
}

// A next-part name comes from the file: one that leaves the container's folder is not
// followed, neither when opening nor when the parts are deleted to create anew.
TEST_F(HugeFileTest, NextPartNamesNeverLeaveTheFolder) {
  std::filesystem::create_directory(Path("inner"));
  Put("outside.kvd1", Join({PartHeader(380, ""), Text("precious")}));
  Put("inner/sub.kvd1", Join({PartHeader(380, ""), Text("precious")}));
  const std::string names[] = {"../outside.kvd1", "sub.kvd1/../../outside.kvd1", "..", ".",
                               Path("outside.kvd1"), "..\\outside.kvd1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string first = "inner/c.kvd";
    // Laid anew for each name, because Open(true) at the end of the loop replaces it. With 100
    // payload bytes the part is full, so only the name can stop the chain.
    Put(first, Join({PartHeader(380, name), TBytes(100, 1)}));
    {
      TCofraHugeFile file(Path(first), 380, false, false, false);
      EXPECT_FALSE(file.Open(false));
      // The same object can be opened again after a refused open.
      EXPECT_TRUE(file.Open(false, true));
      EXPECT_EQ(file.PartCount(), 1);
    }
    // Open(true) first deletes the old chain by its stored names; the outside file must come
    // through unchanged.
    TCofraHugeFile fresh(Path(first), 380, false, false, false);
    EXPECT_TRUE(fresh.Open(true));
    EXPECT_EQ(Get("outside.kvd1"), Join({PartHeader(380, ""), Text("precious")}));
  }
  EXPECT_TRUE(Exists("inner/sub.kvd1"));
}

// The parts are called zeta and alpha, so deleting by counting up c.kvd1, c.kvd2 would miss them
// and take the wrong file. DeleteAllParts has to read each link before it removes the part, and
// works here without a preceding Open.
TEST_F(HugeFileTest, CreatingAnewDeletesTheOldChainOnly) {
  TBytes payload(100, 7);
  Put("c.kvd", Join({PartHeader(380, "zeta"), payload}));
  Put("zeta", Join({PartHeader(380, "alpha"), payload}));
  Put("alpha", Join({PartHeader(380, ""), TBytes(5, 1)}));
  Put("c.kvd1", Text("not in the chain"));
  {
    TCofraHugeFile file(Path("c.kvd"), 380, false, false, false);
    EXPECT_TRUE(file.DeleteAllParts());
  }
  EXPECT_FALSE(Exists("c.kvd"));
  EXPECT_FALSE(Exists("zeta"));
  EXPECT_FALSE(Exists("alpha"));
  EXPECT_TRUE(Exists("c.kvd1"));

  // A foreign file is replaced, but the text in it is not taken for part names.
  TBytes foreign(400, 0);
  std::string sibling = "c.kvd1";
  // Offset 16 is where a part header keeps the next name. The file has no signature, so "c.kvd1"
  // there must not be read as a link.
  std::copy(sibling.begin(), sibling.end(), foreign.begin() + 16);
  Put("c.kvd", foreign);
  TCofraHugeFile file(Path("c.kvd"), 380, false, false, false);
  EXPECT_TRUE(file.Open(true));
  EXPECT_TRUE(Exists("c.kvd1"));
  EXPECT_EQ(file.GetSize(), 0);
}

TEST_F(HugeFileTest, SetSizeGrowsAndShrinksAcrossParts) {
  TCofraHugeFile file(Path("s.kvd"), 380, false, false, false);
  ASSERT_TRUE(file.Open(true));
  // 250 bytes make parts of 380, 380 and 280 + 50 = 330 bytes. Besides adding parts, SetSize moves
  // the position to the new end.
  file.SetSize(250);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(file.Position(), 250);
  EXPECT_EQ(Get("s.kvd").size(), 380u);
  EXPECT_EQ(Get("s.kvd1").size(), 380u);
  EXPECT_EQ(Get("s.kvd2").size(), 330u);

  // Shrinking to 150 removes the third file and must also clear the link in s.kvd1, or the next
  // open would look for a missing part. The 50 bytes left are zeros from the growth.
  file.SetSize(150);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_FALSE(Exists("s.kvd2"));
  EXPECT_EQ(Get("s.kvd1"), Join({PartHeader(380, ""), TBytes(50, 0)}));

  // The first part remains at size 0 as a bare header of 280 bytes, and DeleteLastPartFile refuses
  // to remove it.
  file.SetSize(0);
  EXPECT_EQ(file.PartCount(), 1);
  EXPECT_EQ(Get("s.kvd"), PartHeader(380, ""));
  ExpectMessage([&] { file.DeleteLastPartFile(); },
                "TCofraHugeFile.DeleteLastPartFile - No parts to delete.");
  file.Close();

  TCofraHugeFile again(Path("s.kvd"), 380, false, false, false);
  ASSERT_TRUE(again.Open(false));
  EXPECT_EQ(again.GetSize(), 0);
}

// Position 4 is past the size of 3, where Read raises an error; exactly at the end it would return
// 0. ReadBuffer is stricter and raises when it cannot deliver the full count: only 1 of 2 bytes is
// left at position 2.
TEST_F(HugeFileTest, ReadingBeyondTheSizeFailsAndWritingThereExtends) {
  TCofraHugeFile file(Path("e.kvd"), 380, false, false, false);
  ASSERT_TRUE(file.Open(true));
  file.WriteBuffer("abc", 3);
  file.Seek(TOSSeekOrigin::Beginning, 4);
  char byte = 0;
  ExpectMessage([&] { file.Read(&byte, 1); }, "TCofraHugeFile.Read - Stream read error.");
  file.Seek(TOSSeekOrigin::Beginning, 2);
  ExpectMessage([&] { file.ReadBuffer(&byte, 2); }, "TCofraHugeFile.ReadBuffer - Stream read error");

  // The write at 120 extends the stream to 121 bytes and adds a second part. The gap, positions 3
  // to 119, must read as 117 zeros.
  file.Seek(TOSSeekOrigin::Beginning, 120);
  file.WriteBuffer("Z", 1);
  EXPECT_EQ(file.GetSize(), 121);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_EQ(ReadAt(file, 0, 121), Join({Text("abc"), TBytes(117, 0), Text("Z")}));

  ExpectMessage([&] { file.Seek(TOSSeekOrigin::Beginning, -1); },
                "TCofraHugeFile.Seek - Offset < 0 from file beginning.");
  // 121 - 122 = -1, so the check applies to the resulting position and not just to the offset
  // passed in.
  ExpectMessage([&] { file.Seek(TOSSeekOrigin::End, -122); },
                "TCofraHugeFile.Seek - Offset < 0 from file beginning.");
  EXPECT_EQ(file.Seek(TOSSeekOrigin::End, -1), 120);
  EXPECT_EQ(file.Seek(TOSSeekOrigin::Current, -20), 100);
}

// Separates the two ways to fail: a missing file makes Open return false, while a part size that
// is too small or a second Open on an open object raises an exception.
TEST_F(HugeFileTest, OpenAndCreateRulesAndMessages) {
  ExpectMessage([&] { TCofraHugeFile(Path("x.kvd"), 379, false, false, false); },
                "File part size is too small. Minimal part size is 380");
  TCofraHugeFile file(Path("x.kvd"), 380, false, false, false);
  EXPECT_FALSE(file.Open(false));  // missing
  ASSERT_TRUE(file.Open(true));
  ExpectMessage([&] { file.Open(false); }, "TCofraHugeFile.InternalOpen - File is already open.");
  file.Close();
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(file.GetSize(), 0);
}

TEST_F(HugeFileTest, InMemoryLoadsThePartsAndWritesNothingBack) {
  TBytes data = Pattern(250, 4);
  {
    TCofraHugeFile disk(Path("m.kvd"), 380, false, false, false);
    ASSERT_TRUE(disk.Open(true));
    // There is no explicit Close: leaving the scope has to complete the three files before they
    // are read below.
    disk.WriteBuffer(data.data(), 250);
  }
  const TBytes first = Get("m.kvd"), second = Get("m.kvd1"), third = Get("m.kvd2");

  TCofraHugeFile memory(Path("m.kvd"), 380, true, false, false);
  ASSERT_TRUE(memory.Open(false));
  EXPECT_EQ(memory.PartCount(), 3);
  EXPECT_EQ(ReadAt(memory, 0, 250), data);
  TBytes more = Pattern(300, 8);
  // Writing 300 bytes at 50 ends at 350, which needs a fourth part. Cutting to 320 keeps that part
  // with 20 bytes, so 270 of the bytes written remain.
  memory.Seek(TOSSeekOrigin::Beginning, 50);
  memory.WriteBuffer(more.data(), 300);
  memory.SetSize(320);
  memory.Flush();
  EXPECT_EQ(memory.PartCount(), 4);

  // The content survives Close and a reopen of the same object.
  memory.Close();
  ASSERT_TRUE(memory.Open(false));
  EXPECT_EQ(memory.GetSize(), 320);
  EXPECT_EQ(ReadAt(memory, 50, 270), TBytes(more.begin(), more.begin() + 270));
  memory.Close();

  // Neither the write, Flush, nor the two Close calls may reach the disk: the old parts are
  // unchanged and the fourth has no file.
  EXPECT_EQ(Get("m.kvd"), first);
  EXPECT_EQ(Get("m.kvd1"), second);
  EXPECT_EQ(Get("m.kvd2"), third);
  EXPECT_FALSE(Exists("m.kvd3"));

  TCofraHugeFile created(Path("fresh.kvd"), 380, true, false, false);
  ASSERT_TRUE(created.Open(true));
  created.WriteBuffer(more.data(), 300);
  // 300 bytes fill three parts exactly, and no empty fourth part is started.
  EXPECT_EQ(created.PartCount(), 3);
  created.Close();
  EXPECT_FALSE(Exists("fresh.kvd"));
  EXPECT_FALSE(Exists("fresh.kvd1"));
}

}  // namespace
}  // namespace ferrox

namespace ferrox {
namespace {

// Where growth in cache blocks may end the stream: the last byte's file offset is base +
// 280 + size - 1 in the first part and (size + base) mod Q + 280 in a later one; the end
// moves on to the next multiple of 65536 unless that reaches the part's end.
TEST_F(HugeFileTest, SizeEndingOnBlockStopsAtTheBlockOrTheEndOfThePart) {
  // PartSize and Base describe the container, while Size is the stream length to round. Expected
  // is again a logical length, so the header and base are subtracted from the block's end.
  struct TCase {
    int64_t PartSize;
    int64_t Base;
    int64_t Size;
    int64_t Expected;
  };
  // Two cases in numbers: size 70000 ends at file offset 70280, whose next block end 131072 passes
  // the part's end at 100280, so it stays. Size 100010 puts 10 bytes into part 1, whose file grows
  // from 290 to 65536, giving 100000 + 65256 = 165256.
  const TCase cases[] = {
      {kUnlimited, 0, 0, 0},                     // an empty stream stays empty
      {kUnlimited, 0, 1, 65536 - 280},           // file end 281 -> 65536
      {kUnlimited, 0, 65536 - 280, 65536 - 280}, // already on a block's end
      {kUnlimited, 0, 65537 - 280, 131072 - 280},
      {kUnlimited, 1000, 1, 65536 - 1280},       // data before the container
      {100280, 0, 50000, 65536 - 280},           // Q = 100000: the block lies inside part 0
      {100280, 0, 70000, 70000},                 // the next block's end passes part 0's end
      {100280, 0, 100000, 100000},               // the stream ends with part 0
      {100280, 0, 100010, 100000 + 65536 - 280}, // part 1: file end 290 -> 65536
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("part size " + std::to_string(c.PartSize) + ", base " + std::to_string(c.Base) +
                 ", size " + std::to_string(c.Size));
    std::filesystem::remove(Path("b.kvd"));
    // Data before the container cannot come from creating one, so this file is laid by hand and
    // opened; with base 0 it is created.
    if (c.Base > 0) Put("b.kvd", Join({TBytes(size_t(c.Base), 'p'), PartHeader(c.PartSize, ""), Text("CFRSTORE")}));
    TCofraHugeFile file(Path("b.kvd"), c.PartSize, false, false, false);
    ASSERT_TRUE(file.Open(c.Base == 0));
    ASSERT_EQ(file.BaseOffset(), c.Base);
    // The size is only an argument here: the stream itself holds 0 or 8 bytes.
    EXPECT_EQ(file.SizeEndingOnBlock(c.Size, 65536), c.Expected);
  }
}

}  // namespace
}  // namespace ferrox
