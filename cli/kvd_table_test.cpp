// Tests of the kvd table commands: the built program loads CSV files into tables of a
// container made by kvd create, and dump, schema, tables and drop are checked against
// texts written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/testing/program_run.h"
#include "engine/tables/blob_index.h"
#include "engine/tables/block_compression.h"
#include "platform/system/little_endian.h"
#include "storage/crypto/string_format_mime64.h"

namespace ferrox {
namespace {

using testing::TProgramRun;
using testing::WriteFileText;

const std::string kKvd = FERROX_BINARY_DIR "/cli/kvd";

// Drives the built program through its command line, so the tests see just its exit code, its two
// output streams and the files it leaves. Each test has its own folder with a fresh container.
class KvdTableTest : public ::testing::Test {
protected:
  // The container has to be made first, because load does not create one.
  void SetUp() override {
    FDb = File("db.kvd");
    KvdOk({"create", FDb});
  }
  // With /dev/null as input the program finds neither data nor a terminal on standard input, so a
  // password prompt cannot hold up a test.
  TProgramRun Kvd(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    return testing::RunProgram(kKvd, args, FFolder, input);
  }
  // Also requires an empty standard error, so an unexpected warning fails the test even with exit
  // code 0. The checks are EXPECT, so the caller continues after a failure and still gets the
  // output.
  std::string KvdOk(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    const TProgramRun run = Kvd(args, input);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    return run.Out;
  }
  std::string File(const std::string& name) const { return FFolder.File(name); }
  // Returns the full path, so that a file can be made right inside an argument list.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    WriteFileText(File(name), bytes);
    return File(name);
  }
  // Loads csv into table with fields, expecting success.
  void Load(const std::string& table, const std::string& csv, const std::string& fields,
            std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"load", FDb, table, "--csv", MakeFile(table + ".csv", csv),
                                     "--fields", fields};
    // Extra options go last, after the positional container and table names.
    args.insert(args.end(), more.begin(), more.end());
    KvdOk(args);
  }

  TTempFolder FFolder;
  std::string FDb;
};

// The fixed seed makes the same bytes in every run. Random bytes hardly compress, so values stay
// large at each compression level.
std::string RandomBase64(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = char(generator() & 0xFF);
  return TStringFormat_MIME64::Encode(bytes.data(), bytes.size());
}

// --- every type, back as it went in -------------------------------------------------------

struct TStorage {
  // The word as --compression takes it; it also becomes part of the test's name.
  const char* Compression;
  bool Encrypted;
};

class KvdTableStorageTest : public KvdTableTest, public ::testing::WithParamInterface<TStorage> {};

// The definition of the "All" table, in the column order of the CSV header. String, WideString and
// Bytes are the ones that carry a size.
constexpr char kEveryType[] =
    "S:String:10,WS:WideString:20,SI:Smallint,I:Integer,W:Word,L:Largeint,B:Boolean,F:Float,"
    "C:Currency,BC:BCD,D:Date,T:Time,DT:DateTime,BY:Bytes:4,BL:Blob,M:Memo,G:Graphic,"
    "FM:FmtMemo,Id:AutoInc";

