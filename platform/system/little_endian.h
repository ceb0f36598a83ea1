// Little-endian reads and writes of fixed-width integers and IEEE doubles in byte buffers.
// Every file layout is read and written field by field through these, never by casting
// a struct over bytes. The caller guarantees that the bytes touched lie inside the buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ferrox {

inline uint8_t GetU8(const uint8_t* p) { return p[0]; }
inline uint16_t GetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetU64LE(const uint8_t* p) {
  return uint64_t(GetU32LE(p)) | (uint64_t(GetU32LE(p + 4)) << 32);
}
inline int16_t GetI16LE(const uint8_t* p) { return int16_t(GetU16LE(p)); }
inline int32_t GetI32LE(const uint8_t* p) { return int32_t(GetU32LE(p)); }
inline int64_t GetI64LE(const uint8_t* p) { return int64_t(GetU64LE(p)); }
inline double GetDoubleLE(const uint8_t* p) { return std::bit_cast<double>(GetU64LE(p)); }

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16LE(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutU64LE(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutI16LE(uint8_t* p, int16_t v) { PutU16LE(p, uint16_t(v)); }
inline void PutI32LE(uint8_t* p, int32_t v) { PutU32LE(p, uint32_t(v)); }
inline void PutI64LE(uint8_t* p, int64_t v) { PutU64LE(p, uint64_t(v)); }
inline void PutDoubleLE(uint8_t* p, double v) { PutU64LE(p, std::bit_cast<uint64_t>(v)); }

}  // namespace ferrox
