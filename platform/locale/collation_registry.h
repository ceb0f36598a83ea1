// The process-wide collation of one kind (ANSI or wide): the one installed last is current.
// Every collation installed stays alive, so that a reference taken before a rebuild (tests
// rebuild) never dangles; the current one is read without a lock, as comparisons ask often.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace ferrox {

template <class TCollation>
class TCollationRegistry {
public:
  // nullptr until the first Install.
  const TCollation* Current() const { return FCurrent.load(); }

  const TCollation& Install(std::unique_ptr<TCollation> collation) {
    std::lock_guard<std::mutex> guard(FLock);
    FAll.push_back(std::move(collation));
    FCurrent.store(FAll.back().get());
    return *FAll.back();
  }

private:
  std::mutex FLock;                                // held while installing
  std::vector<std::unique_ptr<TCollation>> FAll;   // every collation installed
  std::atomic<const TCollation*> FCurrent{nullptr};
};

}  // namespace ferrox