// Empty strings and memos are stored as NULL; characters outside Windows-1252 (the code
// page of the C.UTF-8 locale) come back as "?" in String and Memo, whole in WideString; a
// BCD keeps its decimals; Bytes are padded to their size.
TEST_P(KvdTableStorageTest, EveryTypeComesBackAsItWentIn) {
  const TStorage storage = GetParam();
  // 1048576 bytes become 1398104 characters of base64, all in one CSV cell.
  const std::string blob = RandomBase64(1 << 20, 11);
  const std::string graphic = RandomBase64(70000, 12);
  const std::string header = "S,WS,SI,I,W,L,B,F,C,BC,D,T,DT,BY,BL,M,G,FM,Id\n";
  // The rows hold values near the limits of the types, a row with nothing but its id, and ids with
  // a gap (1, 2, 7, 8) that must come back as given. The quoted memo has a line break, a comma and
  // doubled quotes.
  const std::string csv =
      header +
      "Grüße ☃,Grüße ☃ 𝄞,-32768,-2147483647,65535,-9223372036854775807,true,0.1,12.5,3.25,"
      "0001-01-01,00:00:00.000,0001-01-01T00:00:00.000,AAECAw==," + blob +
      ",\"☃☃ two\r\nlines, \"\"quoted\"\"\"," + graphic + ",fmt,1\n"
      "\"\",\"\",,,,,,,,,,,,,,\"\",,,2\n"
      "\"a,b\",y,32767,2147483647,0,9223372036854775807,false,1e+300,-1,-0.01,9999-12-31,"
      "23:59:59.999,9999-12-31T23:59:59.999,/w==,AQ==,m,,,7\n"
      ",,1,1,1,1,false,-0.5,0,0,1899-12-29,12:00:00.000,1899-12-29T06:00:00.001,,,,,,8\n";
  // Differs from the input in three ways. The snowmen in S and M become "?", quoted empty cells
  // come back unquoted, and the single byte of "/w==" is padded to the four bytes of "/wAAAA==".
  const std::string expected =
      header +
      "Grüße ?,Grüße ☃ 𝄞,-32768,-2147483647,65535,-9223372036854775807,true,0.1,12.5,3.25,"
      "0001-01-01,00:00:00.000,0001-01-01T00:00:00.000,AAECAw==," + blob +
      ",\"?? two\r\nlines, \"\"quoted\"\"\"," + graphic + ",fmt,1\n"
      ",,,,,,,,,,,,,,,,,,2\n"
      "\"a,b\",y,32767,2147483647,0,9223372036854775807,false,1e+300,-1,-0.01,9999-12-31,"
      "23:59:59.999,9999-12-31T23:59:59.999,/wAAAA==,AQ==,m,,,7\n"
      ",,1,1,1,1,false,-0.5,0,0,1899-12-29,12:00:00.000,1899-12-29T06:00:00.001,,,,,,8\n";
  std::vector<std::string> options = {"--compression", storage.Compression};
  // Kept apart from options because load, dump and check all need it, while the other options
  // belong to load alone. It stays empty for a clear table, and the inserts then add nothing.
  std::vector<std::string> password;
  if (storage.Encrypted) {
    password = {"--table-password-file", MakeFile("table.pw", "table secret\n")};
    options.push_back("--encrypt");
    options.insert(options.end(), password.begin(), password.end());
  }
  std::vector<std::string> load = {"load", FDb, "All", "--csv", MakeFile("all.csv", csv),
                                   "--fields", kEveryType};
  load.insert(load.end(), options.begin(), options.end());
  // The three characters are one snowman in S and two in M; those in the WideString column are
  // stored whole and not counted.
  EXPECT_EQ(KvdOk(load),
            "4 records loaded into \"All\"\n3 characters outside the code page stored as \"?\"\n");
  std::vector<std::string> dump = {"dump", FDb, "All"};
  dump.insert(dump.end(), password.begin(), password.end());
  EXPECT_EQ(KvdOk(dump), expected);
  std::vector<std::string> check = {"check", FDb};
  check.insert(check.end(), password.begin(), password.end());
  EXPECT_EQ(KvdOk(check), "ok\n");
}

// Four compression levels, each clear and encrypted, make eight runs. The name function joins
// both, as in "noneClear", since test names must be unique and may not hold punctuation.
INSTANTIATE_TEST_SUITE_P(
    CompressionAndEncryption, KvdTableStorageTest,
    ::testing::Values(TStorage{"none", false}, TStorage{"fastest", false},
                      TStorage{"default", false}, TStorage{"max", false},
                      TStorage{"none", true}, TStorage{"fastest", true},
                      TStorage{"default", true}, TStorage{"max", true}),
    [](const auto& info) {
      return std::string(info.param.Compression) + (info.param.Encrypted ? "Encrypted" : "Clear");
    });

// --- check ----------------------------------------------------------------------------------

struct TFlip {
  // A file name inside the container, the offset of the byte to change, and the full problem line
  // that check must print for it.
  const char* File;
  size_t Offset;
  const char* Problem;
};

class KvdTableCheckTest : public KvdTableTest, public ::testing::WithParamInterface<TFlip> {};

// A byte flipped inside a table's file (rewritten through the container, so that the
// container itself stays sound) is named with its table, file and, where known, record.
TEST_P(KvdTableCheckTest, NamesAFlippedByte) {
  const TFlip flip = GetParam();
  std::string csv = "N,A,B\n";
  // Row i becomes record i. Its BLOB is 3000 equal bytes, which compress to very little, and its
  // key runs from "n10000" to "n10199", six characters that fit the String of 10.
  for (int i = 0; i < 200; ++i) {
    const std::string value(3000, char(i));
    csv += std::to_string(i) + ",n" + std::to_string(10000 + i) + "," +
           TStringFormat_MIME64::Encode(value.data(), value.size()) + "\n";
  }
  const std::string password = MakeFile("t.pw", "table secret\n");
  Load("T", csv, "N:Integer,A:String:10,B:Blob",
       {"--index", "ByA:A", "--encrypt", "--table-password-file", password, "--compression", "fastest"});
  // Without the password an encrypted table is skipped with a notice, and the check still
  // succeeds.
  EXPECT_EQ(KvdOk({"check", FDb}), "table \"T\": encrypted, not checked without --table-password-file\nok\n");
  // The table must pass before the damage, so that the problem found later can only come from the
  // flipped byte.
  EXPECT_EQ(KvdOk({"check", FDb, "--table-password-file", password}), "ok\n");

  std::string bytes = KvdOk({"get", FDb, flip.File});
  // Stops the test before the next line would index past the end of the file.
  ASSERT_GT(bytes.size(), flip.Offset);
  // The exclusive or flips one bit, so the byte differs from the old one whatever it was.
  bytes[flip.Offset] = char(bytes[flip.Offset] ^ 0x10);
  KvdOk({"put", FDb, flip.File, MakeFile("flipped", bytes)});
  const TProgramRun run = Kvd({"check", FDb, "--table-password-file", password});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  // Compares the whole output, so one damaged byte must yield exactly one problem and no follow-up
  // lines.
  EXPECT_EQ(run.Out, std::string(flip.Problem) + "\n1 problems in the tables of " + FDb + "\n");
}

