// Checking container paths given on the command line.
#include "cli/kvd_container_path.h"

#include <string_view>

#include "cli/kvd_command_line.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_layout.h"

namespace ferrox {
namespace {

void CheckComponent(const std::string& name, const std::string& component) {
  if (component.empty())
    throw EKvdUsageError("\"" + name + "\" is not a file name: it has an empty path component");
  if (component == "." || component == "..")
    throw EKvdUsageError("\"" + name + "\" is not a file name: \".\" and \"..\" are not allowed");
  // Taken as unsigned char, since the bytes of a UTF-8 letter are 0x80 and up and would be
  // negative in a signed char, so below 0x20 and refused.
  for (unsigned char c : component)
    if (c < 0x20 || c == 0x7F)
      throw EKvdUsageError("\"" + name + "\" is not a file name: it holds a control character");
  bool replaced = false;
  const std::string ansi = Utf8ToAnsi(component, &replaced);
  if (replaced)
    throw EKvdUsageError("\"" + name + "\" has characters that code page " +
                         std::to_string(EngineCodePage()) +
                         " cannot hold (the code page comes from the locale: LC_ALL, LC_COLLATE "
                         "or LANG; choose another with --code-page)");
  // The length is that of the converted name: an "ü" is two bytes in UTF-8 but counts once in a
  // single-byte code page.
  if (int32_t(ansi.size()) > kDirEntry::kMaxNameLength)
    throw EKvdUsageError("\"" + name + "\" has a component longer than " +
                         std::to_string(kDirEntry::kMaxNameLength) + " characters");
}

}  // namespace

std::vector<std::string> ContainerPathComponents(const std::string& name, bool folderName) {
  if (name.empty()) throw EKvdUsageError("an empty file name was given");
  std::string_view path = name;
  // Only one separator is dropped, so "a//" still fails on its empty component, and a bare "/" is
  // kept whole to fail the same way.
  if (folderName && path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.remove_suffix(1);
  // Starts with one open component and each separator opens another, so "/a" gives "" and "a", and
  // "a/" gives "a" and "", which CheckComponent then refuses.
  std::vector<std::string> components(1);
  for (char c : path) {
    if (c == '/' || c == '\\')
      components.emplace_back();
    else
      components.back().push_back(c);
  }
  for (const std::string& component : components) CheckComponent(name, component);
  return components;
}

std::string JoinContainerPath(const std::vector<std::string>& components, size_t count) {
  std::string path;
  // A count past the end takes all components; of a, b, c a count of 2 gives "a/b", and 0 gives an
  // empty path.
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) path += "/";
    path += components[i];
  }
  return path;
}

}  // namespace ferrox
