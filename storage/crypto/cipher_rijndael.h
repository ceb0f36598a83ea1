// The Rijndael cipher of the container and the table engine: AES-256 keyed by the RIPEMD-256
// of a key string, run in the system's own chained mode with a stream-like tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/crypto/aes256_block.h"

namespace ferrox {

// Made from a key string (any bytes, zero bytes included). EncodeBuffer and DecodeBuffer
// turn n bytes into n bytes; source and destination may be the same buffer, otherwise they
// must not overlap. Every call starts its chaining from the initial vector, so one object
// gives the same bytes for a buffer as a fresh object would.
class TCipher_Rijndael {
public:
  static constexpr size_t kBlockSize = TAes256Block::kBlockSize;
  static constexpr size_t kKeySize = TAes256Block::kKeySize;
  using TBlock = std::array<uint8_t, kBlockSize>;

  TCipher_Rijndael(const void* key, size_t keyLength);
  explicit TCipher_Rijndael(std::string_view key);
  ~TCipher_Rijndael();  // wipes the initial vector
  TCipher_Rijndael(const TCipher_Rijndael&) = delete;
  TCipher_Rijndael& operator=(const TCipher_Rijndael&) = delete;

  void EncodeBuffer(const void* source, void* destination, size_t length);
  void DecodeBuffer(const void* source, void* destination, size_t length);
  // EncodeBuffer of count buffers of length bytes each, in place, with the same result.
  // Each buffer is its own chain, so the chains advance side by side and every step
  // enciphers one block of each in a single call of the block function.
  void EncodeBuffers(uint8_t* const* buffers, size_t count, size_t length);
  // The same from sources[k] into destinations[k]; each pair may be one buffer, and buffers
  // of different chains must not overlap.
  void EncodeBuffers(const uint8_t* const* sources, uint8_t* const* destinations, size_t count,
                     size_t length);

  // Blocks deciphered per call of the block function.
  static constexpr size_t kDecodeSliceBlocks = 256;
  // Chains enciphered side by side per call of the block function.
  static constexpr size_t kEncodeLanes = TAes256Block::kChainedLanes;

private:
  void EncodeTail(const uint8_t* source, uint8_t* destination, size_t length,
                  const TBlock& feedback);
  void EncodeLanes(const uint8_t* const* sources, uint8_t* const* destinations, size_t count,
                   size_t length);
  static void ApplyChain(const uint8_t* cipher, const uint8_t* deciphered, uint8_t* out,
                         size_t blocks, TBlock& feedback);

  TAes256Block FBlock;  // AES-256 under the RIPEMD-256 of the key string
  TBlock FVector;       // V: the all-0xFF block enciphered, where every buffer's chain starts
};

}  // namespace ferrox
