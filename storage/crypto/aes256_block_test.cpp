// The AES-256 block function against the FIPS-197 example vector (Appendix C.3), and runs of
// blocks against OpenSSL's own AES-256-ECB.
#include "storage/crypto/aes256_block.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <openssl/evp.h>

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

// count blocks through OpenSSL's AES-256-ECB, with no code of the block function under test.
std::vector<uint8_t> OpenSslEcb(const uint8_t* key, const std::vector<uint8_t>& input, bool encrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt), 1);
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<uint8_t> output(input.size());
  int written = 0;
  EXPECT_EQ(EVP_CipherUpdate(context, output.data(), &written, input.data(), int(input.size())), 1);
  EVP_CIPHER_CTX_free(context);
  return output;
}

// Blocks go sixteen to a step and the rest by a masked step: every count from 1 to 40, in
// place and into another buffer, under keys whose bytes differ in every position.
TEST(Aes256Block, RunsOfBlocksMatchOpenSslEcb) {
  for (const int keySeed : {0, 1, 0x5A}) {
    std::array<uint8_t, 32> key;
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 29 + size_t(keySeed) * 101 + 3);
    TAes256Block block(key.data());
    for (size_t count = 1; count <= 40; ++count) {
      SCOPED_TRACE("key " + std::to_string(keySeed) + ", " + std::to_string(count) + " blocks");
      std::vector<uint8_t> plain(16 * count);
      for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13 + count);
      const std::vector<uint8_t> cipher = OpenSslEcb(key.data(), plain, true);
      std::vector<uint8_t> apart(plain.size() + 16, 0xEE);  // a guard block after the run
      block.EncryptBlocks(plain.data(), apart.data(), count);
      EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), apart.begin()));
      EXPECT_EQ(std::vector<uint8_t>(apart.end() - 16, apart.end()), std::vector<uint8_t>(16, 0xEE));
      std::vector<uint8_t> inPlace = cipher;
      block.DecryptBlocks(inPlace.data(), inPlace.data(), count);
      EXPECT_EQ(inPlace, plain);
      EXPECT_EQ(OpenSslEcb(key.data(), cipher, false), plain);
      std::array<uint8_t, 16> one;
      block.EncryptBlock(plain.data() + 16 * (count - 1), one.data());
      EXPECT_TRUE(std::equal(one.begin(), one.end(), cipher.end() - 16));
      block.DecryptBlock(cipher.data(), one.data());
      EXPECT_TRUE(std::equal(one.begin(), one.end(), plain.begin()));
    }
  }
}

}  // namespace
}  // namespace ferrox
