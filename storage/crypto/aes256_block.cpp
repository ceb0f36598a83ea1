// The AES-256 block function: the processor's AES instructions where it has them in their
// 512-bit form (sixteen blocks a step, four to an instruction), else OpenSSL's EVP interface
// with AES-256-ECB and padding off, so that each update of one block gives that block back.
#include "storage/crypto/aes256_block.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "storage/crypto/cipher_exception.h"

namespace ferrox {
namespace {

// The algorithm is looked up once for the process and kept: looking it up again for every
// cipher object would cost more than the key setup itself.
const EVP_CIPHER* Aes256Ecb() {
  static EVP_CIPHER* const algorithm = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  if (algorithm == nullptr) throw ECipherException("TAes256Block - AES-256-ECB is not available");
  return algorithm;
}

EVP_CIPHER_CTX* NewKeyedContext(const uint8_t* key, bool encrypt) {
  const EVP_CIPHER* algorithm = Aes256Ecb();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) throw ECipherException("TAes256Block - can not create a cipher context");
  if (EVP_CipherInit_ex(context, algorithm, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    throw ECipherException("TAes256Block - can not set the key");
  }
  return context;
}

// Runs count blocks, in slices that an int length can hold.
void RunBlocks(EVP_CIPHER_CTX* context, const uint8_t* source, uint8_t* destination,
               size_t count) {
  constexpr size_t kMaxSlice = (size_t(1) << 30) / TAes256Block::kBlockSize;
  while (count > 0) {
    const size_t blocks = count < kMaxSlice ? count : kMaxSlice;
    const int length = int(blocks * TAes256Block::kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context, destination, &written, source, length) != 1 ||
        written != length)
      throw ECipherException("TAes256Block - the block function failed");
    source += length;
    destination += length;
    count -= blocks;
  }
}

#if defined(__x86_64__)

#define FERROX_AES_TARGET __attribute__((target("aes,sse4.1,avx512f,vaes")))

bool HasWideAes() {
  static const bool supported = __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("vaes");
  return supported;
}

// One step of the AES-256 key expansion (FIPS-197, 5.2), as the AES instructions give it:
// the previous even round key with its words folded in, XORed with the assist's word.
FERROX_AES_TARGET inline __m128i FoldKey(__m128i key, __m128i assistWord) {
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assistWord);
}

// The even round key 2i + 2 takes the rotated, substituted last word of key 2i + 1 with the
// round constant; the odd one 2i + 3 the substituted last word of key 2i + 2.
template <int RoundConstant>
FERROX_AES_TARGET inline void ExpandPair(__m128i* keys, int i) {
  keys[2 * i + 2] = FoldKey(keys[2 * i], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[2 * i + 1], RoundConstant), 0xFF));
  if (2 * i + 3 < 15)
    keys[2 * i + 3] = FoldKey(keys[2 * i + 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[2 * i + 2], 0), 0xAA));
}

