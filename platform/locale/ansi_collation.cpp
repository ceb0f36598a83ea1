// Building the rank tables of the 256 code-page characters and comparing ANSI strings
// through them, or through ICU's collator when the ranks leave characters tied.
#include "platform/locale/ansi_collation.h"

#include <unicode/locid.h>

#include <algorithm>
#include <vector>

#include "platform/locale/collation_registry.h"
#include "platform/locale/icu_collator.h"
#include "platform/locale/turkish_tables.h"
#include "platform/system/text_encoding.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

// Orders strings of single-byte code-page characters. Building a collation fills a rank table and
// an upper-case table, from fixed tables for Turkish on code page 1254 or by sorting the 256
// characters with ICU, and then tests whether the ranks are distinct. If so, strings are compared
// byte by byte through the ranks; if not, they are decoded to UTF-16 and handed to an ICU
// collator. One shared instance for the user's locale is built on first use and replaced by
// RebuildEngineCollation.
constexpr int kTurkishCodePage = 1254;

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Subtracting would wrap for unsigned lengths, so they are compared instead.
int CompareLengths(std::size_t a, std::size_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::u16string Decode(std::string_view ansi, int codePage) {
  std::u16string text;
  text.reserve(ansi.size());
  // Each byte becomes one UTF-16 unit, so the result is as long as the input.
  for (char c : ansi) text.push_back(AnsiCharToUtf16(static_cast<uint8_t>(c), codePage));
  return text;
}

bool IsTurkishLocale(const std::string& icuLocaleId) {
  // Only the language part counts, so "tr" and "tr_TR" are treated alike.
  return std::string(icu::Locale(icuLocaleId.c_str()).getLanguage()) == "tr";
}

}  // namespace

TAnsiCollation::TAnsiCollation(const std::string& icuLocaleId, int codePage)
    : FCodePage(codePage) {
  // The fixed tables describe code page 1254; another code page gets the locale's order.
  FTurkish = IsTurkishLocale(icuLocaleId) && codePage == kTurkishCodePage;
  if (FTurkish) {
    BuildTurkishTables();
  } else {
    BuildLocaleTables(icuLocaleId);
  }
  CheckPermutation();
  // Needs both finished tables. Characters with the same upper-case form get the same rank here,
  // which is what makes a comparison ignore case.
  for (int c = 0; c < 256; ++c) FUpperRanks[c] = FRanks[FUpper[c]];
  // The collators exist only when ranks are tied; CompareByLocale dereferences them and must not
  // be reached otherwise. Tertiary strength tells case apart, secondary ignores case but still
  // sees accents.
  if (!FRanksArePermutation) {
    FWithCase = MakeCollator(icuLocaleId, icu::Collator::TERTIARY);
    FIgnoringCase = MakeCollator(icuLocaleId, icu::Collator::SECONDARY);
  }
}

TAnsiCollation::~TAnsiCollation() = default;

void TAnsiCollation::BuildTurkishTables() {
  FRanks = kTurkishRanks;
  FUpper = kTurkishUpperCase;
}

