// The AES-256 block function (FIPS-197, one 16-byte block under a 32-byte key): the
// processor's AES instructions where it has their 512-bit form, else OpenSSL's libcrypto.
// The key schedule is set up once, when the object is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

namespace ferrox {

// Owns, where the processor runs the blocks itself, the two round-key schedules, wiped in
// the destructor; elsewhere one OpenSSL context for encryption and one for decryption, both
// keyed at construction and freed (and so wiped) in the destructor. Raises
// ECipherException when OpenSSL refuses to set up or run a context.
class TAes256Block {
public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kKeySize = 32;

  explicit TAes256Block(const uint8_t* key);  // kKeySize bytes
  ~TAes256Block();
  TAes256Block(const TAes256Block&) = delete;
  TAes256Block& operator=(const TAes256Block&) = delete;

  // One block each; source and destination may be the same kBlockSize bytes.
  void EncryptBlock(const uint8_t* source, uint8_t* destination);
  void DecryptBlock(const uint8_t* source, uint8_t* destination);
  // count independent blocks in one call, so that the block function can work on several
  // at once; source and destination may be the same bytes.
  void EncryptBlocks(const uint8_t* source, uint8_t* destination, size_t count);
  void DecryptBlocks(const uint8_t* source, uint8_t* destination, size_t count);
  // The container cipher's chained decoding of count whole blocks in one pass, where the
  // processor runs the blocks itself: destination block i = D(source block i) xor F, then
  // F = F xor source block i, F starting at feedback's 16 bytes and left there at the end.
  // Source and destination may be the same bytes. False, with nothing done, elsewhere: the
  // caller then chains over DecryptBlocks.
  bool DecryptChained(const uint8_t* source, uint8_t* destination, size_t count, uint8_t* feedback);
  // The container cipher's chained encoding of chains buffers side by side, blocks whole
  // blocks each, where the processor runs the blocks itself: for each chain k, block b of
  // destinations[k] = E(block b of sources[k] xor F), then F = F xor that cipher block, F
  // starting at the 16 bytes at feedbacks + 16k and left there at the end. A chain's source
  // may be its destination; chains must not otherwise overlap. False, with nothing done,
  // elsewhere: the caller then chains over EncryptBlocks.
  bool EncryptChained(const uint8_t* const* sources, uint8_t* const* destinations, size_t chains,
                      size_t blocks, uint8_t* feedbacks);
  // Chains EncryptChained runs side by side in one pass.
  static constexpr size_t kChainedLanes = 24;

private:
  EVP_CIPHER_CTX* FEncryptContext;  // AES-256-ECB, padding off; nullptr when FWide
  EVP_CIPHER_CTX* FDecryptContext;  // AES-256-ECB, padding off; nullptr when FWide
  bool FWide;                       // the processor's AES instructions run the blocks
  alignas(16) uint8_t FEncryptKeys[15 * 16] = {};  // round keys 0 to 14, when FWide
  alignas(16) uint8_t FDecryptKeys[15 * 16] = {};  // of the equivalent inverse cipher
};

}  // namespace ferrox
