// The engine's collation of ANSI strings (code-page bytes): every one of the 256 characters
// gets a rank under the user's locale, and strings compare rank by rank. This order decides
// the order of string indexes, key searches, filters and LIKE matching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace ferrox {

// Built once for a locale and a code page; read-only afterwards. When the ranks are a
// permutation of 0..255, comparing is a byte loop over ranks; otherwise the locale's own
// string comparison decides (through ICU). Turkish uses fixed rank and case tables.
class TAnsiCollation {
public:
  // icuLocaleId as UserIcuLocaleId() gives it ("sv_SE"); codePage as EngineCodePage().
  // A Turkish locale with code page 1254 takes the fixed Turkish tables.
  TAnsiCollation(const std::string& icuLocaleId, int codePage);
  ~TAnsiCollation();
  TAnsiCollation(const TAnsiCollation&) = delete;
  TAnsiCollation& operator=(const TAnsiCollation&) = delete;

  // Negative when a sorts before b, 0 when they are equal, positive after.
  int Compare(std::string_view a, std::string_view b) const;
  int CompareText(std::string_view a, std::string_view b) const;  // ignoring case
  int Compare(std::string_view a, std::string_view b, bool ignoreCase) const;

  // The same over at most maxLength characters of each string.
  int CompareL(std::string_view a, std::string_view b, std::size_t maxLength) const;
  int CompareTextL(std::string_view a, std::string_view b, std::size_t maxLength) const;

  // One character against another as one-character strings (LIKE matching).
  int CompareChars(uint8_t a, uint8_t b, bool ignoreCase) const;

  // Container names: ignoring case, and equal only when the upper-case forms are the
  // same bytes, so that a lookup never mistakes one name for another.
  int CompareNames(std::string_view a, std::string_view b) const;
  bool SameNames(std::string_view a, std::string_view b) const { return CompareNames(a, b) == 0; }

  bool RanksArePermutation() const { return FRanksArePermutation; }
  uint8_t Rank(uint8_t c) const { return FRanks[c]; }
  uint8_t UpperCase(uint8_t c) const { return FUpper[c]; }  // the case table in use
  bool IsTurkish() const { return FTurkish; }
  int CodePage() const { return FCodePage; }

private:
  void BuildTurkishTables();
  void BuildLocaleTables(const std::string& icuLocaleId);
  void CheckPermutation();
  int CompareByRanks(std::string_view a, std::string_view b, bool ignoreCase) const;
  int CompareByLocale(std::string_view a, std::string_view b, bool ignoreCase) const;

  int FCodePage;
  bool FTurkish = false;
  bool FRanksArePermutation = false;
  std::array<uint8_t, 256> FRanks{};       // rank of each character
  std::array<uint8_t, 256> FUpper{};       // upper-case form of each character
  std::array<uint8_t, 256> FUpperRanks{};  // rank of each character's upper-case form
  std::unique_ptr<icu::Collator> FWithCase;     // used when the ranks are no permutation
  std::unique_ptr<icu::Collator> FIgnoringCase;
};

// The process-wide collation of the user's locale and the engine's code page, built on
// first use. RebuildEngineCollation builds it again (after the locale or code page changed).
const TAnsiCollation& EngineCollation();
void RebuildEngineCollation();

}  // namespace ferrox