// Two entries of a stored index array exchanged: still a permutation, but out of order.
TEST_F(KvdTableTest, CheckNamesAnIndexOutOfOrder) {
  // The empty Id cells are filled by the auto-increment, giving ids 1, 2 and 3 to records 0, 1 and
  // 2.
  Load("S", "N,Id\n1,\n2,\n3,\n", "N:Integer,Id:AutoInc");
  std::string bytes = KvdOk({"get", FDb, "S.idx"});
  // The @Id array of three records starts 12 bytes before the end: 0, 1, 2.
  ASSERT_EQ(bytes.substr(bytes.size() - 12), std::string("\0\0\0\0\1\0\0\0\2\0\0\0", 12));
  // Swaps the last two 4-byte entries, turning 0, 1, 2 into 0, 2, 1. Entry 2 then holds record 1
  // with id 2, which follows id 3.
  std::swap_ranges(bytes.end() - 8, bytes.end() - 4, bytes.end() - 4);
  KvdOk({"put", FDb, "S.idx", MakeFile("flipped", bytes)});
  const TProgramRun run = Kvd({"check", FDb});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "table \"S\": S.idx: record 1, index \"@Id\": out of order at entry 2\n"
                     "1 problems in the tables of " + FDb + "\n");
}

// An index file whose header counts far more definitions than it holds: check names it,
// and the engine rebuilds its indexes instead of trusting the count.
TEST_F(KvdTableTest, CheckNamesAnIndexFileCountingMoreDefinitionsThanItHolds) {
  Load("S", "N,Id\n1,\n2,\n3,\n", "N:Integer,Id:AutoInc");
  std::string bytes = KvdOk({"get", FDb, "S.idx"});
  ASSERT_EQ(bytes.substr(4, 4), std::string("\1\0\0\0", 4));  // the definition count
  // These little-endian bytes are 2147483647, the largest 32-bit signed count, in place of 1.
  bytes.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
  KvdOk({"put", FDb, "S.idx", MakeFile("crafted", bytes)});
  const TProgramRun run = Kvd({"check", FDb});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "table \"S\": S.idx: the index definitions cannot be read\n"
                     "1 problems in the tables of " + FDb + "\n");
  // The dump must still succeed on the damaged file and give all three records.
  EXPECT_EQ(KvdOk({"dump", FDb, "S"}), "N,Id\n1,1\n2,2\n3,3\n");
}

// Byte 5000 is 3915 bytes past the headers. With records of 47 bytes that is 83 whole records and
// 14 bytes, the last of the 15 data bytes of record 83. In T.bdf, 2565 is 5 x 512 + 5, within the
// value of record 5.
INSTANTIATE_TEST_SUITE_P(
    Files, KvdTableCheckTest,
    ::testing::Values(
        // Records start after 284 + 3 x 267 = 1085 bytes of headers and take 4 + 11 + 0
        // bytes of data and 32 of trailer: byte 5000 is in the data of record 83; the
        // engine's open would refuse a flip in record 0 as a wrong password.
        TFlip{"T.dat", 5000, "table \"T\": T.dat: record 83: its data does not match its checksum"},
        TFlip{"T.dat", 1085 + 2, "table \"T\": T.dat: record 0: its data does not match its checksum"},
        TFlip{"T.idx", 600, "table \"T\": T.idx: an index array is not a permutation of the 200 records"},
        TFlip{"T.bdf", 2565,
              "table \"T\": T.bdf: record 5, field \"B\": Error in TKorvDataManager.kwReadBLOBValue "
              "- decompressing error, mode=1."}),
    [](const auto& info) {
      // Drops the "T." because a test name may not contain a dot, giving names such as "dat5000".
      return std::string(info.param.File).substr(2) + std::to_string(info.param.Offset);
    });

