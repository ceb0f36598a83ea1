// What kvd prints: the header report of `kvd info`, the lines of `kvd files` and the
// problem lines of `kvd check`. Every text is one line per item, for people and scripts.
#pragma once

#include <cstdint>
#include <string>

#include "storage/container/container_header.h"

namespace ferrox {

// "name: value" lines of the header fields, in the order they are stored.
std::string FormatHeaderReport(const TContainerHeader& header);

// A file as "path<TAB>size", a folder as "path/<TAB>size"; path uses "/" between components
// and has no leading separator.
std::string FormatListingLine(const std::string& path, int64_t size, bool isFolder);

}  // namespace ferrox
