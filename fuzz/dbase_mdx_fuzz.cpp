// Fuzz target of the .mdx reader and writer: the input becomes the production .mdx of a
// sound dBASE table (character, numeric and date columns, three records); the table is
// opened, which reads the tags, and one record appended, which rewrites the .mdx from the
// tags read. Damaged input may only raise an Exception.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "foreign/dbase/dbase_driver.h"
#include "foreign/foreign_table.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// dBASE III table: NAME C(6), QTY N(4,0), DAY D(8); production .mdx flag set.
std::string SoundTable() {
  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  bytes[4] = 3;                            // records
  bytes[8] = char(32 + 3 * 32 + 1);        // header length
  bytes[10] = 1 + 6 + 4 + 8;               // record length
  bytes[28] = 0x01;
  struct Column {
    const char* name;
    char type;
    int length;
  } columns[] = {{"NAME", 'C', 6}, {"QTY", 'N', 4}, {"DAY", 'D', 8}};
  for (const Column& column : columns) {
    std::string descriptor(32, '\0');
    descriptor.replace(0, std::string(column.name).size(), column.name);
    descriptor[11] = column.type;
    descriptor[16] = char(column.length);
    bytes += descriptor;
  }
  bytes += '\x0D';
  bytes += " carol   3020240103";
  bytes += " Alice   1020240101";
  bytes += "*bob      720240102";
  bytes += '\x1A';
  return bytes;
}

struct TFuzzFolder {
  TFuzzFolder() {
    std::string pattern = (fs::temp_directory_path() / "ferrox-mdx-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern;
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string Path;
};

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

void Exercise(const std::string& folder, std::string_view mdx) {
  Write(folder + "/t.dbf", SoundTable());
  Write(folder + "/t.mdx", mdx);
  TForeignSession session;
  session.AddDriver(std::make_unique<TDBaseDriver>());
  TForeignTable table(nullptr, &session);
  table.SetDatabaseName(folder);
  table.SetTableName("t.dbf");
  try {
    table.Open();
    table.Append();
    table.FieldByName("QTY").SetAsInteger(-5);
    table.Post();
    table.Close();
  } catch (const Exception&) {
  }
}

}  // namespace
}  // namespace ferrox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ferrox::TFuzzFolder folder;
  ferrox::Exercise(folder.Path, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