// A record file cut short (as by a crash of the file system) is named by its first
// missing record. One Integer field: headers of 284 + 267 bytes, records of 4 + 32.
TEST_F(KvdTableTest, CheckNamesTheFirstRecordMissingFromTheRecordFile) {
  std::string csv = "N\n";
  for (int i = 0; i < 10; ++i) csv += std::to_string(i) + "\n";
  Load("S", csv, "N:Integer");
  std::string bytes = KvdOk({"get", FDb, "S.dat"});
  // Confirms the layout that the cut below is computed from: 551 bytes of headers and ten records
  // of 36 make 911.
  ASSERT_EQ(bytes.size(), 551u + 10 * 36);
  // Leaves 857 bytes, 306 of them records. That is eight whole records and half of another, so
  // record 8 is the first one missing.
  bytes.resize(bytes.size() - 54);
  KvdOk({"put", FDb, "S.dat", MakeFile("short", bytes)});
  const TProgramRun run = Kvd({"check", FDb});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Out, "table \"S\": S.dat: record 8: missing: the header counts 10 records of 36 bytes "
                     "after 551 bytes of headers, 911 bytes in all, but the file holds 857 bytes\n"
                     "1 problems in the tables of " + FDb + "\n");
  // Asked whether a table it cannot read is encrypted, the engine says yes; dump must not
  // ask for a password then, and names the engine's reason for refusing the table.
  const TProgramRun dump = Kvd({"dump", FDb, "S"});
  // The open fails before dump writes its header line, so standard output stays empty.
  EXPECT_EQ(dump.ExitCode, 1);
  EXPECT_EQ(dump.Out, "");
  EXPECT_EQ(dump.Err, "kvd: TKorvDataset.OpenTable - table \"S\" does not exist or some files of "
                      "table are missed or locked. The engine's reason: Error in "
                      "TKorvDataManager.OpenTable - file S.dat is damaged: it is too short for its "
                      "10 records.\n");
}

// Many damaged records are counted, but only the first of them are listed.
TEST_F(KvdTableTest, CheckListsTheFirstTwentyProblemsOfAFile) {
  std::string csv = "N\n";
  for (int i = 0; i < 30; ++i) csv += std::to_string(i) + "\n";
  const std::string password = MakeFile("t.pw", "pw\n");
  Load("E", csv, "N:Integer", {"--encrypt", "--table-password-file", password});
  std::string bytes = KvdOk({"get", FDb, "E.dat"});
  // Changes the first data byte of records 5 to 29. Records 0 to 4 stay intact because a password
  // that matches no record at all would be reported as wrong instead.
  for (int rec = 5; rec < 30; ++rec) bytes[551 + rec * 36] ^= 1;
  KvdOk({"put", FDb, "E.dat", MakeFile("flipped", bytes)});
  const TProgramRun run = Kvd({"check", FDb, "--table-password-file", password});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  std::string expected;
  // Of the 25 damaged records, 5 to 24 are listed and the other five only counted; the total at
  // the end still says 25.
  for (int rec = 5; rec < 25; ++rec)
    expected += "table \"E\": E.dat: record " + std::to_string(rec) + ": its data does not match its checksum\n";
  expected += "table \"E\": E.dat: 5 more problems like these\n25 problems in the tables of " + FDb + "\n";
  EXPECT_EQ(run.Out, expected);
}

