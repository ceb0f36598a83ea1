// ICU collators of the user's locale for UTF-16 strings: tertiary strength compares with
// case, secondary strength ignores it; punctuation is never skipped.
#include "platform/locale/wide_collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <mutex>
#include <vector>

#include "platform/system/exception.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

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

}  // namespace

TWideCollation::TWideCollation(const std::string& icuLocaleId)
    : FWithCase(MakeCollator(icuLocaleId, icu::Collator::TERTIARY)),
      FIgnoringCase(MakeCollator(icuLocaleId, icu::Collator::SECONDARY)) {}

TWideCollation::~TWideCollation() = default;

int TWideCollation::Compare(std::u16string_view a, std::u16string_view b,
                            bool ignoreCase) const {
  const icu::Collator& collator = ignoreCase ? *FIgnoringCase : *FWithCase;
  UErrorCode error = U_ZERO_ERROR;
  UCollationResult result = collator.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()), error);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

int TWideCollation::CompareChars(char16_t a, char16_t b, bool ignoreCase) const {
  return Compare(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ignoreCase);
}

namespace {

// Every collation built stays alive, so that a reference taken before a rebuild never dangles.
struct TWideCollations {
  std::mutex Lock;
  std::vector<std::unique_ptr<TWideCollation>> Built;
};

TWideCollations& WideCollations() {
  static TWideCollations collations;
  return collations;
}

}  // namespace

const TWideCollation& UserWideCollation() {
  TWideCollations& collations = WideCollations();
  std::lock_guard<std::mutex> guard(collations.Lock);
  if (collations.Built.empty()) {
    collations.Built.push_back(std::make_unique<TWideCollation>(UserIcuLocaleId()));
  }
  return *collations.Built.back();
}

void RebuildUserWideCollation() {
  auto collation = std::make_unique<TWideCollation>(UserIcuLocaleId());
  TWideCollations& collations = WideCollations();
  std::lock_guard<std::mutex> guard(collations.Lock);
  collations.Built.push_back(std::move(collation));
}

}  // namespace ferrox
