// The locale comparison of UTF-16 strings (ftWideString values) with the user's locale,
// punctuation and symbols sorting as ordinary characters, with or without case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace ferrox {

// Built once for a locale; read-only afterwards.
class TWideCollation {
public:
  explicit TWideCollation(const std::string& icuLocaleId);
  ~TWideCollation();
  TWideCollation(const TWideCollation&) = delete;
  TWideCollation& operator=(const TWideCollation&) = delete;

  // Negative when a sorts before b, 0 when equal, positive after.
  int Compare(std::u16string_view a, std::u16string_view b, bool ignoreCase) const;

  // One character against another as one-character strings (LIKE matching).
  int CompareChars(char16_t a, char16_t b, bool ignoreCase) const;

  // A byte string whose byte order is Compare's order of the texts (for sorting many).
  std::string SortKey(std::u16string_view text, bool ignoreCase) const;

private:
  std::unique_ptr<icu::Collator> FWithCase;
  std::unique_ptr<icu::Collator> FIgnoringCase;
};

// The process-wide wide collation of the user's locale, built on first use.
const TWideCollation& UserWideCollation();
void RebuildUserWideCollation();

}  // namespace ferrox
