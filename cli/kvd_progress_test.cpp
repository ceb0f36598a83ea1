// Tests of the kvd progress line with a clock the test moves: nothing within the first
// second or off a terminal, at most ten redraws a second, and the line erased at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/kvd_progress.h"

namespace ferrox {
namespace {

using namespace std::chrono_literals;
using TClock = TKvdProgress::TClock;

// What a progress line wrote, into memory.
class KvdProgressTest : public ::testing::Test {
protected:
  void SetUp() override { FOut = open_memstream(&FBuffer, &FSize); }
  void TearDown() override {
    std::fclose(FOut);
    std::free(FBuffer);
  }
  std::string Written() {
    std::fflush(FOut);
    return std::string(FBuffer, FSize);
  }
  std::unique_ptr<TKvdProgress> Bar(bool terminal) {
    return std::make_unique<TKvdProgress>("checking \"T\"", terminal, [this] { return FNow; }, FOut);
  }

  TClock::time_point FNow{};
  std::FILE* FOut = nullptr;
  char* FBuffer = nullptr;
  size_t FSize = 0;
};

TEST_F(KvdProgressTest, DrawsOnATerminalAfterASecondAndErasesItsLine) {
  auto bar = Bar(true);
  FNow += 999ms;
  bar->Update(1024, -1);
  EXPECT_EQ(Written(), "");
  FNow += 1ms;
  bar->Update(2048, -1);
  EXPECT_EQ(Written(), "\rchecking \"T\" 2048");
  // Within a tenth of a second of the last line, and between multiples of 1024: no redraw.
  FNow += 99ms;
  bar->Update(3072, -1);
  FNow += 1ms;
  bar->Update(3073, -1);
  EXPECT_EQ(Written(), "\rchecking \"T\" 2048");
  bar->Update(4096, 0.5);
  EXPECT_EQ(Written(), "\rchecking \"T\" 2048\rchecking \"T\" [###############...............]  50% 4096");
  bar.reset();
  EXPECT_EQ(Written(), "\rchecking \"T\" 2048\rchecking \"T\" [###############...............]  50% 4096"
                       "\r\033[K");
}

TEST_F(KvdProgressTest, WritesNothingOffATerminalOrWhenNeverDrawn) {
  {
    auto bar = Bar(false);
    FNow += 5s;
    bar->Update(1024, 0.25);
  }
  {
    auto quick = Bar(true);
    quick->Update(1024, 0.25);
  }
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace ferrox
