// Damage to single bytes of a data page that the checksum does not see, or saw too weakly:
// the encryption-type and checksum-type bytes of the page header, and a zeroed run in data
// of fixed-size records. Each must stop a read at the page and be reported by the checker.
#include <gtest/gtest.h>

#include <functional>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_settings.h"
#include "storage/container/cofra_store.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::Crc16Arc;
using testing::kCompact;
using testing::kNormal;
using testing::kPartHeaderSize;
using testing::OpenStore;
using testing::ReadAll;
using testing::TStoreGeometry;
using testing::Word;
using testing::WriteAll;

// Three pages of 16-byte records, all alike, as a table of fixed-size records may hold.
std::string Records(int32_t dataSize) {
  std::string bytes;
  while (bytes.size() < size_t(3 * dataSize)) bytes += "REC 0001 ABCDEF\n";
  bytes.resize(size_t(3 * dataSize));
  return bytes;
}

class CofraPageDamageTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  void TearDown() override { SetCofraPageChecksumType(kDefaultCofraPageChecksumType); }

  // Stores the records as "records.dat"; answers the page number of its second data page.
  int32_t StoreRecords(const std::string& path, TStoreGeometry g, const std::string& password) {
    auto store = CreateStore(path, g, password);
    const int32_t h = store->FileOpen("records.dat", kCofraCreateMode);
    const std::string bytes = Records(g.PageSize - 32);
    EXPECT_EQ(store->FileWrite(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    store->FileClose(h);
    const TDirEntry& entry = store->Directory().ReadEntry(store->Directory().FindEntry("records.dat"));
    return (*store->PageMaps().GetMaps(entry).DataPages)[1];
  }

  // Reads the file back whole: the bytes read and the store's error.
  static std::pair<int32_t, int32_t> ReadBack(const std::string& path, const std::string& password,
                                              int32_t size) {
    auto store = OpenStore(path, password);
    const int32_t h = store->FileOpen("records.dat", kCofraOpenRead);
    std::string back(size_t(size), '\0');
    const int32_t read = store->FileRead(h, back.data(), size);
    return {read, store->LastError()};
  }

  static bool CheckerNames(const std::string& path, const std::string& password, int32_t pageNo) {
    for (const TCofraProblem& problem : TCofraChecker(path, password).Check())
      if (problem.PageNo == pageNo) return true;
    return false;
  }

  TTempFolder Folder;
};

TEST_F(CofraPageDamageTest, AHeaderByteTheChecksumDoesNotCoverIsDamage) {
  const struct {
    const char* Name;
    std::string Password;
    size_t Offset;   // in the page header
    uint8_t Value;
    int32_t Error;   // of the read that meets the page
  } cases[] = {
      {"enciphered page marked plain", "pw", 9, 0, kErrPageEncryption},
      {"enciphered page of an unknown type", "pw", 9, 7, kErrPageEncryption},
      {"plain page marked enciphered", "", 9, 1, kErrPageEncryption},
      {"unknown checksum type", "", 10, 2, kErrPageChecksum},
      {"unknown checksum type, encrypted", "pw", 10, 200, kErrPageChecksum},
  };
  for (const auto& c : cases) {
    const std::string path = Folder.File("header-byte.kvd");
    const int32_t pageNo = StoreRecords(path, kNormal, c.Password);
    std::vector<uint8_t> file = ReadAll(path);
    file[kPartHeaderSize + size_t(pageNo) * 4096 + c.Offset] = c.Value;
    WriteAll(path, file);
    const auto [read, error] = ReadBack(path, c.Password, 3 * 4064);
    EXPECT_EQ(read, 4064) << c.Name;  // the first page, not the damaged second
    EXPECT_EQ(error, c.Error) << c.Name;
    EXPECT_TRUE(CheckerNames(path, c.Password, pageNo)) << c.Name;
  }
}

// XOR32 sums the 128 words of a zeroed 512-byte run of 16-byte records to zero, as it sums
// the records themselves: only the CRC-16 that data pages now carry sees the run.
TEST_F(CofraPageDamageTest, AZeroedRunInRepeatingRecordsIsCaughtByTheDefaultChecksum) {
  for (const TStoreGeometry& g : {kCompact, kNormal}) {
    const std::string path = Folder.File(std::string("run-") + g.Name + ".kvd");
    const int32_t pageNo = StoreRecords(path, g, "");
    std::vector<uint8_t> file = ReadAll(path);
    const size_t page = kPartHeaderSize + size_t(pageNo) * size_t(g.PageSize);
    const int32_t d = g.PageSize - 32;
    EXPECT_EQ(file[page + 10], kChecksumCRC16) << g.Name;
    EXPECT_EQ(Word(file, page + 4), Crc16Arc(file.data() + page + 32, size_t(d))) << g.Name;
    const uint32_t xorBefore = testing::XorWords(file.data() + page + 32, size_t(d));
    std::fill(file.begin() + long(page + 32), file.begin() + long(page + 32 + 512), 0);
    ASSERT_EQ(testing::XorWords(file.data() + page + 32, size_t(d)), xorBefore) << g.Name;
    WriteAll(path, file);
    const auto [read, error] = ReadBack(path, "", 3 * d);
    EXPECT_EQ(read, d) << g.Name;
    EXPECT_EQ(error, kErrPageChecksum) << g.Name;
    EXPECT_TRUE(CheckerNames(path, "", pageNo)) << g.Name;
  }
}

// The setting for readers that test XOR32 only writes type 0, and both types read back.
TEST_F(CofraPageDamageTest, TheChecksumSettingWritesTypeZeroAndBothTypesRead) {
  const std::string path = Folder.File("xor.kvd");
  SetCofraPageChecksumType(kChecksumXOR32);
  const int32_t pageNo = StoreRecords(path, kNormal, "");
  const std::vector<uint8_t> file = ReadAll(path);
  const size_t page = kPartHeaderSize + size_t(pageNo) * 4096;
  EXPECT_EQ(file[page + 10], kChecksumXOR32);
  EXPECT_EQ(Word(file, page + 4), testing::XorWords(file.data() + page + 32, 4064));
  const size_t dirPage = kPartHeaderSize + size_t(Word(file, kPartHeaderSize + 40)) * 4096;
  EXPECT_EQ(file[dirPage + 10], kChecksumXOR32);
  SetCofraPageChecksumType(kChecksumCRC16);
  {
    // A page rewritten under the default takes CRC-16 beside the XOR32 pages.
    auto store = OpenStore(path);
    const int32_t h = store->FileOpen("records.dat", kCofraOpenReadWrite);
    store->FileSeek(h, 0, 4064 + 100);
    EXPECT_EQ(store->FileWrite(h, "x", 1), 1);
  }
  EXPECT_EQ(ReadAll(path)[page + 10], kChecksumCRC16);
  EXPECT_EQ(ReadBack(path, "", 3 * 4064), std::make_pair(3 * 4064, 0));
  EXPECT_TRUE(TCofraChecker(path, "").Check().empty());
}

}  // namespace
}  // namespace ferrox
