// Critical section: re-entry by the holder, exclusion of another thread, and release by
// the guard on every exit path.
#include "platform/system/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace ferrox {
namespace {

// Answers whether another thread can enter the section right now.
bool OtherThreadCanEnter(TCriticalSection& section) {
  return std::async(std::launch::async, [&section] {
           if (!section.TryEnter()) return false;
           section.Leave();
           return true;
         }).get();
}

TEST(CriticalSectionTest, HolderReentersAndOthersWaitUntilLastLeave) {
  TCriticalSection section;
  section.Enter();
  EXPECT_TRUE(section.TryEnter());  // the holder enters again
  {
    TCriticalSectionGuard nested(section);
    EXPECT_FALSE(OtherThreadCanEnter(section));
  }
  section.Leave();
  EXPECT_FALSE(OtherThreadCanEnter(section));  // still held once
  section.Leave();
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CriticalSectionTest, GuardReleasesWhenAnExceptionLeavesTheScope) {
  TCriticalSection section;
  EXPECT_THROW(
      {
        TCriticalSectionGuard guard(section);
        throw std::runtime_error("fail inside");
      },
      std::runtime_error);
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CriticalSectionTest, SecondThreadEntersOnlyAfterHolderLeaves) {
  TCriticalSection section;
  std::atomic<bool> released{false};
  std::atomic<bool> sawReleased{false};
  section.Enter();
  std::thread other([&] {
    TCriticalSectionGuard guard(section);
    sawReleased = released.load();
  });
  // Give the other thread every chance to get in early if the section let it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  released = true;
  section.Leave();
  other.join();
  EXPECT_TRUE(sawReleased);
}

}  // namespace
}  // namespace ferrox
