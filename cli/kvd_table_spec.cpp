// Parsing the field and index items of kvd load into field and index definitions.
#include "cli/kvd_table_spec.h"

#include <charconv>
#include <strings.h>
#include <utility>
#include <vector>

#include "cli/kvd_command_line.h"

namespace ferrox {
namespace {

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one part, and callers may read parts[0] without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Type names and "required" match in any case, unlike the index options, which ParseIndexSpec
// compares exactly.
bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The storable types by their names without "ft"; those with a size come first.
constexpr std::pair<const char*, TFieldType> kTypes[] = {
    {"String", ftString},     {"WideString", ftWideString}, {"Bytes", ftBytes},
    {"Smallint", ftSmallint}, {"Integer", ftInteger},       {"Word", ftWord},
    {"Largeint", ftLargeint}, {"Boolean", ftBoolean},       {"Float", ftFloat},
    {"Currency", ftCurrency}, {"BCD", ftBCD},               {"Date", ftDate},
    {"Time", ftTime},         {"DateTime", ftDateTime},     {"AutoInc", ftAutoInc},
    {"Blob", ftBlob},         {"Memo", ftMemo},             {"Graphic", ftGraphic},
    {"FmtMemo", ftFmtMemo}};

bool TakesSize(TFieldType type) { return type == ftString || type == ftWideString || type == ftBytes; }

// Read in both directions: ParseIndexSpec looks words up here, and IndexOptionWords lists them in
// this order whatever order the user wrote.
constexpr std::pair<const char*, TIndexOption> kOptions[] = {
    {"primary", ixPrimary},
    {"unique", ixUnique},
    {"descending", ixDescending},
    {"case-insensitive", ixCaseInsensitive},
    {"expression", ixExpression},
    {"non-maintained", ixNonMaintained}};

void AddField(const std::string& item, TFieldDefs& defs) {
  const std::vector<std::string> parts = Split(item, ':');
  // Always throws, so the code after a failed check can rely on it, such as the use of parts[1]
  // below.
  auto fail = [&](const std::string& why) -> void {
    throw EKvdUsageError("--fields item \"" + item + "\": " + why);
  };
  if (parts.size() < 2 || parts[0].empty()) fail("expected Name:Type[:Size][:required]");
  TFieldType type = ftUnknown;
  for (const auto& [name, value] : kTypes)
    if (SameWord(parts[1], name)) type = value;
  if (type == ftUnknown) fail("unknown type \"" + parts[1] + "\"");
  // Index of the first part not yet used. For "Name:String:20:required" it goes from 2 to 3 after
  // the size and to 4 after "required", which equals the number of parts.
  size_t next = 2;
  int size = 0;
  // Strings and bytes need their size; other types take none.
  if (parts.size() > next && !SameWord(parts[next], "required")) {
    if (!TakesSize(type)) fail("the type takes no size");
    const std::string& text = parts[next++];
    // The whole text must be the number: "4x" stops early, a value too large for int sets error,
    // and "0" or "-3" fails the range test.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size <= 0)
      fail("the size \"" + text + "\" is no positive number");
  } else if (TakesSize(type)) {
    fail("the type needs a size");
  }
  bool required = false;
  if (parts.size() > next) {
    if (!SameWord(parts[next], "required")) fail("\"" + parts[next] + "\" is no size or \"required\"");
    required = true;
    ++next;
  }
  if (parts.size() > next) fail("too many parts");
  if (defs.IndexOf(parts[0]) >= 0) fail("a second field of that name");
  defs.Add(parts[0], type, size, required);
}

}  // namespace

void ParseFieldSpec(const std::string& spec, TFieldDefs& defs) {
  // Fields are added as they are parsed, so those before a faulty item stay in defs when it
  // raises. A trailing comma makes an empty item, which is refused.
  for (const std::string& item : Split(spec, ',')) AddField(item, defs);
}

void ParseIndexSpec(const std::string& text, TIndexDefs& defs) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty())
    throw EKvdUsageError("--index \"" + text + "\": expected NAME:FIELDS[:OPTIONS]");
  TIndexOptions options = 0;
  if (parts.size() == 3) {
    // Bits are combined, so a repeated word changes nothing. An empty option part, as in "I:X:",
    // yields an empty word and is refused as unknown.
    for (const std::string& word : Split(parts[2], '+')) {
      bool known = false;
      for (const auto& [name, option] : kOptions) {
        // The last two options exist in the table for describing stored indexes; on the command
        // line they count as unknown.
        if (word == name && option != ixExpression && option != ixNonMaintained) {
          options |= option;
          known = true;
        }
      }
      if (!known) throw EKvdUsageError("--index \"" + text + "\": unknown option \"" + word + "\"");
    }
  }
  // The field names in parts[1] are passed on without being compared with the table's fields.
  defs.Add(parts[0], parts[1], options);
}

std::string IndexOptionWords(TIndexOptions options, const char* separator) {
  std::string words;
  // The separator goes only between words, so no options give an empty text, which SchemaLines and
  // SchemaJson test for.
  for (const auto& [name, option] : kOptions) {
    if (!(options & option)) continue;
    if (!words.empty()) words += separator;
    words += name;
  }
  return words;
}

}  // namespace ferrox
