// RIPEMD-256 against the published test vectors, fed whole and in uneven pieces.
#include "storage/crypto/hash_ripemd256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace ferrox {
namespace {

// Checks the hash both through single CalcBuffer calls and through Calc and Done on one object, so
// buffering across calls and reuse are covered too. Each digest passes through this function
// before it is compared, so an expected value must be written as 64 lower-case hex digits.
std::string Hex(const THash_RipeMD256::TDigest& digest) {
  std::string text;
  // Room for two hex digits and the terminating zero; "%02x" pads, so a byte of 2 gives "02" and
  // not "2".
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

struct TVector {
  std::string message;
  const char* digest;
};

// The vectors of the RIPEMD publication (Bosselaers' RIPEMD page, ISO/IEC 10118-3).
const TVector kVectors[] = {
    {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz",
     "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

TEST(HashRipeMD256, PublishedVectors) {
  for (const TVector& vector : kVectors) {
    // The seven lengths all differ, so the length alone tells which vector failed.
    SCOPED_TRACE("message of " + std::to_string(vector.message.size()) + " bytes");
    EXPECT_EQ(Hex(THash_RipeMD256::CalcBuffer(vector.message.data(), vector.message.size())),
              vector.digest);
  }
}

TEST(HashRipeMD256, OneMillionLettersAInUnevenPieces) {
  const std::string letters(1000000, 'a');
  THash_RipeMD256 hash;
  // Pieces of 1 to 97 bytes cross the 64-byte block boundary at every offset.
  size_t offset = 0;
  // After 97 the size wraps to 1. One round of sizes moves 4753 bytes, so 210 rounds and then
  // pieces of 1 to 60 leave 40 bytes, which std::min takes in place of 61.
  for (size_t piece = 1; offset < letters.size(); piece = piece % 97 + 1) {
    const size_t take = std::min(piece, letters.size() - offset);
    hash.Calc(letters.data() + offset, take);
    offset += take;
  }
  EXPECT_EQ(Hex(hash.Done()), "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978");
}

TEST(HashRipeMD256, DoneStartsAFreshHash) {
  THash_RipeMD256 hash;
  hash.Calc("message digest", 14);
  hash.Done();
  // There is no Init before this call: Done itself must have reset the state, or "message digest"
  // would leak into this digest.
  hash.Calc("abc", 3);
  EXPECT_EQ(Hex(hash.Done()), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
}

}  // namespace
}  // namespace ferrox
