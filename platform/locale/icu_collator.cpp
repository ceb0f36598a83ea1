// Building a locale's collator and comparing through it.
#include "platform/locale/icu_collator.h"

#include <unicode/locid.h>

#include "platform/system/exception.h"

namespace ferrox {

// Builds a collator for one locale at one strength, then uses it to give UTF-16 texts a three-way
// answer or a sort key. The strength decides which differences count in both, so keys and
// comparisons agree when they come from the same collator. Nothing is kept here between calls; the
// caller owns the collator.
std::unique_ptr<icu::Collator> MakeCollator(const std::string& icuLocaleId,
                                            icu::Collator::ECollationStrength strength) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(icuLocaleId.c_str()), error));
  if (U_FAILURE(error) || !collator) {
    throw Exception("Cannot build the collation of locale " + icuLocaleId);
  }
  collator->setStrength(strength);
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, error);
  return collator;
}

int CollatorCompare(const icu::Collator& collator, std::u16string_view a, std::u16string_view b) {
  UErrorCode error = U_ZERO_ERROR;
  UCollationResult result = collator.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()), error);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string CollatorSortKey(const icu::Collator& collator, std::u16string_view text) {
  std::string key(64, '\0');
  const auto length = static_cast<int32_t>(text.size());
  int32_t needed = collator.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                       static_cast<int32_t>(key.size()));
  // getSortKey returns the full length needed, final zero included, even when the buffer is too
  // short, so one retry is enough: a result of 90 grows the 64 bytes to 90.
  if (needed > static_cast<int32_t>(key.size())) {
    key.assign(static_cast<size_t>(needed), '\0');
    needed = collator.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                 needed);
  }
  // The count includes the terminating zero, so 90 leaves 89 bytes; a count of 0 gives an empty
  // key.
  key.resize(needed > 0 ? static_cast<size_t>(needed - 1) : 0);
  return key;
}

}  // namespace ferrox
