// Checking container paths given on the command line.
#include "cli/kvd_container_path.h"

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
  bool replaced = false;
  const std::string ansi = Utf8ToAnsi(component, &replaced);
  if (replaced)
    throw EKvdUsageError("\"" + name +
                         "\" has characters that the container's code page cannot hold");
  if (int32_t(ansi.size()) > kDirEntry::kMaxNameLength)
    throw EKvdUsageError("\"" + name + "\" has a component longer than " +
                         std::to_string(kDirEntry::kMaxNameLength) + " characters");
}

}  // namespace

std::vector<std::string> ContainerPathComponents(const std::string& name) {
  if (name.empty()) throw EKvdUsageError("an empty file name was given");
  std::vector<std::string> components(1);
  for (char c : name) {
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
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) path += "/";
    path += components[i];
  }
  return path;
}

}  // namespace ferrox
