// The NAME argument of kvd put, get and rm: a path inside the container, checked before
// it reaches the container so that it can only name a place inside it.
#pragma once

#include <string>
#include <vector>

namespace ferrox {

// The components of name, split at "/" and "\". Raises EKvdUsageError for an empty name,
// an empty component (a leading, doubled or trailing separator), "." or "..", a component
// longer than a directory entry holds, control characters (they would make listings
// ambiguous), and characters the container's code page cannot hold. A folder's name may
// end in one separator where folderName is set.
std::vector<std::string> ContainerPathComponents(const std::string& name, bool folderName = false);

// The components joined with "/", the form kvd passes to the container and prints.
std::string JoinContainerPath(const std::vector<std::string>& components, size_t count);

}  // namespace ferrox
