// The Rijndael cipher: key setup from a key string, the initial vector, and the chained
// encoding and decoding of full blocks and of a tail shorter than a block.
#include "storage/crypto/cipher_rijndael.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#include <openssl/crypto.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "storage/crypto/hash_ripemd256.h"

namespace ferrox {
namespace {

using TBlock = TCipher_Rijndael::TBlock;
static_assert(sizeof(TBlock[2]) == 2 * TCipher_Rijndael::kBlockSize, "feedback blocks lie back to back");

// Block XORs as two 64-bit words: byte loops here cost more than the block function.
void XorInto(TBlock& target, const uint8_t* bytes) {
  uint64_t a[2];
  uint64_t b[2];
  std::memcpy(a, target.data(), 16);
  std::memcpy(b, bytes, 16);
  a[0] ^= b[0];
  a[1] ^= b[1];
  std::memcpy(target.data(), a, 16);
}

// destination = a xor b, 16 bytes; destination may be either.
void XorBlocks(uint8_t* destination, const uint8_t* a, const uint8_t* b) {
  uint64_t x[2];
  uint64_t y[2];
  std::memcpy(x, a, 16);
  std::memcpy(y, b, 16);
  x[0] ^= y[0];
  x[1] ^= y[1];
  std::memcpy(destination, x, 16);
}

// The AES key: the RIPEMD-256 digest of the key string's bytes, wiped when dropped.
struct TKeyDigest {
  TKeyDigest(const void* key, size_t keyLength)
      : Bytes(THash_RipeMD256::CalcBuffer(key, keyLength)) {}
  ~TKeyDigest() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
  THash_RipeMD256::TDigest Bytes;
};

#if defined(__x86_64__)

bool CanChainWide() {
  static const bool supported = __builtin_cpu_supports("avx512f");
  return supported;
}

// ApplyChain four blocks at a time, blocks a multiple of four. The F of each of four blocks
// is the F before them XORed with the cipher blocks before it in the group: a prefix XOR
// over the register's lanes, which does not wait on the chain. (The masked forms of the
// lane moves, all lanes kept, spare g++ 12 a false warning about their unmasked forms.)
__attribute__((target("avx512f"))) void ApplyChainWide(const uint8_t* cipher,
                                                       const uint8_t* deciphered, uint8_t* out,
                                                       size_t blocks, TBlock& feedback) {
  const __m512i zero = _mm512_setzero_si512();
  int64_t start[2];
  std::memcpy(start, feedback.data(), 16);
  __m512i f = _mm512_set_epi64(start[1], start[0], start[1], start[0], start[1], start[0], start[1], start[0]);
  for (size_t b = 0; b < blocks; b += 4) {
    const __m512i c = _mm512_loadu_si512(cipher + b * 16);
    const __m512i d = _mm512_loadu_si512(deciphered + b * 16);
    // Lanes c0, c0^c1, c1^c2, c2^c3, then c0, c0^c1, c0^c1^c2, c0^c1^c2^c3.
    const __m512i pairs = _mm512_xor_si512(c, _mm512_maskz_alignr_epi64(0xFF, c, zero, 6));
    const __m512i inclusive = _mm512_xor_si512(pairs, _mm512_maskz_alignr_epi64(0xFF, pairs, zero, 4));
    const __m512i exclusive = _mm512_xor_si512(inclusive, c);
    _mm512_storeu_si512(out + b * 16, _mm512_xor_si512(d, _mm512_xor_si512(f, exclusive)));
    f = _mm512_xor_si512(f, _mm512_maskz_shuffle_i64x2(0xFF, inclusive, inclusive, 0xFF));
  }
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, f);
  std::memcpy(feedback.data(), lanes, 16);
}

#endif

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(const void* key, size_t keyLength)
    : FBlock(TKeyDigest(key, keyLength).Bytes.data()) {
  // V = E(FF..FF): the chaining value every buffer starts from.
  TBlock allOnes;
  allOnes.fill(0xFF);
  FBlock.EncryptBlock(allOnes.data(), FVector.data());
}

TCipher_Rijndael::TCipher_Rijndael(std::string_view key)
    : TCipher_Rijndael(key.data(), key.size()) {}

TCipher_Rijndael::~TCipher_Rijndael() { OPENSSL_cleanse(FVector.data(), FVector.size()); }

// Each full block P: C = E(P xor F), F = C xor F. A shorter tail is handled by EncodeTail.
void TCipher_Rijndael::EncodeBuffer(const void* source, void* destination, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  TBlock feedback = FVector;
  TBlock work;
  for (; length >= kBlockSize; length -= kBlockSize, in += kBlockSize, out += kBlockSize) {
    std::memcpy(work.data(), in, kBlockSize);
    XorInto(work, feedback.data());
    FBlock.EncryptBlock(work.data(), out);
    XorInto(feedback, out);
  }
  EncodeTail(in, out, length, feedback);
}

// Each full block C: P = D(C) xor F, F = C xor F. Where the block function can, it runs the
// chain itself in the same pass. Elsewhere D(C), which does not depend on F, is deciphered a
// slice of blocks in one call and the chain is applied after it. Into another
// buffer the slice is deciphered straight into place, the cipher text still there to chain
// on; in place each block is read before its plain text is stored, through a scratch slice.
void TCipher_Rijndael::DecodeBuffer(const void* source, void* destination, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  TBlock feedback = FVector;
  const size_t whole = length / kBlockSize * kBlockSize;
  if (FBlock.DecryptChained(in, out, whole / kBlockSize, feedback.data())) {
    EncodeTail(in + whole, out + whole, length - whole, feedback);
    return;
  }
  if (in != out) {
    const size_t blocks = length / kBlockSize;
    for (size_t done = 0; done < blocks;) {
      const size_t slice = std::min(blocks - done, kDecodeSliceBlocks);
      FBlock.DecryptBlocks(in + done * kBlockSize, out + done * kBlockSize, slice);
      done += slice;
    }
    ApplyChain(in, out, out, blocks, feedback);
    EncodeTail(in + blocks * kBlockSize, out + blocks * kBlockSize, length % kBlockSize, feedback);
    return;
  }
  uint8_t deciphered[kDecodeSliceBlocks * kBlockSize];
  size_t used = 0;  // bytes of deciphered that held plain text
  while (length >= kBlockSize) {
    const size_t blocks = std::min(length / kBlockSize, kDecodeSliceBlocks);
    FBlock.DecryptBlocks(in, deciphered, blocks);
    used = std::max(used, blocks * kBlockSize);
    ApplyChain(in, deciphered, out, blocks, feedback);
    in += blocks * kBlockSize;
    out += blocks * kBlockSize;
    length -= blocks * kBlockSize;
  }
  EncodeTail(in, out, length, feedback);
  // Plain text (a master key, in a password check) is not left on the stack; explicit_bzero
  // clears at the speed of memset, where OPENSSL_cleanse goes byte by byte.
  explicit_bzero(deciphered, used);
}

// out = deciphered xor F block by block, F moving on by each cipher block; out may be
// deciphered, and may be cipher when it is also deciphered (each block read first).
void TCipher_Rijndael::ApplyChain(const uint8_t* cipher, const uint8_t* deciphered, uint8_t* out,
                                  size_t blocks, TBlock& feedback) {
#if defined(__x86_64__)
  if (CanChainWide()) {
    const size_t wide = blocks - blocks % 4;
    ApplyChainWide(cipher, deciphered, out, wide, feedback);
    cipher += wide * kBlockSize;
    deciphered += wide * kBlockSize;
    out += wide * kBlockSize;
    blocks -= wide;
  }
#endif
  uint64_t f[2];
  std::memcpy(f, feedback.data(), 16);
  for (size_t b = 0; b < blocks; ++b) {
    uint64_t c[2];
    uint64_t d[2];
    std::memcpy(c, cipher + b * kBlockSize, 16);
    std::memcpy(d, deciphered + b * kBlockSize, 16);
    d[0] ^= f[0];
    d[1] ^= f[1];
    f[0] ^= c[0];
    f[1] ^= c[1];
    std::memcpy(out + b * kBlockSize, d, 16);
  }
  std::memcpy(feedback.data(), f, 16);
}

void TCipher_Rijndael::EncodeBuffers(uint8_t* const* buffers, size_t count, size_t length) {
  EncodeBuffers(buffers, buffers, count, length);
}

// The buffers go in groups of nearly equal size: 17 pages as 9 and 8, not as 16 and a
// lone chain whose blocks would each take a step of their own.
void TCipher_Rijndael::EncodeBuffers(const uint8_t* const* sources, uint8_t* const* destinations,
                                     size_t count, size_t length) {
  if (count == 0) return;
  const size_t groups = (count + kEncodeLanes - 1) / kEncodeLanes;
  for (size_t first = 0, group = 0; group < groups; ++group) {
    const size_t size = (count - first) / (groups - group);
    EncodeLanes(sources + first, destinations + first, size, length);
    first += size;
  }
}

// Up to kEncodeLanes chains. Where the block function can, it runs the chains itself in one
// pass; elsewhere block b of every chain is XORed with its F, the blocks are enciphered
// together, and each chain's F moves on as in EncodeBuffer.
void TCipher_Rijndael::EncodeLanes(const uint8_t* const* sources, uint8_t* const* destinations,
                                   size_t count, size_t length) {
  TBlock feedback[kEncodeLanes];
  for (size_t lane = 0; lane < count; ++lane) feedback[lane] = FVector;
  const size_t fullBlocks = length / kBlockSize;
  if (!FBlock.EncryptChained(sources, destinations, count, fullBlocks, feedback[0].data())) {
    uint8_t work[kEncodeLanes * kBlockSize];
    for (size_t b = 0; b < fullBlocks; ++b) {
      const size_t at = b * kBlockSize;
      for (size_t lane = 0; lane < count; ++lane)
        XorBlocks(work + lane * kBlockSize, sources[lane] + at, feedback[lane].data());
      FBlock.EncryptBlocks(work, work, count);
      for (size_t lane = 0; lane < count; ++lane) {
        std::memcpy(destinations[lane] + at, work + lane * kBlockSize, kBlockSize);
        XorInto(feedback[lane], work + lane * kBlockSize);
      }
    }
    explicit_bzero(work, count * kBlockSize);
  }
  const size_t tail = fullBlocks * kBlockSize;
  for (size_t lane = 0; lane < count; ++lane)
    EncodeTail(sources[lane] + tail, destinations[lane] + tail, length - tail, feedback[lane]);
}

// The tail of 0 to 15 bytes, the same in both directions: S = E(F), and the bytes are
// XORed with the first bytes of S. The chain ends here, so F is not advanced.
void TCipher_Rijndael::EncodeTail(const uint8_t* source, uint8_t* destination, size_t length,
                                  const TBlock& feedback) {
  if (length == 0) return;
  TBlock stream;
  FBlock.EncryptBlock(feedback.data(), stream.data());
  for (size_t i = 0; i < length; ++i) destination[i] = uint8_t(source[i] ^ stream[i]);
}

}  // namespace ferrox
