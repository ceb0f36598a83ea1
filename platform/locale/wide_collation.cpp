// ICU collators of the user's locale for UTF-16 strings: tertiary strength compares with
// case, secondary strength ignores it; punctuation is never skipped.
#include "platform/locale/wide_collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <atomic>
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

// Every collation built stays alive, so that a reference taken before a rebuild (tests
// rebuild) never dangles. The current one is read without a lock: comparisons ask often.
struct TBuilt {
  std::mutex Lock;
  std::vector<std::unique_ptr<TWideCollation>> All;
  std::atomic<const TWideCollation*> Current{nullptr};
};

TBuilt& Built() {
  static TBuilt built;
  return built;
}

const TWideCollation& Install(std::unique_ptr<TWideCollation> collation) {
  TBuilt& built = Built();
  std::lock_guard<std::mutex> guard(built.Lock);
  built.All.push_back(std::move(collation));
  built.Current.store(built.All.back().get());
  return *built.All.back();
}

}  // namespace

const TWideCollation& UserWideCollation() {
  const TWideCollation* current = Built().Current.load();
  if (current != nullptr) return *current;
  return Install(std::make_unique<TWideCollation>(UserIcuLocaleId()));
}

void RebuildUserWideCollation() { Install(std::make_unique<TWideCollation>(UserIcuLocaleId())); }

}  // namespace ferrox