// The BLOB index of three one-block values, as its uncompressed image: header (24 bytes),
// one 32-byte BLOB header per record, then the run lists, 8 bytes each.
class KvdBlobIndexCheckTest : public KvdTableTest {
protected:
  // Takes the index apart once and checks each number the tests build on, so that a change of
  // layout fails here and not as a puzzling mismatch later. A failed ASSERT in SetUp keeps the
  // test body from running.
  void SetUp() override {
    KvdTableTest::SetUp();
    Load("B", "N,V\n0,AAAA\n1,AQEB\n2,AgIC\n", "N:Integer,V:Blob");
    const std::string bif = KvdOk({"get", FDb, "B.bif"});
    TBytes image;
    // The file starts with the uncompressed size in 4 little-endian bytes; the compressed image
    // follows.
    ASSERT_TRUE(kwDecompressBuffer(bif.data() + 4, int32_t(bif.size() - 4), 1,
                                   GetI32LE(reinterpret_cast<const uint8_t*>(bif.data())), image));
    // The engine saves with room for more records; the damage is laid into the compact form.
    TkwBLOBIndex index;
    index.LoadImage(image.data(), image.size(), 1, 3 * 512);
    image = index.BuildImage();
    // 24 bytes of header, 96 of BLOB headers and 24 of run lists make 144 bytes.
    ASSERT_EQ(image.size(), 24u + 3 * 32 + 3 * 8);
    FImage = image;
    // Record rec must own exactly block rec, the starting point from which each test moves one
    // run.
    for (int32_t rec = 0; rec < 3; ++rec) {
      ASSERT_EQ(GetI32LE(FImage.data() + 24 + rec * 32), 1) << rec;        // one run
      ASSERT_EQ(GetI32LE(FImage.data() + 24 + rec * 32 + 4), RunAt(rec));  // its offset
      ASSERT_EQ(GetI32LE(FImage.data() + RunAt(rec)), rec);                // first block
      ASSERT_EQ(GetI32LE(FImage.data() + RunAt(rec) + 4), 1);              // block count
    }
    // Three blocks of 512 bytes, so the valid block numbers are 0 to 2.
    ASSERT_EQ(KvdOk({"get", FDb, "B.bdf"}).size(), 3u * 512);
  }
  // Offset of a record's run in the compact image: 120, 128 and 136 for records 0, 1 and 2. It
  // holds only while each record has a single run.
  static int32_t RunAt(int32_t rec) { return 24 + 3 * 32 + rec * 8; }
  // Writes the run into FImage and stores the whole image again, compressed and with its size in
  // front as SetUp found it. FImage keeps the change, so damage from one call is still there at
  // the next unless it is set back.
  void SetRun(int32_t rec, int32_t first, int32_t count) {
    PutI32LE(FImage.data() + RunAt(rec), first);
    PutI32LE(FImage.data() + RunAt(rec) + 4, count);
    TBytes compressed;
    ASSERT_TRUE(kwCompressBuffer(FImage.data(), int32_t(FImage.size()), 1, compressed));
    std::string bif(4, '\0');
    PutI32LE(reinterpret_cast<uint8_t*>(bif.data()), int32_t(FImage.size()));
    bif.append(compressed.begin(), compressed.end());
    KvdOk({"put", FDb, "B.bif", MakeFile("damaged.bif", bif)});
  }
  // Lines must come in the given order and without others, since the whole output is compared,
  // including the total made from their number.
  void ExpectProblems(const std::vector<std::string>& lines) {
    const TProgramRun run = Kvd({"check", FDb});
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    std::string expected;
    for (const std::string& line : lines) expected += "table \"B\": " + line + "\n";
    EXPECT_EQ(run.Out, expected + std::to_string(lines.size()) + " problems in the tables of " + FDb + "\n");
  }
  TBytes FImage;
};

TEST_F(KvdBlobIndexCheckTest, NamesTwoValuesWhoseRunsOverlap) {
  EXPECT_EQ(KvdOk({"check", FDb}), "ok\n");
  // Record 2 now claims block 1, which belongs to record 1, and leaves its own block 2 unused.
  SetRun(2, 1, 1);
  ExpectProblems({"B.bif: record 2, field \"V\": blocks 1 to 1 share blocks with blocks 1 to 1 of "
                  "record 1, field \"V\""});
  // Sorted by first block, each run is named against the one reaching furthest before it.
  SetRun(2, 0, 2);
  ExpectProblems({"B.bif: record 2, field \"V\": blocks 0 to 1 share blocks with blocks 0 to 0 of "
                  "record 0, field \"V\"",
                  "B.bif: record 1, field \"V\": blocks 1 to 1 share blocks with blocks 0 to 1 of "
                  "record 2, field \"V\""});
}

TEST_F(KvdBlobIndexCheckTest, NamesARunPastTheEndOfTheDataFile) {
  // Blocks 2 and 3 are claimed, but the last block of the file is 2. Block 2 also belongs to
  // record 2, yet only the run past the end is expected to be named.
  SetRun(1, 2, 2);
  ExpectProblems({"B.bif: record 1, field \"V\": blocks 2 to 3 lie past the end of B.bdf, which holds "
                  "3 blocks"});
  // Puts record 1 back on its own block, so that the shortened data file is the only fault in the
  // second half.
  SetRun(1, 1, 1);
  std::string bdf = KvdOk({"get", FDb, "B.bdf"});
  // Keeps blocks 0 and 1, which leaves record 2 pointing at a block that is gone.
  bdf.resize(2 * 512);
  KvdOk({"put", FDb, "B.bdf", MakeFile("short.bdf", bdf)});
  ExpectProblems({"B.bif: record 2, field \"V\": blocks 2 to 2 lie past the end of B.bdf, which holds "
                  "2 blocks"});
}

// --- table passwords ------------------------------------------------------------------------

