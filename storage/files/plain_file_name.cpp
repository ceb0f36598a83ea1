// The file-name checks of the plain file systems: a name stays inside its store's folder,
// and a container name is kept exactly as given.

#include "storage/files/plain_file_name.h"

#include <cstdint>

#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_layout.h"

namespace ferrox {

namespace {

// Names are refused by exception before a file system uses them; a name that passes is not
// changed. The container check runs the plain check first, then converts the name to the code page
// and measures the converted bytes.
bool LeavesFolder(const std::string& name) {
  // Only the whole name is compared, so "a..b.dat" passes.
  if (name == "." || name == "..") return true;
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end before
  // it.
  return name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
}

}  // namespace

void CheckPlainFileName(const std::string& operation, const std::string& name) {
  if (LeavesFolder(name)) {
    throw Exception(operation + " - File name \"" + name +
                    "\" is refused: a file name must not contain a path separator "
                    "or be \".\" or \"..\".");
  }
}

void CheckContainerFileName(const std::string& operation, const std::string& name) {
  CheckPlainFileName(operation, name);
  bool replaced = false;
  const std::string ansi = Utf8ToAnsi(name, &replaced);
  if (replaced) {
    throw Exception(operation + " - File name \"" + name +
                    "\" is refused: the container's code page cannot hold its characters.");
  }
  // The limit counts converted bytes, not UTF-8 bytes: 259 pass and 260 are refused.
  if (int32_t(ansi.size()) > kDirEntry::kMaxNameLength) {
    throw Exception(operation + " - File name \"" + name +
                    "\" is refused: the container keeps names of at most " +
                    std::to_string(kDirEntry::kMaxNameLength) + " characters.");
  }
}

}  // namespace ferrox
