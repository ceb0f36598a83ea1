// The Rijndael cipher's chaining: against the steps written out one by one over OpenSSL's
// raw AES-256-ECB, and the properties callers rely on (length kept, round trip, in place).
#include "storage/crypto/cipher_rijndael.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "storage/crypto/hash_ripemd256.h"

namespace ferrox {
namespace {

using TBytes = std::vector<uint8_t>;
using TBlock = std::array<uint8_t, 16>;

// AES-256 of one block straight from OpenSSL, with no code of the cipher under test.
TBlock RawAes(const THash_RipeMD256::TDigest& key, const uint8_t* block, bool encrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt),
            1);
  EVP_CIPHER_CTX_set_padding(context, 0);
  TBlock out{};
  int written = 0;
  EXPECT_EQ(EVP_CipherUpdate(context, out.data(), &written, block, 16), 1);
  EXPECT_EQ(written, 16);
  EVP_CIPHER_CTX_free(context);
  return out;
}

// The chain as described, step by step: H = RIPEMD-256(K), V = E(FF..FF), F = V; each full
// block goes through E (encode) or D (decode) and F = C xor F; a tail is XORed with E(F).
TBytes ReferenceChain(const std::string& key, const TBytes& input, bool encode) {
  const THash_RipeMD256::TDigest h = THash_RipeMD256::CalcBuffer(key.data(), key.size());
  TBlock allOnes;
  allOnes.fill(0xFF);
  TBlock f = RawAes(h, allOnes.data(), true);
  TBytes output(input.size());
  size_t pos = 0;
  for (; pos + 16 <= input.size(); pos += 16) {
    TBlock c;
    if (encode) {
      TBlock x;
      for (int i = 0; i < 16; ++i) x[i] = input[pos + i] ^ f[i];
      c = RawAes(h, x.data(), true);
      for (int i = 0; i < 16; ++i) output[pos + i] = c[i];
    } else {
      for (int i = 0; i < 16; ++i) c[i] = input[pos + i];
      const TBlock d = RawAes(h, c.data(), false);
      for (int i = 0; i < 16; ++i) output[pos + i] = d[i] ^ f[i];
    }
    for (int i = 0; i < 16; ++i) f[i] = c[i] ^ f[i];
  }
  if (pos < input.size()) {
    const TBlock s = RawAes(h, f.data(), true);
    for (size_t i = 0; pos + i < input.size(); ++i) output[pos + i] = input[pos + i] ^ s[i];
  }
  return output;
}

TBytes Pattern(size_t length) {
  TBytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 37 + 11);
  return bytes;
}

// Runs the cipher into a separate buffer with guard bytes behind it, which must stay intact.
TBytes RunCipher(TCipher_Rijndael& cipher, const TBytes& input, bool encode) {
  constexpr uint8_t kGuard = 0xA5;
  TBytes output(input.size() + 16, kGuard);
  if (encode) {
    cipher.EncodeBuffer(input.data(), output.data(), input.size());
  } else {
    cipher.DecodeBuffer(input.data(), output.data(), input.size());
  }
  for (size_t i = input.size(); i < output.size(); ++i)
    EXPECT_EQ(output[i], kGuard) << "written past the end";
  output.resize(input.size());
  return output;
}

TEST(CipherRijndael, MatchesTheChainStepByStepForEveryLengthShape) {
  const std::string key = "secret key";
  // Decoding works on slices of kDecodeSliceBlocks blocks: lengths around one and two
  // slices, and the data sizes of the three page geometries, cross their edges.
  for (size_t length : {0, 1, 5, 15, 16, 17, 31, 32, 33, 48, 100, 512, 1000, 4064, 4080, 4095,
                        4096, 4097, 4111, 8160, 8192, 8197, 3 * 4096 + 7}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const TBytes plain = Pattern(length);
    TCipher_Rijndael cipher(key);
    const TBytes encoded = RunCipher(cipher, plain, true);
    EXPECT_EQ(encoded, ReferenceChain(key, plain, true));
    EXPECT_EQ(RunCipher(cipher, encoded, false), ReferenceChain(key, encoded, false));
    EXPECT_EQ(RunCipher(cipher, encoded, false), plain);
    if (length > 0) {
      EXPECT_NE(encoded, plain);
    }
  }
}

TEST(CipherRijndael, InPlaceAgreesWithSeparateBuffers) {
  for (size_t length : {5, 16, 33, 100, 4064, 4096 + 33, 8160}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const TBytes plain = Pattern(length);
    TCipher_Rijndael cipher("abc");
    const TBytes separate = RunCipher(cipher, plain, true);

    TBytes buffer = plain;
    cipher.EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
    EXPECT_EQ(buffer, separate);
    cipher.DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
    EXPECT_EQ(buffer, plain);
  }
}