// The fifteen round keys of encryption, and those of the equivalent inverse cipher
// (FIPS-197, 5.3.5): the same keys in reverse order, the inner ones through InvMixColumns.
FERROX_AES_TARGET void ExpandKeys(const uint8_t* key, uint8_t* encrypt, uint8_t* decrypt) {
  __m128i keys[15];
  keys[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  keys[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  ExpandPair<0x01>(keys, 0);
  ExpandPair<0x02>(keys, 1);
  ExpandPair<0x04>(keys, 2);
  ExpandPair<0x08>(keys, 3);
  ExpandPair<0x10>(keys, 4);
  ExpandPair<0x20>(keys, 5);
  ExpandPair<0x40>(keys, 6);
  for (int r = 0; r < 15; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(encrypt + 16 * r), keys[r]);
    const __m128i inverse = r == 0 || r == 14 ? keys[14 - r] : _mm_aesimc_si128(keys[14 - r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(decrypt + 16 * r), inverse);
  }
  explicit_bzero(keys, sizeof keys);
}

template <bool Encrypt>
FERROX_AES_TARGET inline __m512i Round(__m512i x, __m512i key) {
  if constexpr (Encrypt) return _mm512_aesenc_epi128(x, key);
  else return _mm512_aesdec_epi128(x, key);
}

template <bool Encrypt>
FERROX_AES_TARGET inline __m512i LastRound(__m512i x, __m512i key) {
  if constexpr (Encrypt) return _mm512_aesenclast_epi128(x, key);
  else return _mm512_aesdeclast_epi128(x, key);
}

// Up to sixteen blocks in four registers, a mask for each covering the blocks it holds: the
// fourteen rounds run on the four side by side. Source and destination may be the same.
template <bool Encrypt>
FERROX_AES_TARGET inline void RunStep(const __m512i* keys, const uint8_t* source,
                                      uint8_t* destination, size_t blocks) {
  __m512i x[4];
  __mmask8 masks[4];
  for (size_t j = 0; j < 4; ++j) {
    const size_t held = blocks > 4 * j ? std::min<size_t>(blocks - 4 * j, 4) : 0;
    masks[j] = __mmask8((1u << (2 * held)) - 1);
    x[j] = _mm512_xor_si512(_mm512_maskz_loadu_epi64(masks[j], source + 64 * j), keys[0]);
  }
  for (int r = 1; r < 14; ++r)
    for (size_t j = 0; j < 4; ++j) x[j] = Round<Encrypt>(x[j], keys[r]);
  for (size_t j = 0; j < 4; ++j)
    _mm512_mask_storeu_epi64(destination + 64 * j, masks[j], LastRound<Encrypt>(x[j], keys[14]));
}

template <bool Encrypt>
FERROX_AES_TARGET void RunWide(const uint8_t* roundKeys, const uint8_t* source,
                               uint8_t* destination, size_t count) {
  // (The masked broadcast, all lanes kept, spares g++ 12 a false warning about the unmasked.)
  __m512i keys[15];
  for (int r = 0; r < 15; ++r)
    keys[r] = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)));
  for (size_t done = 0; done < count; done += 16)
    RunStep<Encrypt>(keys, source + 16 * done, destination + 16 * done, std::min<size_t>(count - done, 16));
}

// DecryptChained sixteen blocks a step. Within a register of four cipher blocks the F of
// each is the F before the register XORed with the cipher blocks before it there: a prefix
// XOR over the lanes, which does not wait on the rounds. Blocks a step does not hold load
// as zeros and leave F as it is. (The masked forms of the lane moves, all lanes kept, spare
// g++ 12 a false warning about their unmasked forms.)
FERROX_AES_TARGET void DecryptChainedWide(const uint8_t* roundKeys, const uint8_t* source,
                                          uint8_t* destination, size_t count, uint8_t* feedback) {
  __m512i keys[15];
  for (int r = 0; r < 15; ++r)
    keys[r] = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)));
  const __m512i zero = _mm512_setzero_si512();
  __m512i f = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback)));
  for (size_t done = 0; done < count; done += 16) {
    const size_t blocks = std::min<size_t>(count - done, 16);
    const uint8_t* in = source + 16 * done;
    uint8_t* out = destination + 16 * done;
    __m512i c[4];
    __m512i x[4];
    __mmask8 masks[4];
    for (size_t j = 0; j < 4; ++j) {
      const size_t held = blocks > 4 * j ? std::min<size_t>(blocks - 4 * j, 4) : 0;
      masks[j] = __mmask8((1u << (2 * held)) - 1);
      c[j] = _mm512_maskz_loadu_epi64(masks[j], in + 64 * j);
      x[j] = _mm512_xor_si512(c[j], keys[0]);
    }
    for (int r = 1; r < 14; ++r)
      for (size_t j = 0; j < 4; ++j) x[j] = _mm512_aesdec_epi128(x[j], keys[r]);
    for (size_t j = 0; j < 4; ++j) {
      // Lanes c0, c0^c1, c1^c2, c2^c3, then c0, c0^c1, c0^c1^c2, c0^c1^c2^c3.
      const __m512i pairs = _mm512_xor_si512(c[j], _mm512_maskz_alignr_epi64(0xFF, c[j], zero, 6));
      const __m512i inclusive = _mm512_xor_si512(pairs, _mm512_maskz_alignr_epi64(0xFF, pairs, zero, 4));
      const __m512i before = _mm512_xor_si512(f, _mm512_xor_si512(inclusive, c[j]));
      _mm512_mask_storeu_epi64(out + 64 * j, masks[j],
                               _mm512_xor_si512(_mm512_aesdeclast_epi128(x[j], keys[14]), before));
      f = _mm512_xor_si512(f, _mm512_maskz_shuffle_i64x2(0xFF, inclusive, inclusive, 0xFF));
    }
  }
  _mm512_mask_storeu_epi64(feedback, 0x03, f);
}

