// The two small checksums of the container: XOR32 over little-endian words and CRC-16/ARC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferrox {

// The XOR of the first length div 4 little-endian 32-bit words; up to three trailing bytes
// do not take part. 0 for fewer than four bytes.
uint32_t XOR32(const void* data, size_t length);

// CRC-16/ARC (reflected polynomial 0xA001, no final XOR) continued from start; every
// caller of the system starts from 0.
uint16_t CRC16(uint16_t start, const void* data, size_t length);

// The ways CRC16 can be computed, all giving the same values: by tables alone (any
// processor), by 128-bit carry-less multiplication, or by 512-bit carry-less multiplication.
// CRC16 takes the fastest the processor offers for the length; tests force each in turn.
enum class TCrc16Method { Tables, Folding, WideFolding };

// Whether this processor can run the method.
bool CRC16MethodAvailable(TCrc16Method method);

// CRC16 by the given method, which must be available.
uint16_t CRC16By(TCrc16Method method, uint16_t start, const void* data, size_t length);

}  // namespace ferrox
