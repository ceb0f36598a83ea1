// Costs of the cipher suite: making a Rijndael cipher from a key string (one RIPEMD-256,
// one key setup, one block), EncodeBuffer / DecodeBuffer on a record and on 64 KiB, and
// the checksums over a page.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "storage/crypto/checksum.h"
#include "storage/crypto/cipher_rijndael.h"
#include "storage/crypto/hash_crc32.h"

namespace ferrox {
namespace {

const std::string kKeyString = "a table password";

std::vector<uint8_t> Buffer(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

void BM_MakeCipher(benchmark::State& state) {
  for (auto _ : state) {
    TCipher_Rijndael cipher(kKeyString);
    benchmark::DoNotOptimize(&cipher);
  }
  state.counters["ciphers/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MakeCipher);

void BM_EncodeBuffer(benchmark::State& state) {
  std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  TCipher_Rijndael cipher(kKeyString);
  for (auto _ : state) {
    cipher.EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeBuffer)->Arg(100)->Arg(64 * 1024);

void BM_DecodeBuffer(benchmark::State& state) {
  std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  TCipher_Rijndael cipher(kKeyString);
  for (auto _ : state) {
    cipher.DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeBuffer)->Arg(100)->Arg(64 * 1024);

// The container's way of writing: the pages of a run enciphered side by side. A write of
// 64 KiB covers 17 pages of 4064 bytes or 9 of 8160 (the normal and large geometries).
void BM_EncodeBuffers(benchmark::State& state) {
  const size_t pages = size_t(state.range(0));
  const size_t length = size_t(state.range(1));
  std::vector<std::vector<uint8_t>> buffers(pages, Buffer(length));
  std::vector<uint8_t*> pointers;
  for (auto& buffer : buffers) pointers.push_back(buffer.data());
  TCipher_Rijndael cipher(kKeyString);
  for (auto _ : state) {
    cipher.EncodeBuffers(pointers.data(), pointers.size(), length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pages) * int64_t(length));
}
BENCHMARK(BM_EncodeBuffers)->Args({16, 4064})->Args({17, 4064})->Args({256, 4064})->Args({9, 8160});

// The table engine's way: a fresh cipher for every record, so this bounds encrypted tables.
void BM_EncodeRecordWithFreshCipher(benchmark::State& state) {
  std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  for (auto _ : state) {
    TCipher_Rijndael cipher(kKeyString);
    cipher.EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["records/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeRecordWithFreshCipher)->Arg(100);

// The page checksums, over one page's data of the normal geometry.
void BM_CRC16(benchmark::State& state) {
  const std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CRC16(0, buffer.data(), buffer.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC16)->Arg(16)->Arg(40)->Arg(100)->Arg(512)->Arg(544)->Arg(4064)->Arg(4096)->Arg(8160)->Arg(65536);

// CRC-16 by each method the processor has (0 tables, 1 128-bit folding, 2 512-bit folding)
// over a short key, a record, a small page, a page and 64 KiB; bytes_per_second in GB/s.
void BM_CRC16ByMethod(benchmark::State& state) {
  const auto method = TCrc16Method(state.range(0));
  if (!CRC16MethodAvailable(method)) {
    state.SkipWithError("not on this processor");
    return;
  }
  const std::vector<uint8_t> buffer = Buffer(size_t(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(CRC16By(method, 0, buffer.data(), buffer.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}
BENCHMARK(BM_CRC16ByMethod)->ArgsProduct({{0, 1, 2}, {16, 40, 100, 544, 4096, 65536}});

void BM_XOR32(benchmark::State& state) {
  const std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(XOR32(buffer.data(), buffer.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XOR32)->Arg(4064);

void BM_CRC32(benchmark::State& state) {
  const std::vector<uint8_t> buffer = Buffer(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(THash_CRC32::CalcBuffer(buffer.data(), buffer.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32)->Arg(100)->Arg(64 * 1024);

}  // namespace
}  // namespace ferrox

BENCHMARK_MAIN();
