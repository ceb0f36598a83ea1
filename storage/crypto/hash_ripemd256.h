// RIPEMD-256, the hash that turns a key string into a Rijndael key. Written from the
// published definition: two MD4-style lines of four rounds whose registers swap after each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrox {

// Init, any number of Calc calls, then Done gives the 32-byte digest. The object may be
// used again after Init. It holds no pointer to the caller's data.
class THash_RipeMD256 {
public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;
  using TDigest = std::array<uint8_t, kDigestSize>;

  THash_RipeMD256();
  ~THash_RipeMD256();  // wipes the state: it may have seen a password
  THash_RipeMD256(const THash_RipeMD256&) = delete;
  THash_RipeMD256& operator=(const THash_RipeMD256&) = delete;

  void Init();
  void Calc(const void* data, size_t length);
  TDigest Done();

  // The digest of one buffer.
  static TDigest CalcBuffer(const void* data, size_t length);

private:
  void Transform(const uint8_t* block);
  void AppendPaddingAndLength();

  std::array<uint32_t, 8> FState;        // left line A..D, then right line A'..D'
  std::array<uint8_t, kBlockSize> FBuffer;  // bytes of the block being filled
  size_t FBufferLength;                  // bytes held in FBuffer, below kBlockSize
  uint64_t FCount;                       // bytes hashed since Init
};

}  // namespace ferrox