// Four 16-byte blocks, one from each address, as the four lanes of a register.
FERROX_AES_TARGET inline __m512i LoadLanes(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                           const uint8_t* d) {
  __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 2);
  return _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), 3);
}

// The first count (up to 4) lanes of x, lane l to targets[l] + offset. (The masked
// extracts, all lanes kept, spare g++ 12 a false warning about the unmasked.)
FERROX_AES_TARGET inline void StoreLanes(__m512i x, uint8_t* const* targets, size_t offset,
                                         size_t count) {
  if (count > 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[0] + offset), _mm512_maskz_extracti32x4_epi32(0xF, x, 0));
  if (count > 1) _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[1] + offset), _mm512_maskz_extracti32x4_epi32(0xF, x, 1));
  if (count > 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[2] + offset), _mm512_maskz_extracti32x4_epi32(0xF, x, 2));
  if (count > 3) _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[3] + offset), _mm512_maskz_extracti32x4_epi32(0xF, x, 3));
}

// EncryptChained for up to 4 * Registers chains (more than 4 * (Registers - 1)): the chains
// are the lanes of the registers, so every round runs on all of them at once while each
// lane waits only on its own previous block. Lanes beyond the chains repeat the last
// chain's blocks and are never stored.
template <size_t Registers>
FERROX_AES_TARGET void EncryptChainedGroup(const __m512i* keys, const uint8_t* const* sources,
                                           uint8_t* const* destinations, size_t chains,
                                           size_t blocks, uint8_t* feedbacks) {
  constexpr size_t kLanes = 4 * Registers;
  const uint8_t* in[kLanes];
  uint8_t* feedback[kLanes];
  for (size_t l = 0; l < kLanes; ++l) {
    in[l] = sources[std::min(l, chains - 1)];
    feedback[l] = feedbacks + 16 * std::min(l, chains - 1);
  }
  __m512i f[Registers];
  for (size_t j = 0; j < Registers; ++j)
    f[j] = LoadLanes(feedback[4 * j], feedback[4 * j + 1], feedback[4 * j + 2], feedback[4 * j + 3]);
  for (size_t at = 0; at < 16 * blocks; at += 16) {
    __m512i x[Registers];
    for (size_t j = 0; j < Registers; ++j) {
      const __m512i p = LoadLanes(in[4 * j] + at, in[4 * j + 1] + at, in[4 * j + 2] + at, in[4 * j + 3] + at);
      x[j] = _mm512_ternarylogic_epi64(p, f[j], keys[0], 0x96);  // p xor F xor round key 0
    }
    for (int r = 1; r < 14; ++r)
      for (size_t j = 0; j < Registers; ++j) x[j] = _mm512_aesenc_epi128(x[j], keys[r]);
    for (size_t j = 0; j < Registers; ++j) {
      x[j] = _mm512_aesenclast_epi128(x[j], keys[14]);
      f[j] = _mm512_xor_si512(f[j], x[j]);
      StoreLanes(x[j], destinations + 4 * j, at, chains - std::min(chains, 4 * j));
    }
  }
  for (size_t j = 0; j < Registers; ++j)
    StoreLanes(f[j], feedback + 4 * j, 0, chains - std::min(chains, 4 * j));
}

FERROX_AES_TARGET void EncryptChainedWide(const uint8_t* roundKeys, const uint8_t* const* sources,
                                          uint8_t* const* destinations, size_t chains,
                                          size_t blocks, uint8_t* feedbacks) {
  __m512i keys[15];
  for (int r = 0; r < 15; ++r)
    keys[r] = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)));
  for (size_t first = 0; first < chains; first += TAes256Block::kChainedLanes) {
    const size_t group = std::min(chains - first, TAes256Block::kChainedLanes);
    const uint8_t* const* in = sources + first;
    uint8_t* const* out = destinations + first;
    uint8_t* f = feedbacks + 16 * first;
    switch ((group + 3) / 4) {
      case 1: EncryptChainedGroup<1>(keys, in, out, group, blocks, f); break;
      case 2: EncryptChainedGroup<2>(keys, in, out, group, blocks, f); break;
      case 3: EncryptChainedGroup<3>(keys, in, out, group, blocks, f); break;
      case 4: EncryptChainedGroup<4>(keys, in, out, group, blocks, f); break;
      case 5: EncryptChainedGroup<5>(keys, in, out, group, blocks, f); break;
      case 6: EncryptChainedGroup<6>(keys, in, out, group, blocks, f); break;
      case 7: EncryptChainedGroup<7>(keys, in, out, group, blocks, f); break;
      default: EncryptChainedGroup<8>(keys, in, out, group, blocks, f); break;
    }
  }
}