// The rank of c is the number of characters that sort before c as one-character strings.
// Ties remain only where the code page gives two bytes the same character. One sort of the
// 256 characters finds every rank: a character's rank is the place where its group of
// equal characters begins.
void TAnsiCollation::BuildLocaleTables(const std::string& icuLocaleId) {
  // At a weaker strength, different characters that ICU treats as equal, such as ignorable control
  // characters, would share a rank too.
  std::unique_ptr<icu::Collator> collator = MakeCollator(icuLocaleId, icu::Collator::IDENTICAL);
  std::vector<std::u16string> characters(256);
  for (int c = 0; c < 256; ++c) {
    characters[c] = std::u16string(1, AnsiCharToUtf16(static_cast<uint8_t>(c), FCodePage));
    FUpper[c] = AnsiUpperCase(static_cast<uint8_t>(c), FCodePage);
  }
  std::array<int, 256> order;
  for (int c = 0; c < 256; ++c) order[c] = c;
  const auto compare = [&](int a, int b) {
    return CollatorCompare(*collator, characters[a], characters[b]);
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  int groupStart = 0;
  for (int place = 0; place < 256; ++place) {
    // Four characters sorted as A, B, B, C get ranks 0, 1, 1, 3: the second B keeps its group's
    // start, and rank 2 is never given out.
    if (place > 0 && compare(order[place - 1], order[place]) != 0) groupStart = place;
    FRanks[order[place]] = static_cast<uint8_t>(groupStart);
  }
}

void TAnsiCollation::CheckPermutation() {
  // 256 ranks can cover all 256 places only if none repeats, so a single unseen place proves a
  // tie.
  std::array<bool, 256> seen{};
  for (uint8_t rank : FRanks) seen[rank] = true;
  FRanksArePermutation = std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

int TAnsiCollation::Compare(std::string_view a, std::string_view b) const {
  return Compare(a, b, false);
}

int TAnsiCollation::CompareText(std::string_view a, std::string_view b) const {
  return Compare(a, b, true);
}

int TAnsiCollation::Compare(std::string_view a, std::string_view b, bool ignoreCase) const {
  return FRanksArePermutation ? CompareByRanks(a, b, ignoreCase)
                              : CompareByLocale(a, b, ignoreCase);
}

int TAnsiCollation::CompareL(std::string_view a, std::string_view b,
                             std::size_t maxLength) const {
  // Here a length in characters is a length in bytes. A string shorter than maxLength is taken
  // whole.
  return Compare(a.substr(0, maxLength), b.substr(0, maxLength), false);
}

int TAnsiCollation::CompareTextL(std::string_view a, std::string_view b,
                                 std::size_t maxLength) const {
  return Compare(a.substr(0, maxLength), b.substr(0, maxLength), true);
}

int TAnsiCollation::CompareChars(uint8_t a, uint8_t b, bool ignoreCase) const {
  const char left = static_cast<char>(a);
  const char right = static_cast<char>(b);
  // Goes through the string comparison, so single characters follow the same order as strings do.
  return Compare(std::string_view(&left, 1), std::string_view(&right, 1), ignoreCase);
}

int TAnsiCollation::CompareNames(std::string_view a, std::string_view b) const {
  int result = CompareText(a, b);
  // With distinct ranks a result of 0 already means that the upper-case bytes and lengths agree,
  // so no further ordering is needed.
  if (result != 0 || FRanksArePermutation) return result;
  // The locale may call names equal that differ in more than case: order those by their
  // upper-case bytes.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int difference = FUpper[static_cast<uint8_t>(a[i])] - FUpper[static_cast<uint8_t>(b[i])];
    if (difference != 0) return Sign(difference);
  }
  return CompareLengths(a.size(), b.size());
}

int TAnsiCollation::CompareByRanks(std::string_view a, std::string_view b,
                                   bool ignoreCase) const {
  const std::array<uint8_t, 256>& ranks = ignoreCase ? FUpperRanks : FRanks;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // The bytes are promoted to int, so the difference can be negative. The first unequal rank
    // decides.
    int difference = ranks[static_cast<uint8_t>(a[i])] - ranks[static_cast<uint8_t>(b[i])];
    if (difference != 0) return Sign(difference);
  }
  // With an equal common part the shorter string comes first: "AB" before "ABC".
  return CompareLengths(a.size(), b.size());
}

int TAnsiCollation::CompareByLocale(std::string_view a, std::string_view b,
                                    bool ignoreCase) const {
  const icu::Collator& collator = ignoreCase ? *FIgnoringCase : *FWithCase;
  // Both strings are decoded on each call, which makes this path costlier than the rank tables.
  return CollatorCompare(collator, Decode(a, FCodePage), Decode(b, FCodePage));
}

namespace {

TCollationRegistry<TAnsiCollation>& Registry() {
  // Created on the first call, so it is ready even for callers that run during static
  // initialization.
  static TCollationRegistry<TAnsiCollation> registry;
  return registry;
}

}  // namespace

const TAnsiCollation& EngineCollation() {
  const TAnsiCollation* current = Registry().Current();
  // Nothing is installed until the first request, which then builds the collation.
  if (current != nullptr) return *current;
  return Registry().Install(
      std::make_unique<TAnsiCollation>(UserIcuLocaleId(), EngineCodePage()));
}

void RebuildEngineCollation() {
  // The locale and code page are read only when a collation is built, so a change in either takes
  // effect once this has run.
  Registry().Install(std::make_unique<TAnsiCollation>(UserIcuLocaleId(), EngineCodePage()));
}

}  // namespace ferrox
