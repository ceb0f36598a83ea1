// Formatting of kvd's reports. Numbers are printed in the C locale, so scripts can read
// them whatever the user's settings.
#include "cli/kvd_output.h"

#include <bit>
#include <cstdio>

namespace ferrox {
namespace {

std::string Line(const char* name, const std::string& value) {
  return std::string(name) + ": " + value + "\n";
}

std::string Line(const char* name, int64_t value) { return Line(name, std::to_string(value)); }

// The stored version is a 32-bit float (2.11); two decimals show it as it was written.
std::string VersionText(uint32_t bits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(std::bit_cast<float>(bits)));
  return text;
}

}  // namespace

std::string FormatHeaderReport(const TContainerHeader& header,
                               std::optional<int64_t> liveEntries) {
  return Line("version", VersionText(header.VersionBits)) + Line("page size", header.PageSize) +
         Line("pages per extent", header.ExtentPages) + Line("page count", header.PageCount) +
         Line("GAM pages", header.GAMPageCount) + Line("PFS pages", header.PFSPageCount) +
         Line("directory pages", header.DirPageCount) +
         Line("directory slots", header.DirEntryCount) +
         (liveEntries ? Line("directory entries", *liveEntries) : std::string()) +
         Line("encrypted", header.EncryptionType != 0 ? "yes" : "no");
}

std::string FormatPartsReport(const TCofraHugeFile& stream) {
  std::string report = Line("parts", stream.PartCount());
  for (int32_t part = 0; part < stream.PartCount(); ++part)
    report += "part " + std::to_string(part + 1) + ": " + stream.PartFileName(part) + "\n";
  return report;
}

std::string FormatListingLine(const std::string& path, int64_t size, bool isFolder) {
  return path + (isFolder ? "/" : "") + "\t" + std::to_string(size) + "\n";
}

}  // namespace ferrox
