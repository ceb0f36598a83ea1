// ICU collators of the user's locale for UTF-16 strings: tertiary strength compares with
// case, secondary strength ignores it; punctuation is never skipped.
#include "platform/locale/wide_collation.h"

#include "platform/locale/collation_registry.h"
#include "platform/locale/icu_collator.h"
#include "platform/system/user_locale.h"

namespace ferrox {

// Holds two collators of one locale and picks one by ignoreCase for each comparison or sort key. A
// process-wide registry holds the user's collation: the first request builds it, and a rebuild
// installs another for later requests. The locale is read only while building, so it must be set
// before a rebuild.
TWideCollation::TWideCollation(const std::string& icuLocaleId)
    : FWithCase(MakeCollator(icuLocaleId, icu::Collator::TERTIARY)),
      FIgnoringCase(MakeCollator(icuLocaleId, icu::Collator::SECONDARY)) {}

// Defined here because unique_ptr needs the complete icu::Collator to delete it, and the header
// only forward-declares that class.
TWideCollation::~TWideCollation() = default;

int TWideCollation::Compare(std::u16string_view a, std::u16string_view b,
                            bool ignoreCase) const {
  return CollatorCompare(ignoreCase ? *FIgnoringCase : *FWithCase, a, b);
}

int TWideCollation::CompareChars(char16_t a, char16_t b, bool ignoreCase) const {
  return Compare(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ignoreCase);
}

std::string TWideCollation::SortKey(std::u16string_view text, bool ignoreCase) const {
  return CollatorSortKey(ignoreCase ? *FIgnoringCase : *FWithCase, text);
}

namespace {

TCollationRegistry<TWideCollation>& Registry() {
  static TCollationRegistry<TWideCollation> registry;
  return registry;
}

}  // namespace

const TWideCollation& UserWideCollation() {
  const TWideCollation* current = Registry().Current();
  if (current != nullptr) return *current;
  // Two threads may both find no collation and each install one; the registry keeps both alive, so
  // either reference stays valid.
  return Registry().Install(std::make_unique<TWideCollation>(UserIcuLocaleId()));
}

void RebuildUserWideCollation() {
  Registry().Install(std::make_unique<TWideCollation>(UserIcuLocaleId()));
}

}  // namespace ferrox
