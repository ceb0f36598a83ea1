// The ICU collators behind the engine's string comparisons: a locale's collator at a given
// strength, with punctuation and symbols sorting as characters of their own rather than
// being skipped, and a three-way comparison of UTF-16 text through one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/coll.h>

namespace ferrox {

// Raises Exception when ICU cannot build a collator for the locale.
std::unique_ptr<icu::Collator> MakeCollator(const std::string& icuLocaleId,
                                            icu::Collator::ECollationStrength strength);

// -1, 0 or 1.
int CollatorCompare(const icu::Collator& collator, std::u16string_view a, std::u16string_view b);

// The collator's sort key of text without its terminating zero: two keys compared byte by
// byte (a key that begins another comes first) order as CollatorCompare orders the texts.
std::string CollatorSortKey(const icu::Collator& collator, std::u16string_view text);

}  // namespace ferrox
