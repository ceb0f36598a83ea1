// TCriticalSection, the re-entrant lock behind every lock of the engine, and the guard
// through which it is taken so that every exit path, exceptions included, releases it.
#pragma once

#include <mutex>

namespace ferrox {

// Re-entrant: the thread that holds it may enter again and must leave as often.
class TCriticalSection {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  // Enters when no other thread holds the section; answers whether it entered.
  bool TryEnter() { return FMutex.try_lock(); }

private:
  std::recursive_mutex FMutex;
};

// Holds the section from construction to destruction:
//   TCriticalSectionGuard guard(section);
class TCriticalSectionGuard {
public:
  explicit TCriticalSectionGuard(TCriticalSection& section) : FSection(section) {
    FSection.Enter();
  }
  ~TCriticalSectionGuard() { FSection.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
  TCriticalSection& FSection;
};

}  // namespace ferrox