// A wrong table password exits 8 with one line, as a wrong container password does; without
// one and without a terminal there is no one to ask.
TEST_F(KvdTableTest, AWrongOrMissingTablePasswordIsRefused) {
  // The line end is not part of the password: the terminal run below opens the same table by
  // typing "right".
  const std::string password = MakeFile("t.pw", "right\n");
  const std::string wrong = MakeFile("wrong.pw", "wrong\n");
  Load("Secret", "A\n1\n2\n", "A:Integer", {"--encrypt", "--table-password-file", password});
  for (const char* command : {"dump", "schema", "tables", "check"}) {
    std::vector<std::string> args = {command, FDb};
    // These two commands take a table name; tables and check go through the whole container.
    if (std::string(command) == "dump" || std::string(command) == "schema") args.push_back("Secret");
    std::vector<std::string> withWrong = args;
    withWrong.insert(withWrong.end(), {"--table-password-file", wrong});
    const TProgramRun refused = Kvd(withWrong);
    EXPECT_EQ(refused.ExitCode, 8) << command;
    EXPECT_EQ(refused.Err, "kvd: wrong password for table \"Secret\" in " + FDb + "\n") << command;
    // Check prints its notice about the table before it fails, while the other commands must print
    // nothing.
    EXPECT_EQ(refused.Out, std::string(command) == "check"
                               ? "table \"Secret\": the table password does not open it, not checked\n"
                               : "")
        << command;
  }
  // Only the commands that open one named table are run here. Without a password, tables and check
  // list or skip an encrypted table and do not ask.
  for (const char* command : {"dump", "schema"}) {
    const TProgramRun unasked = Kvd({command, FDb, "Secret"});
    // Exit code 1 and not 8, as no password was tried.
    EXPECT_EQ(unasked.ExitCode, 1) << command;
    EXPECT_EQ(unasked.Out, "") << command;
    EXPECT_EQ(unasked.Err, "kvd: table \"Secret\" in " + FDb +
                               " is encrypted and there is no terminal to ask for its password: name a "
                               "file holding it with --table-password-file\n")
        << command;
  }
  // On a terminal the prompt appears and the typed password opens the table, with only the records
  // on standard output.
  const testing::TTerminalRun typed =
      testing::RunProgramOnTerminal(kKvd, {"dump", FDb, "Secret"}, FFolder, "Enter password: ", "right");
  EXPECT_EQ(typed.Run.ExitCode, 0) << typed.Run.Err;
  EXPECT_EQ(typed.Run.Out, "A\n1\n2\n");
  const testing::TTerminalRun typedWrong =
      testing::RunProgramOnTerminal(kKvd, {"dump", FDb, "Secret"}, FFolder, "Enter password: ", "wrong");
  // A wrong answer ends the command with the same code and message as a wrong password file; there
  // is no second prompt.
  EXPECT_EQ(typedWrong.Run.ExitCode, 8);
  EXPECT_EQ(typedWrong.Run.Err, "kvd: wrong password for table \"Secret\" in " + FDb + "\n");
}

// --- bad rows -------------------------------------------------------------------------------

struct TBadRow {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* Name;
  const char* Csv;
  const char* Message;  // the whole line on standard error
};

class KvdBadRowTest : public KvdTableTest, public ::testing::WithParamInterface<TBadRow> {};

