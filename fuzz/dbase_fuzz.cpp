// Fuzz target of the dBASE driver: the input becomes a table ".dbf", its memo file (as
// ".dbt" and ".fpt") and its production ".mdx" in a private folder; the table is opened,
// every value read forward and backward, and one record appended. Damaged input may only
// raise an Exception.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The input is cut at these markers: table bytes, then memo bytes, then .mdx bytes.
constexpr char kMemoMarker[] = "FZMEMO__";
constexpr char kMdxMarker[] = "FZMDX___";
constexpr size_t kMarkerSize = 8;

struct TFuzzFolder {
  TFuzzFolder() {
    std::string pattern = (fs::temp_directory_path() / "ferrox-dbase-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern;
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string Path;
};

std::string_view Cut(std::string_view& rest, const char* marker) {
  size_t at = rest.find(std::string_view(marker, kMarkerSize));
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + kMarkerSize);
  return part;
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

void ReadEverything(TForeignTable& table) {
  table.RecordCount();
  for (table.First(); !table.Eof(); table.Next()) {
    for (int i = 0; i < table.FieldCount(); ++i) {
      TField* field = table.Fields()[i];
      table.FieldAsUtf8(field);
      if (field->IsBlob()) table.CreateBlobStream(field, bmRead);
    }
  }
  for (int steps = 0; steps < 3 && !table.Bof(); ++steps) table.Prior();
}

void Exercise(const std::string& folder, std::string_view input) {
  std::string_view rest = input;
  std::string_view dbf = Cut(rest, kMemoMarker);
  std::string_view memo = Cut(rest, kMdxMarker);
  Write(folder + "/t.dbf", dbf);
  Write(folder + "/t.dbt", memo);
  Write(folder + "/t.fpt", memo);
  Write(folder + "/t.mdx", rest);
  TForeignSession session;
  session.AddDriver(std::make_unique<TDBaseDriver>());
  TForeignTable table(nullptr, &session);
  table.SetDatabaseName(folder);
  table.SetTableName("t.dbf");
  try {
    table.Open();
    ReadEverything(table);
    table.Append();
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
