// What the engine asks of the system: the millisecond tick count, the physical memory
// still available, and random numbers from the operating system's secure generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferrox {

// Milliseconds of a monotonic clock since an arbitrary start; the 32-bit form wraps
// after about 49.7 days, as the platform's tick count does.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// Bytes of physical memory available to new work (MemAvailable of /proc/meminfo, the
// free pages when that line is missing).
uint64_t AvailablePhysicalMemory();

// Fills the buffer from the secure generator; raises Exception when it fails.
void SecureRandomBytes(uint8_t* buffer, size_t count);

// A uniform integer in [0, bound) from the secure generator; bound must be positive
// (raises Exception otherwise).
int32_t RandomBelow(int32_t bound);

// The suffix of a generated name: (a random integer below 2147483647 plus the tick count)
// modulo 100000, summed in 64 bits so that the result is always in [0, 100000).
int32_t GeneratedNameNumber();

}  // namespace ferrox