// One block alone, in one 128-bit register: a chain that waits on every block (the tail's
// key stream, a whole buffer enciphered on its own) costs the rounds' latency only.
template <bool Encrypt>
FERROX_AES_TARGET void RunOne(const uint8_t* roundKeys, const uint8_t* source, uint8_t* destination) {
  const auto* keys = reinterpret_cast<const __m128i*>(roundKeys);
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), _mm_load_si128(keys));
  for (int r = 1; r < 14; ++r)
    x = Encrypt ? _mm_aesenc_si128(x, _mm_load_si128(keys + r)) : _mm_aesdec_si128(x, _mm_load_si128(keys + r));
  x = Encrypt ? _mm_aesenclast_si128(x, _mm_load_si128(keys + 14)) : _mm_aesdeclast_si128(x, _mm_load_si128(keys + 14));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), x);
}

#else

bool HasWideAes() { return false; }

#endif

}  // namespace

// Where the processor runs the blocks itself, no OpenSSL context is made: setting one up
// costs more than the key expansion and the hash of the key string together, and the table
// engine makes a cipher for every buffer it enciphers.
TAes256Block::TAes256Block(const uint8_t* key)
    : FEncryptContext(nullptr), FDecryptContext(nullptr), FWide(HasWideAes()) {
#if defined(__x86_64__)
  if (FWide) {
    ExpandKeys(key, FEncryptKeys, FDecryptKeys);
    return;
  }
#endif
  FEncryptContext = NewKeyedContext(key, true);
  try {
    FDecryptContext = NewKeyedContext(key, false);
  } catch (...) {
    EVP_CIPHER_CTX_free(FEncryptContext);
    throw;
  }
}

// explicit_bzero clears the round keys at the speed of memset, where OPENSSL_cleanse goes
// byte by byte.
TAes256Block::~TAes256Block() {
  EVP_CIPHER_CTX_free(FEncryptContext);
  EVP_CIPHER_CTX_free(FDecryptContext);
  explicit_bzero(FEncryptKeys, sizeof FEncryptKeys);
  explicit_bzero(FDecryptKeys, sizeof FDecryptKeys);
}

void TAes256Block::EncryptBlock(const uint8_t* source, uint8_t* destination) {
#if defined(__x86_64__)
  if (FWide) return RunOne<true>(FEncryptKeys, source, destination);
#endif
  RunBlocks(FEncryptContext, source, destination, 1);
}

void TAes256Block::DecryptBlock(const uint8_t* source, uint8_t* destination) {
#if defined(__x86_64__)
  if (FWide) return RunOne<false>(FDecryptKeys, source, destination);
#endif
  RunBlocks(FDecryptContext, source, destination, 1);
}

void TAes256Block::EncryptBlocks(const uint8_t* source, uint8_t* destination, size_t count) {
#if defined(__x86_64__)
  if (FWide) return RunWide<true>(FEncryptKeys, source, destination, count);
#endif
  RunBlocks(FEncryptContext, source, destination, count);
}

void TAes256Block::DecryptBlocks(const uint8_t* source, uint8_t* destination, size_t count) {
#if defined(__x86_64__)
  if (FWide) return RunWide<false>(FDecryptKeys, source, destination, count);
#endif
  RunBlocks(FDecryptContext, source, destination, count);
}

bool TAes256Block::DecryptChained(const uint8_t* source, uint8_t* destination, size_t count,
                                  uint8_t* feedback) {
#if defined(__x86_64__)
  if (FWide) {
    DecryptChainedWide(FDecryptKeys, source, destination, count, feedback);
    return true;
  }
#endif
  return false;
}

bool TAes256Block::EncryptChained(const uint8_t* const* sources, uint8_t* const* destinations,
                                  size_t chains, size_t blocks, uint8_t* feedbacks) {
#if defined(__x86_64__)
  if (FWide) {
    EncryptChainedWide(FEncryptKeys, sources, destinations, chains, blocks, feedbacks);
    return true;
  }
#endif
  return false;
}

}  // namespace ferrox