// Chains enciphered side by side give each buffer the bytes EncodeBuffer gives it alone:
// every count from 1 to beyond two groups of lanes (each register width, full and part
// filled, and groups split evenly), with and without a tail, in place and into other
// buffers whose guard block behind each must stay untouched.
TEST(CipherRijndael, BuffersEncodedSideBySideMatchOneByOne) {
  constexpr uint8_t kGuard = 0xA5;
  TCipher_Rijndael cipher("side by side");
  const size_t lanes = TCipher_Rijndael::kEncodeLanes;
  for (size_t count = 1; count <= 2 * lanes + 3; ++count) {
    for (size_t length : {0, 5, 16, 33, 512, 4064, 8160}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", length " + std::to_string(length));
      std::vector<TBytes> plain;
      for (size_t k = 0; k < count; ++k) {
        TBytes bytes = Pattern(length);
        for (uint8_t& b : bytes) b = uint8_t(b + k * 13);  // every chain its own plain text
        plain.push_back(bytes);
      }
      std::vector<TBytes> inPlace = plain;
      std::vector<TBytes> apart(count, TBytes(length + 16, kGuard));
      std::vector<uint8_t*> inPlacePointers;
      std::vector<const uint8_t*> sources;
      std::vector<uint8_t*> destinations;
      for (size_t k = 0; k < count; ++k) {
        inPlacePointers.push_back(inPlace[k].data());
        sources.push_back(plain[k].data());
        destinations.push_back(apart[k].data());
      }
      cipher.EncodeBuffers(inPlacePointers.data(), count, length);
      cipher.EncodeBuffers(sources.data(), destinations.data(), count, length);
      for (size_t k = 0; k < count; ++k) {
        const TBytes expected = ReferenceChain("side by side", plain[k], true);
        EXPECT_EQ(inPlace[k], expected) << "buffer " << k << " in place";
        EXPECT_EQ(TBytes(apart[k].begin(), apart[k].begin() + long(length)), expected)
            << "buffer " << k << " apart";
        EXPECT_EQ(TBytes(apart[k].begin() + long(length), apart[k].end()), TBytes(16, kGuard))
            << "buffer " << k << ": written past the end";
      }
    }
  }
}

TEST(CipherRijndael, EmptyBufferIsLeftAlone) {
  TCipher_Rijndael cipher("abc");
  cipher.EncodeBuffer(nullptr, nullptr, 0);
  cipher.DecodeBuffer(nullptr, nullptr, 0);
  uint8_t byte = 0x42;
  cipher.EncodeBuffer(&byte, &byte, 0);
  EXPECT_EQ(byte, 0x42);
}

TEST(CipherRijndael, EqualBlocksAreChainedToDifferentBlocks) {
  const TBytes plain(32, 0x5A);
  TCipher_Rijndael cipher("abc");
  const TBytes encoded = RunCipher(cipher, plain, true);
  EXPECT_NE(TBytes(encoded.begin(), encoded.begin() + 16),
            TBytes(encoded.begin() + 16, encoded.end()));
}

TEST(CipherRijndael, SameKeyAndInputGiveTheSameOutputEveryTime) {
  const TBytes plain = Pattern(33);
  TCipher_Rijndael first("abc");
  TCipher_Rijndael second("abc");
  const TBytes once = RunCipher(first, plain, true);
  EXPECT_EQ(RunCipher(second, plain, true), once);
  // A second call on the same object starts from the initial vector again.
  EXPECT_EQ(RunCipher(first, plain, true), once);
}

TEST(CipherRijndael, KeyStringBytesCountUpToTheLastZero) {
  const TBytes plain = Pattern(33);
  const std::string withZero("abc\0", 4);
  TCipher_Rijndael abc("abc");
  TCipher_Rijndael abcZero(withZero);
  EXPECT_NE(RunCipher(abc, plain, true), RunCipher(abcZero, plain, true));

  // The pointer-and-length form takes the same bytes as the string form.
  TCipher_Rijndael fromBytes(withZero.data(), withZero.size());
  EXPECT_EQ(RunCipher(fromBytes, plain, true), RunCipher(abcZero, plain, true));
  EXPECT_EQ(RunCipher(abcZero, plain, true), ReferenceChain(withZero, plain, true));
}

TEST(CipherRijndael, AKeyOfThirtyThreeBytesWithZeroesWorks) {
  // The container's page key: 32 key bytes (zeroes among them) and one zero byte.
  std::string pageKey(33, '\0');
  for (size_t i = 0; i < 32; i += 3) pageKey[i] = char(i + 1);
  const TBytes plain = Pattern(512);
  TCipher_Rijndael cipher(pageKey);
  const TBytes encoded = RunCipher(cipher, plain, true);
  EXPECT_EQ(encoded, ReferenceChain(pageKey, plain, true));
  EXPECT_EQ(RunCipher(cipher, encoded, false), plain);
}

}  // namespace
}  // namespace ferrox
