// Tests of encrypted tables through the data manager: records enciphered on their way to
// the file with id and null bitmap in clear, pages deciphered and checked on load, and the
// password check on open.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/tables/buffer_encryption.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

// Every connection builds a new manager over the same FStore, so what a test reads after a
// reconnect has come through the stored files.
class EncryptedTable : public ::testing::Test {
protected:
  // An encrypted table "T" of one integer column "V" and one string column "S".
  void Create() {
    TFieldDefs fields;
    fields.Add("V", ftInteger);
    fields.Add("S", ftString, 12);
    TKorvDataManager creator("T", FStore.Store(), nullptr);
    creator.SetEncrypted(true);
    creator.CreateTable(fields, TIndexDefs(), -1, false);
  }
  // Returns the open result instead of asserting it, because some tests expect a refusal. The old
  // manager goes first, while the dataset still holds the password it was opened with.
  uint8_t Connect(const std::string& password) {
    FManager.reset();
    FDataset.FPassword = password;
    FDataset.FEncrypted = true;
    FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    return FManager->ConnectDataset(&FDataset);
  }
  void Append(int32_t value, const char* text) {
    const TRecordLayout& layout = FManager->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    layout.InitRecord(record.data(), ++FNextId);
    // Setting a value does not clear its null bit, hence the two SetNull calls below.
    PutI32LE(record.data() + layout.FieldOffsets[0], value);
    // The copy's length comes from text alone, so callers keep it within the column's 12
    // characters.
    std::memcpy(record.data() + layout.FieldOffsets[1], text, std::strlen(text));
    layout.SetNull(record.data(), 0, false);
    layout.SetNull(record.data(), 1, false);
    FManager->AppendRecord(record.data(), -1);
  }
  void Close() { FManager.reset(); }
  std::vector<uint8_t> StoredRecord(int32_t recNo, const TRecordLayout& layout, int64_t headerSize) {
    const std::vector<uint8_t> file = FStore.Bytes("T.dat");
    const auto at = file.begin() + headerSize + int64_t(recNo) * layout.RecordSize;
    return {at, at + layout.RecordSize};
  }

  TMemoryTableStore FStore;
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FManager;
  int32_t FNextId = 0;
};

TEST_F(EncryptedTable, RecordsAreEncipheredInTheFileAndClearInTheCache) {
  Create();
  ASSERT_EQ(Connect("s3cret"), orOpened) << FManager->LastOpenError();
  Append(1234567, "first");
  Append(1234567, "first");
  Append(-5, "second");
  const TRecordLayout layout = FManager->Layout();
  const int64_t headerSize = FManager->HeaderSize();
  // Appended records may still wait in the log; the flush puts them in T.dat, where StoredRecord
  // looks. The cached record read next must still be plain.
  FManager->FlushBuffers();
  EXPECT_EQ(GetI32LE(FManager->GetRecordPtr(2)), -5);

  const std::vector<uint8_t> stored = StoredRecord(0, layout, headerSize);
  EXPECT_NE(GetI32LE(stored.data() + layout.FieldOffsets[0]), 1234567);
  EXPECT_EQ(GetI32LE(stored.data() + layout.RecordIdOffset), 1);  // the id stays in clear
  // 0xFC is 11111100 in binary: Append cleared the bits of columns 0 and 1, and the six unused
  // bits stay set.
  EXPECT_EQ(stored[size_t(layout.NullBitmapOffset)], 0xFC);      // so does the bitmap
  EXPECT_EQ(stored[size_t(layout.ChecksumOffset)], 8);           // the checksum text
  // Equal data enciphers to equal bytes: nothing chains from record to record.
  const std::vector<uint8_t> twin = StoredRecord(1, layout, headerSize);
  // The comparison stops at DataSize because the record ids differ, 1 and 2.
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + layout.DataSize, twin.begin()));

  Close();
  ASSERT_EQ(Connect("s3cret"), orOpened) << FManager->LastOpenError();
  ASSERT_EQ(FManager->RecordCount(), 3);
  EXPECT_EQ(GetI32LE(FManager->GetRecordPtr(0)), 1234567);
  // The string follows the four bytes of the integer "V".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FManager->GetRecordPtr(2)) + 4), "second");
}

TEST_F(EncryptedTable, FlippedByteInTheDataAreaFailsThePageLoad) {
  Create();
  ASSERT_EQ(Connect("s3cret"), orOpened);
  Append(10, "a");
  Append(20, "b");
  // Byte 2 of record 1, inside its value of "V". It is worked out before Close, which destroys the
  // manager.
  const int64_t at = FManager->HeaderSize() + FManager->Layout().RecordSize + 2;
  Close();
  std::vector<uint8_t> file = FStore.Bytes("T.dat");
  file[size_t(at)] ^= 0x20;
  FStore.SetBytes("T.dat", file);
  // The open still succeeds, since the password check reads record 0 and the changed byte lies in
  // record 1. The damage shows when the page is loaded.
  ASSERT_EQ(Connect("s3cret"), orOpened);
  EXPECT_EQ(MessageOf([&] { FManager->GetRecordPtr(1); }),
            "Error in TKorvDataManager.ChangeBufferEncryption - crc error, decoding");
}

TEST_F(EncryptedTable, WrongPasswordIsRefusedAndLeavesTheFiles) {
  Create();
  ASSERT_EQ(Connect("right"), orOpened);
  Append(1, "x");
  Close();
  const std::vector<uint8_t> before = FStore.Bytes("T.dat");
  EXPECT_EQ(Connect("wrong"), orBadPassword);
  EXPECT_EQ(Connect(""), orBadPassword);
  EXPECT_EQ(FStore.Bytes("T.dat"), before);
  // A refused open must not get in the way of a later one with the right password.
  EXPECT_EQ(Connect("right"), orOpened);
}

// With no record to try the password on, the check can refuse nothing but an empty one.
TEST_F(EncryptedTable, EmptyTableTakesAnyNonEmptyPassword) {
  Create();
  EXPECT_EQ(Connect("whatever"), orOpened);
  EXPECT_EQ(Connect(""), orBadPassword);
}

}  // namespace
}  // namespace ferrox
