// A fresh folder under the system's temporary directory for one test, removed with
// everything in it when the test ends. Header-only, so the test programs of every layer
// share this one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ferrox {

class TTempFolder {
public:
  // mkdtemp makes the name unique, so parallel test programs never share a folder.
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder, without a trailing '/'.
  const std::string& Path() const { return FPath; }
  // A path inside the folder.
  std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

}  // namespace ferrox
