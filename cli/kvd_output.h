// What kvd prints: the header report of `kvd info`, the lines of `kvd files` and the
// problem lines of `kvd check`. Every text is one line per item, for people and scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/container/cofra_checker.h"
#include "storage/container/container_header.h"
#include "storage/container/cofra_huge_file.h"

namespace ferrox {

// "name: value" lines of the header fields, in the order they are stored. The header's
// entry count counts slots, deleted ones too; liveEntries, when known, is what is in use.
std::string FormatHeaderReport(const TContainerHeader& header,
                               std::optional<int64_t> liveEntries = std::nullopt);

// "parts: N", then "part K: FILE" for each part file of the container, first to last.
std::string FormatPartsReport(const TCofraHugeFile& stream);

// A file as "path<TAB>size", a folder as "path/<TAB>size"; path uses "/" between components
// and has no leading separator.
std::string FormatListingLine(const std::string& path, int64_t size, bool isFolder);

// What kvd check prints: "ok" for a sound container; else one line per problem and a
// summary that counts the damage and the warnings apart and names the repair for the latter.
std::string FormatCheckReport(const std::vector<TCofraProblem>& problems, const std::string& database);

}  // namespace ferrox
