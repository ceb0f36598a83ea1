// The tick count from the monotonic clock, available memory from /proc/meminfo and random
// numbers from OpenSSL's generator, which the operating system seeds.
#include "platform/system/system_info.h"

#include <time.h>

#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/system/exception.h"

namespace ferrox {

uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

// The coarse monotonic clock: milliseconds need no finer source, and the engine reads the
// tick count on every record page it touches, where the fine clock showed in profiles.
uint64_t GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

namespace {

// The MemAvailable line in bytes, or 0 when the file or the line is missing.
uint64_t MemAvailableFromProc() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kilobytes = 0;
    if (fields >> key >> kilobytes && key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

}  // namespace

uint64_t AvailablePhysicalMemory() {
  uint64_t available = MemAvailableFromProc();
  if (available != 0) return available;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

void SecureRandomBytes(uint8_t* buffer, size_t count) {
  while (count > 0) {
    int chunk = int(std::min<size_t>(count, size_t(std::numeric_limits<int>::max())));
    if (RAND_bytes(buffer, chunk) != 1)
      throw Exception("SecureRandomBytes - the secure random generator failed.");
    buffer += chunk;
    count -= size_t(chunk);
  }
}

int32_t RandomBelow(int32_t bound) {
  if (bound <= 0) throw Exception("RandomBelow - the bound must be positive.");
  // Draws that fall into the incomplete last span of 2^32 are rejected, so every
  // residue is equally likely.
  const uint64_t span = uint64_t(1) << 32;
  const uint64_t limit = span - span % uint64_t(bound);
  for (;;) {
    uint8_t bytes[4];
    SecureRandomBytes(bytes, sizeof bytes);
    uint64_t draw = uint64_t(bytes[0]) | (uint64_t(bytes[1]) << 8) | (uint64_t(bytes[2]) << 16) |
                    (uint64_t(bytes[3]) << 24);
    if (draw < limit) return int32_t(draw % uint64_t(bound));
  }
}

int32_t GeneratedNameNumber() {
  int64_t sum = int64_t(RandomBelow(2147483647)) + int64_t(GetTickCount());
  return int32_t(sum % 100000);
}

}  // namespace ferrox
