// Fuzz target of the Paradox reader: arbitrary bytes as a ".db" table are opened (our
// header and block checks, then pxlib) and every record is decoded. A damaged table may
// only raise Exception; a crash, a hang or a sanitizer report is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foreign/paradox/paradox_cursor.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

// One folder for the process, removed at exit.
class TFuzzFolder {
public:
  TFuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "paradox-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern;
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::string Path;
};

void ReadAll(const std::string& path) {
  TParadoxCursor cursor(path, {});
  TFieldDefs defs;
  cursor.GetFieldDefs(defs);
  TIndexDefs indexes;
  cursor.GetIndexDefs(indexes);
  TForeignRowLayout layout(defs);
  std::vector<uint8_t> buffer(size_t(layout.RowSize()));
  TForeignRow row(layout, buffer.data());
  for (int64_t position = cursor.NextRecord(-1); position >= 0;
       position = cursor.NextRecord(position)) {
    cursor.ReadRecord(position, row);
    for (int column = 0; column < row.ColumnCount(); ++column) {
      if (layout.IsBlob(column) && !row.IsNull(column)) cursor.ReadBlob(column, row.BlobReference(column));
    }
  }
}

}  // namespace
}  // namespace ferrox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ferrox::TFuzzFolder folder;
  const std::string path = folder.Path + "/t.db";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  try {
    ferrox::ReadAll(path);
  } catch (const ferrox::Exception&) {
  }
  return 0;
}
