// Tests of appending through the table file's buffer: the bytes on disk equal those of
// writing every record and memo at once, a file caught between two flushes opens with the
// records its header counts, and a write that fails midway drops exactly the kept records.
#include <gtest/gtest.h>

#include <filesystem>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/dbase/dbase_table_file.h"
#include "foreign/dbase/testing/dbf_bytes.h"
#include "foreign/foreign_table.h"
#include "platform/os/testing/file_size_limit.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

using namespace ferrox::testing;
using dbase::TDBaseTableFile;

class DBaseAppendBufferTest : public ::testing::Test {
protected:
  DBaseAppendBufferTest() { FSession.AddDriver(std::make_unique<TDBaseDriver>()); }

  // Creates name with a NAME column, a NOTE memo when memo, an autoincrement ID at level
  // 7, at the dBASE level given (0: the lowest that holds the fields).
  // The table goes into folder (made when missing) under FFolder.
  std::string Create(const std::string& name, int level, bool memo, int nameLength = 20,
                     const std::string& folder = "") {
    std::string path = FFolder.File(folder);
    std::filesystem::create_directories(path);
    TForeignTable table(nullptr, &FSession);
    table.SetDatabaseName(path);
    table.SetTableName(name);
    if (level == 7) table.FieldDefs().Add("ID", ftAutoInc);
    table.FieldDefs().Add("NAME", ftString, nameLength);
    if (memo) table.FieldDefs().Add("NOTE", ftMemo);
    table.Options().DBaseLevel = level;
    table.CreateTable();
    return path + "/" + name;
  }

  TTempFolder FFolder;
  TForeignSession FSession;
};

// "row i", built by appending (g++ 12 warns falsely on a literal plus a string at -O3).
std::string RowName(int i) {
  std::string name = "row ";
  return name.append(std::to_string(i));
}

// Memo i: empty for every fifth record, else up to three blocks of text.
std::string MemoOf(int i) {
  if (i % 5 == 0) return "";
  std::string text = "memo ";
  text.append(std::to_string(i)).append(":");
  text.resize(size_t((i * 37) % 1500 + 10), char('a' + i % 26));
  return text;
}

// Record i with its memo (when the table has one) stored through file.
std::vector<uint8_t> RecordOf(TDBaseTableFile& file, int i) {
  const dbase::TDBaseHeader& header = file.Header();
  std::vector<uint8_t> record(size_t(header.RecordLength), ' ');
  for (const dbase::TDBaseField& field : header.Fields) {
    std::string text;
    if (field.Type == 'C') text = RowName(i);
    if (field.Type == 'M' && !MemoOf(i).empty()) {
      std::string block = std::to_string(file.WriteMemo(MemoOf(i), false));
      text = std::string(size_t(field.Length) - block.size(), ' ') + block;
    }
    std::copy(text.begin(), text.end(), record.begin() + field.Offset);
  }
  return record;
}

// The value of a field of the record at position, as stored.
std::string FieldText(TDBaseTableFile& file, int64_t position, char type) {
  for (const dbase::TDBaseField& field : file.Header().Fields) {
    if (field.Type != type) continue;
    const uint8_t* bytes = file.Record(position) + field.Offset;
    return std::string(bytes, bytes + field.Length);
  }
  return "";
}

std::string MemoAt(TDBaseTableFile& file, int64_t position) {
  std::string block = FieldText(file, position, 'M');
  return block.find_first_not_of(' ') == std::string::npos ? "" : file.ReadMemo(uint32_t(std::stoul(block)));
}

void ExpectRecords(TDBaseTableFile& file, const std::vector<int>& numbers, bool memo) {
  ASSERT_EQ(file.StoredCount(), int64_t(numbers.size()));
  for (size_t p = 0; p < numbers.size(); ++p) {
    std::string name = RowName(numbers[p]);
    ASSERT_EQ(FieldText(file, int64_t(p), 'C').substr(0, name.size() + 1), name + " ") << p;
    if (memo) {
      ASSERT_EQ(MemoAt(file, int64_t(p)), MemoOf(numbers[p])) << p;
    }
  }
}

