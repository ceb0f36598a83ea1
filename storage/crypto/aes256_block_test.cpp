// The AES-256 block function against the FIPS-197 example vector (Appendix C.3).
#include "storage/crypto/aes256_block.h"

#include <gtest/gtest.h>

#include <array>

namespace ferrox {
namespace {

using TBlock = std::array<uint8_t, 16>;

constexpr TBlock kPlain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr TBlock kCipher = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                            0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

std::array<uint8_t, 32> Fips197Key() {
  std::array<uint8_t, 32> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i);  // 00 01 02 .. 1f
  return key;
}

TEST(Aes256Block, Fips197AppendixC3) {
  TAes256Block block(Fips197Key().data());
  TBlock out{};
  block.EncryptBlock(kPlain.data(), out.data());
  EXPECT_EQ(out, kCipher);
  block.DecryptBlock(kCipher.data(), out.data());
  EXPECT_EQ(out, kPlain);

  // The key schedule stays usable for many blocks, in place as well.
  TBlock inPlace = kPlain;
  block.EncryptBlock(inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, kCipher);
  block.DecryptBlock(inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, kPlain);
}

}  // namespace
}  // namespace ferrox
