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

// A string literal as value never lands here, since a pointer does not convert to an integer, so
// the "encrypted" line takes the string overload.
std::string Line(const char* name, int64_t value) { return Line(name, std::to_string(value)); }

// The stored version is a 32-bit float (2.11); two decimals show it as it was written.
std::string VersionText(uint32_t bits) {
  // A damaged version word can decode to about 3.4e38, which has 39 digits; snprintf then cuts the
  // text to 31 characters and still ends it with a null.
  char text[32];
  // The bits are reinterpreted, not converted: 0x40070A3D prints as 2.11, where a plain conversion
  // to double would print 1074203197.00.
  std::snprintf(text, sizeof text, "%.2f", double(std::bit_cast<float>(bits)));
  return text;
}

}  // namespace

std::string FormatHeaderReport(const TContainerHeader& header,
                               std::optional<int64_t> liveEntries) {
  // An empty liveEntries drops its line altogether, while one holding 0 still prints "directory
  // entries: 0".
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

std::string FormatCheckReport(const std::vector<TCofraProblem>& problems, const std::string& database) {
  if (problems.empty()) return "ok\n";
  std::string report;
  size_t warnings = 0;
  for (const TCofraProblem& problem : problems) {
    report += problem.ToString() + "\n";
    warnings += problem.Warning ? 1 : 0;
  }
  const size_t damage = problems.size() - warnings;
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // The database is named once, after whichever count comes first: two problems and one warning in
  // a.kvd give "2 problems found in a.kvd, and 1 warning (...)", while a lone warning gives "1
  // warning in a.kvd (...)".
  if (damage > 0) report += count(damage, "problem", "problems") + " found in " + database;
  if (damage > 0 && warnings > 0) report += ", and ";
  if (warnings > 0)
    report += count(warnings, "warning", "warnings") + (damage > 0 ? "" : std::string(" in ") + database) +
              " (space lost to the container; kvd check --repair frees it)";
  return report + "\n";
}

}  // namespace ferrox
