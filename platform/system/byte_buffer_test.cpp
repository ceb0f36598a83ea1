// Secure buffers: a cleared or reassigned secret leaves no byte of the old text in the
// storage it keeps; copies and moves carry the text.
#include "platform/system/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ferrox {
namespace {

TEST(SecureStringTest, ClearAndAssignWipeTheOldBytes) {
  TSecureString secret("correct horse battery staple");
  const char* storage = secret.Data();
  size_t size = secret.Size();
  secret.Clear();
  EXPECT_TRUE(secret.Empty());
  // Clear keeps the storage for reuse; every byte the text held is zero now.
  EXPECT_TRUE(std::all_of(storage, storage + size, [](char c) { return c == 0; }));

  secret.Assign("a much longer password than before");
  storage = secret.Data();
  secret.Assign("short");
  EXPECT_EQ(secret.View(), "short");
  EXPECT_TRUE(std::all_of(storage + 5, storage + 34, [](char c) { return c == 0; }));
}

TEST(SecureStringTest, CopiesAndMovesCarryTheText) {
  TSecureString original("pw");
  TSecureString copy(original);
  EXPECT_EQ(copy, original);
  TSecureString assigned;
  assigned = original;
  EXPECT_EQ(assigned.View(), "pw");
  TSecureString moved(std::move(copy));
  EXPECT_EQ(moved.View(), "pw");
  TSecureString target("old");
  target = std::move(moved);
  EXPECT_EQ(target.View(), "pw");
}

TEST(SecureZeroTest, ZeroesExactlyTheRange) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SecureZero(bytes + 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 7, 8}));
  TSecureBytes key(32, 0xAB);
  key.resize(40);
  EXPECT_EQ(key[0], 0xAB);
  EXPECT_EQ(key[39], 0);
}

}  // namespace
}  // namespace ferrox
