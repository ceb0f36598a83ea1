// The file-name check of the plain file systems: a name stays inside its store's folder.

#include "storage/files/plain_file_name.h"

#include "platform/system/exception.h"

namespace ferrox {

namespace {

bool LeavesFolder(const std::string& name) {
  if (name == "." || name == "..") return true;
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

}  // namespace ferrox