TEST_F(DBaseAppendBufferTest, KeptRecordsReachTheDiskAsTheyWouldOneByOne) {
  struct Case {
    const char* what;
    int level;
    const char* memoExtension;
  } cases[] = {{"dBASE III", 3, ".dbt"}, {"dBASE IV", 4, ".dbt"}, {"dBASE 7", 7, ".dbt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name in two folders: a dBASE IV memo header holds the table's name.
    std::string prefix = "l";
    prefix.append(std::to_string(c.level));
    std::string keptPath = Create("t.dbf", c.level, true, 20, prefix + "kept");
    std::string eachPath = Create("t.dbf", c.level, true, 20, prefix + "each");
    auto companion = [&](const std::string& folder, const std::string& ext) {
      std::string path = FFolder.File(prefix + folder);
      return path.append("/t").append(ext);
    };
    std::vector<int> numbers;
    {
      TDBaseTableFile kept(keptPath, true, 1252);
      TDBaseTableFile each(eachPath, true, 1252);
      for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> record = RecordOf(kept, i);
        kept.Append(record);
        record = RecordOf(each, i);
        each.Append(record);
        each.WritePending();  // the bytes written at once, as without the buffer
        numbers.push_back(i);
        if (i == 1000) {
          kept.Flush();
          each.Flush();
        }
        if (i == 1234) {
          // Reading what is still kept writes it first; appending goes on behind it.
          EXPECT_EQ(FieldText(kept, 1234, 'C').substr(0, 9), "row 1234 ");
          EXPECT_EQ(MemoAt(kept, 1233), MemoOf(1233));
        }
        if (i == 2500) {
          // A crash now leaves the files as they are on disk: they open with the 1,001
          // records the last flush counted.
          std::filesystem::create_directories(FFolder.File(prefix + "crash"));
          for (const std::string ext : {".dbf", c.memoExtension}) {
            std::filesystem::copy_file(companion("kept", ext), companion("crash", ext));
          }
          TDBaseTableFile crashed(companion("crash", ".dbf"), false, 1252);
          ExpectRecords(crashed, std::vector<int>(numbers.begin(), numbers.begin() + 1001), true);
        }
      }
      kept.Flush();
      each.Flush();
    }
    EXPECT_TRUE(ReadFile(keptPath) == ReadFile(eachPath));
    TBytes keptMemo = ReadFile(companion("kept", c.memoExtension));
    TBytes eachMemo = ReadFile(companion("each", c.memoExtension));
    EXPECT_GT(keptMemo.size(), 4 * TDBaseTableFile::kAppendBufferBytes);
    EXPECT_TRUE(keptMemo == eachMemo);
    TDBaseTableFile reread(keptPath, false, 1252);
    ExpectRecords(reread, numbers, true);
  }
}

TEST_F(DBaseAppendBufferTest, AWriteThatFailsMidwayDropsTheKeptRecordsAndSaysWhich) {
  struct Case {
    const char* what;
    bool memo;
    int nameLength;
  } cases[] = {{"the memo file fills up", true, 20}, {"the table fills up", false, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.memo ? "memo.dbf" : "plain.dbf";
    std::string path = Create(name, 4, c.memo, c.nameLength);
    std::string full = c.memo ? FFolder.File("memo.dbt") : path;
    std::vector<int> numbers;
    {
      TDBaseTableFile file(path, true, 1252);
      for (int i = 0; i < 100; ++i) {
        std::vector<uint8_t> record = RecordOf(file, i);
        file.Append(record);
        numbers.push_back(i);
      }
      file.Flush();
      std::string message;
      {
        TFileSizeLimit limit(rlim_t(std::filesystem::file_size(full) + 100000));
        for (int i = 100; i < 100000 && message.empty(); ++i) {
          message = MessageOf([&] {
            std::vector<uint8_t> record = RecordOf(file, i);
            file.Append(record);
          });
          if (message == "(no exception)") message.clear();
        }
      }
      std::string expected = "Records 101 to ";
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
      EXPECT_NE(message.find(" of dBASE table " + path + " could not be written: "), std::string::npos)
          << message;
      EXPECT_EQ(file.StoredCount(), 100);
      // Room again: appending goes on where the records written end.
      for (int i = 500000; i < 500005; ++i) {
        std::vector<uint8_t> record = RecordOf(file, i);
        file.Append(record);
        numbers.push_back(i);
      }
      file.Flush();
    }
    TDBaseTableFile reread(path, false, 1252);
    ExpectRecords(reread, numbers, c.memo);
    EXPECT_EQ(std::filesystem::file_size(path),
              size_t(reread.Header().HeaderLength + 105 * reread.Header().RecordLength + 1));
  }
}

}  // namespace
}  // namespace ferrox