// A bad row stops the load with its line and reason; the new table is gone and the table
// loaded before it is untouched.
TEST_P(KvdBadRowTest, StopsTheLoadAndLeavesNoTable) {
  // Loaded first, so the checks at the end can show that a failed load leaves other tables alone.
  Load("Kept", "N\nkept\n", "N:String:5");
  const TBadRow bad = GetParam();
  // All cases share one definition, and their CSV headers name only the columns they need. The
  // unique index on N is there for the key violation.
  const TProgramRun run = Kvd({"load", FDb, "New", "--csv", MakeFile("bad.csv", bad.Csv),
                               "--fields", "N:String:5,A:Integer,D:Date", "--index", "U:N:unique"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, std::string(bad.Message) + "\n");
  EXPECT_EQ(run.Out, "");
  // Only the earlier table is listed. Its one index was not requested by any --index.
  EXPECT_EQ(KvdOk({"tables", FDb}),
            "name\trecords\tfields\tindexes\tencrypted\tcompression\n"
            "Kept\t1\t1\t1\tno\tnone\n");
  EXPECT_EQ(KvdOk({"dump", FDb, "Kept"}), "N\nkept\n");
  // Looks at the container's files too, since a leftover file of the new table need not show in
  // the table list.
  EXPECT_EQ(KvdOk({"files", FDb}).find("New."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KvdBadRowTest,
    ::testing::Values(
        TBadRow{"NoInteger", "N,A\na,1\nb,x\nc,3\n",
                "kvd: line 3: field \"A\": \"x\" is no integer (table \"New\" not loaded)"},
        TBadRow{"NoDate", "N,D\na,2020-01-01\r\nb,2020-02-30\r\n",
                "kvd: line 3: field \"D\": \"2020-02-30\" is no date YYYY-MM-DD (table \"New\" not "
                "loaded)"},
        TBadRow{"TooLong", "N\n\"two\nl\"\ntoo long\n",
                "kvd: line 4: field \"N\": the text is longer than its 5 characters (table \"New\" "
                "not loaded)"},
        TBadRow{"CellCount", "N,A\na,1\nb\n",
                "kvd: line 3: 1 cells where the header has 2 (table \"New\" not loaded)"},
        TBadRow{"OpenQuote", "N,A\na,1\n\"b,2\n",
                "kvd: line 3: a quoted cell has no closing quote (table \"New\" not loaded)"},
        TBadRow{"StrayQuote", "N,A\na\"b,1\n",
                "kvd: line 2: a quote inside an unquoted cell (table \"New\" not loaded)"},
        TBadRow{"UnknownColumn", "N,X\n",
                "kvd: line 1: the column \"X\" is no field of --fields (table \"New\" not loaded)"},
        TBadRow{"KeyViolation", "N,A\na,1\nb,2\na,3\n",
                "kvd: line 4: TKorvDataSet.InternalPost - key violation.  Table name = \"New\".  "
                "Unique index name = \"U\". (table \"New\" not loaded)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- definitions ----------------------------------------------------------------------------

TEST_F(KvdTableTest, SchemaAndTablesShowTheDefinitions) {
  // The BLOB block size is kept by tables that have BLOB columns; the record id shows last.
  Load("People", "Name,Age,Id\nAnn,30,\nBo,,\n",
       "Name:String:20:required,Age:Integer,Id:AutoInc,Photo:Graphic",
       {"--index", "ByName:Name:unique+case-insensitive", "--index", "ByAge:Age;Name:descending",
        "--compression", "default", "--block-size", "1024"});
  // Id was declared before Photo but comes last. The index "@Id" comes first although it was not
  // requested, and "descending" without field names covers both fields of ByAge.
  EXPECT_EQ(KvdOk({"schema", FDb, "People"}),
            "field\tName\tString\t20\trequired\n"
            "field\tAge\tInteger\t0\n"
            "field\tPhoto\tGraphic\t0\n"
            "field\tId\tAutoInc\t0\n"
            "record id\tId\tshown\n"
            "index\t@Id\tId\tunique\n"
            "index\tByName\tName\tunique+case-insensitive\tcase-insensitive fields: Name\n"
            "index\tByAge\tAge;Name\tdescending\tdescending fields: Age;Name\n"
            "version\t4.50\n"
            "compression\tdefault\n"
            "BLOB block size\t1024\n"
            "encrypted\tno\n");
  // The same definitions as above. Lists that the text form leaves out appear here as empty
  // strings, so every index has the same members.
  EXPECT_EQ(KvdOk({"schema", FDb, "People", "--json"}),
            "{\"table\":\"People\",\"fields\":["
            "{\"name\":\"Name\",\"type\":\"String\",\"size\":20,\"required\":true},"
            "{\"name\":\"Age\",\"type\":\"Integer\",\"size\":0,\"required\":false},"
            "{\"name\":\"Photo\",\"type\":\"Graphic\",\"size\":0,\"required\":false},"
            "{\"name\":\"Id\",\"type\":\"AutoInc\",\"size\":0,\"required\":false}],"
            "\"recordId\":{\"name\":\"Id\",\"shown\":true},\"indexes\":["
            "{\"name\":\"@Id\",\"fields\":\"Id\",\"options\":[\"unique\"],"
            "\"descendingFields\":\"\",\"caseInsensitiveFields\":\"\"},"
            "{\"name\":\"ByName\",\"fields\":\"Name\",\"options\":[\"unique\",\"case-insensitive\"],"
            "\"descendingFields\":\"\",\"caseInsensitiveFields\":\"Name\"},"
            "{\"name\":\"ByAge\",\"fields\":\"Age;Name\",\"options\":[\"descending\"],"
            "\"descendingFields\":\"Age;Name\",\"caseInsensitiveFields\":\"\"}],"
            "\"version\":4.50,\"compression\":\"default\",\"blobBlockSize\":1024,\"encrypted\":false}\n");
  // Photo is no column of the CSV and stays empty, and the empty Id cells were numbered 1 and 2.
  // The columns follow the stored order, not that of the loaded file.
  EXPECT_EQ(KvdOk({"dump", FDb, "People"}), "Name,Age,Photo,Id\nAnn,30,,1\nBo,,,2\n");

  const std::string password = MakeFile("t.pw", "pw\n");
  Load("Secret", "A\n1\n", "A:Integer", {"--encrypt", "--table-password-file", password});
  const std::string header = "name\trecords\tfields\tindexes\tencrypted\tcompression\n";
  // Without the table's password only its name and encryption show.
  EXPECT_EQ(KvdOk({"tables", FDb}), header + "People\t2\t4\t3\tno\tdefault\nSecret\t-\t-\t-\tyes\t-\n");
  // With the password the encrypted table shows its counts as well, and the clear table is listed
  // as before although the same password is set on it.
  EXPECT_EQ(KvdOk({"tables", FDb, "--table-password-file", password}),
            header + "People\t2\t4\t3\tno\tdefault\nSecret\t1\t1\t1\tyes\tnone\n");
}

TEST_F(KvdTableTest, DropDeletesOnlyThatTable) {
  // The BLOB field gives the table files beyond its record file, and drop must remove them all.
  Load("A", "X\n1\n", "X:Integer,B:Blob");
  Load("B", "X\n2\n", "X:Integer");
  KvdOk({"drop", FDb, "A"});
  const std::string files = KvdOk({"files", FDb});
  EXPECT_EQ(files.find("A."), std::string::npos) << files;
  EXPECT_NE(files.find("B.dat"), std::string::npos) << files;
  EXPECT_EQ(KvdOk({"dump", FDb, "B"}), "X\n2\n");
  // A second drop must fail, which also shows that the first one removed the table and not just
  // its records.
  const TProgramRun again = Kvd({"drop", FDb, "A"});
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_EQ(again.Err, "kvd: no table \"A\" in " + FDb + "\n");
}

TEST_F(KvdTableTest, AnExistingTableIsReplacedOnlyWhenAsked) {
  Load("T", "X\n1\n", "X:Integer");
  const std::string csv = MakeFile("new.csv", "Y\nnew\n");
  const TProgramRun refused = Kvd({"load", FDb, "T", "--csv", csv, "--fields", "Y:String:3"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, "kvd: table \"T\" exists in " + FDb + " (--replace replaces it)\n");
  // The refused load must leave the old definition and record in place.
  EXPECT_EQ(KvdOk({"dump", FDb, "T"}), "X\n1\n");
  // Here "-" stands for standard input, which is fed from the CSV file. The replacement has
  // another field name and type, so the old definition must go with the records.
  KvdOk({"load", FDb, "T", "--csv", "-", "--fields", "Y:String:3", "--replace"}, csv);
  EXPECT_EQ(KvdOk({"dump", FDb, "T"}), "Y\nnew\n");
}

TEST_F(KvdTableTest, LoadNeverMakesTheContainer) {
  const std::string missing = File("missing.kvd");
  const TProgramRun run =
      Kvd({"load", missing, "T", "--csv", MakeFile("a.csv", "X\n1\n"), "--fields", "X:Integer"});
  // A missing container has its own exit code, apart from the general failure code 1.
  EXPECT_EQ(run.ExitCode, 6);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(KvdTableTest, UsageErrorsExit2WithOneLine) {
  const std::string csv = MakeFile("a.csv", "X\n1\n");
  // Covers a missing option, bad types and sizes, a repeated field, faulty indexes and option
  // values, encryption without a password, table names holding a path, and too few or too many
  // arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"load", FDb, "T", "--fields", "X:Integer"},
      {"load", FDb, "T", "--csv", csv},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Number"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:String"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer:4"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:String:0"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer,X:Integer"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer", "--index", "I"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer", "--index", "I:X:sideways"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer", "--compression", "best"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer", "--block-size", "0"},
      {"load", FDb, "T", "--csv", csv, "--fields", "X:Integer", "--encrypt"},
      {"load", FDb, "../T", "--csv", csv, "--fields", "X:Integer"},
      {"dump", FDb},
      {"schema", FDb, "a/b"},
      {"drop", FDb, "T", "extra"},
  };
  for (const std::vector<std::string>& args : cases) {
    const TProgramRun run = Kvd(args);
    EXPECT_EQ(run.ExitCode, 2) << args[3] << " " << run.Err;
    // One line break means one line of message, with no help text after it; the next check
    // requires it to start with the program's name.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_EQ(run.Err.rfind("kvd: ", 0), 0u) << run.Err;
  }
  // None of the refused loads may have left a table, so a usage error has to be found before
  // anything is stored.
  EXPECT_EQ(KvdOk({"tables", FDb}), "name\trecords\tfields\tindexes\tencrypted\tcompression\n");
}

}  // namespace
}  // namespace ferrox
