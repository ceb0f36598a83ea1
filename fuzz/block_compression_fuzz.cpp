// Fuzz target of the block decompression: arbitrary bytes decoded in modes 1, 2 and 3 with
// an expected length taken from the input (at most 4 MiB). A decoder must fail or give at
// most the expected length, and never read or write out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/tables/block_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // First byte: the mode; next two: the expected length in KiB steps plus a remainder.
  const int32_t mode = 1 + data[0] % 3;
  const int32_t expected = int32_t((uint32_t(data[1]) << 14) | (uint32_t(data[2]) << 6)) % (4 << 20);
  const uint8_t* stream = data + 3;
  const int32_t length = int32_t(size - 3);
  ferrox::TBytes out;
  const bool done = ferrox::kwDecompressBuffer(stream, length, mode, expected, out);
  if (done ? (out.empty() || out.size() > size_t(expected)) : !out.empty()) {
    std::fprintf(stderr, "block_compression_fuzz: result and output disagree\n");
    std::abort();
  }
  return 0;
}
