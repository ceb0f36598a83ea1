// Makes the folder with mkdtemp so parallel test programs never share one.

#include "platform/os/testing/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace ferrox {

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-os-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

}  // namespace ferrox
